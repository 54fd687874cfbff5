// remux: the stream copy, in the order the work happens. The caller's metadata is copied with
// the interpreter lock held; everything from opening the input to releasing the last FFmpeg
// object runs without it; the result is built once the lock is back.
#define PY_SSIZE_T_CLEAN
#include "remux.h"

#include <cstdint>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixfmt.h>
}

#include "ffmpeg_owners.h"
#include "same_file.h"

namespace {

// A unique_ptr calls its deleter only for a non-null pointer, so a return before PyEval_SaveThread
// leaves the lock untouched.
struct TakeLockBack {
    void operator()(PyThreadState *thread_state) const { PyEval_RestoreThread(thread_state); }
};

constexpr int attached_picture = AV_DISPOSITION_ATTACHED_PIC;
constexpr AVRational cover_time_base = {1, 90000};
// The unit of a format context's start_time, microseconds.
constexpr AVRational start_time_base = {1, AV_TIME_BASE};

// FFmpeg reads a path as a URL: a name such as "10:30.ts" asks for a protocol called "10",
// which the build does not have, and "file:x.ts" opens "x.ts". Spelt as a URL of the file
// protocol, every path is the file of its literal name. Null when memory runs out.
Text file_url(const char *path)
{
    return Text(av_asprintf("file:%s", path));
}

// Opens the file named PATH for reading, and then the demuxer on it. The file is opened
// first so that every demuxer reads this one file: given only a name holding "%d", FFmpeg's
// image demuxer would read a numbered series of files instead, none of which the same-file
// check has seen.
int open_input(InputFile &file, InputContext &context, const char *path)
{
    const Text url = file_url(path);
    if (!url)
        return AVERROR(ENOMEM);
    int error;
    if ((error = avio_open(inout(file), url.get(), AVIO_FLAG_READ)) < 0)
        return error;
    context.reset(avformat_alloc_context());
    if (!context)
        return AVERROR(ENOMEM);
    context->pb = file.get();
    return avformat_open_input(inout(context), url.get(), nullptr, nullptr);
}

// The mp4 muxer describes a VP9 track by its pixel format, which only a VP9 decoder finds, and
// the build has none; without it the muxer writes a description that readers refuse. Profile 0,
// which the VP9 parser reads while the stream information is gathered, admits 8-bit 4:2:0
// pictures only. The other profiles leave the bit depth or the chroma subsampling open, so such
// a stream is refused like any other that the mp4 muxer cannot store.
int complete_vp9_format(AVCodecParameters *parameters)
{
    if (parameters->codec_id != AV_CODEC_ID_VP9 || parameters->format != AV_PIX_FMT_NONE)
        return 0;
    if (parameters->profile != AV_PROFILE_VP9_0)
        return AVERROR(EINVAL);
    parameters->format = AV_PIX_FMT_YUV420P;
    return 0;
}

// The demuxer marks a packet that it could not read whole as corrupt: the last sample of a file
// cut short, as a partial download is. The mp4 muxer takes an AV1 sample apart OBU by OBU and
// refuses a cut one, which would end the copy there; left out, it leaves the whole samples
// before it as a complete file. Samples of other codecs are stored as they are, cut or not.
bool is_incomplete_av1_sample(const AVPacket *packet, const AVStream *stream)
{
    return (packet->flags & AV_PKT_FLAG_CORRUPT)
        && stream->codecpar->codec_id == AV_CODEC_ID_AV1;
}

bool holds_nul(const char *text, Py_ssize_t size)
{
    return std::strlen(text) != static_cast<size_t>(size);
}

} // namespace

PyObject *python_remux(PyObject *, PyObject *args)
{
    const char *input_path, *output_path, *cover_path;
    PyObject *caller_metadata;
    if (!PyArg_ParseTuple(args, "ssO!z", &input_path, &output_path, &PyDict_Type,
                          &caller_metadata, &cover_path))
        return nullptr;

    int error;
    int64_t packet_count = 0;
    {
        // Declared in the reverse of their release order. Leaving this scope frees the options,
        // the reading packet, the cover packet, the stream map, the cover input and its file,
        // the input and its file, the output (its file first), the metadata, the output's URL,
        // and then takes the interpreter lock back.
        std::unique_ptr<PyThreadState, TakeLockBack> lock_released;
        Text output_url;
        Dictionary metadata;
        OutputContext output;
        InputFile input_file;
        InputContext input;
        InputFile cover_file;
        InputContext cover;
        StreamMap stream_map;
        Packet cover_packet;
        Packet packet;
        Dictionary options;
        unsigned stream_count = 0;
        int cover_index = -1;

        Py_ssize_t position = 0;
        PyObject *key, *value;
        while (PyDict_Next(caller_metadata, &position, &key, &value)) {
            Py_ssize_t key_size, value_size;
            const char *key_text = PyUnicode_AsUTF8AndSize(key, &key_size);
            const char *value_text = PyUnicode_AsUTF8AndSize(value, &value_size);
            if (!key_text || !value_text)
                return nullptr;
            // FFmpeg keeps the text up to its first NUL only; such text is refused the way the
            // argument parser refuses a path holding NUL.
            if (holds_nul(key_text, key_size) || holds_nul(value_text, value_size)) {
                PyErr_SetString(PyExc_ValueError, "embedded null character");
                return nullptr;
            }
            if (av_dict_set(inout(metadata), key_text, value_text, 0) < 0)
                return PyErr_NoMemory();
        }

        lock_released.reset(PyEval_SaveThread());

        error = AVERROR(ENOMEM);
        output_url = file_url(output_path);
        packet.reset(av_packet_alloc());
        cover_packet.reset(av_packet_alloc());
        if (!output_url || !packet || !cover_packet)
            goto end;

        if ((error = open_input(input_file, input, input_path)) < 0)
            goto end;
        if ((error = avformat_find_stream_info(input.get(), nullptr)) < 0)
            goto end;

        if ((error = avformat_alloc_output_context2(inout(output), nullptr, "mp4", output_url.get())) < 0)
            goto end;

        stream_count = input->nb_streams;
        stream_map.reset(static_cast<int32_t *>(av_malloc_array(stream_count, sizeof(int32_t))));
        if (!stream_map) {
            error = AVERROR(ENOMEM);
            goto end;
        }

        av_dict_copy(&output->metadata, input->metadata, 0);
        av_dict_copy(&output->metadata, metadata.get(), 0);

        for (unsigned i = 0; i < stream_count; i++) {
            const AVStream *in_stream = input->streams[i];
            stream_map[i] = -1;
            if (static_cast<unsigned>(in_stream->codecpar->codec_type) > AVMEDIA_TYPE_AUDIO)
                continue;
            if (cover_path && (in_stream->disposition & attached_picture))
                continue;
            AVStream *out_stream = avformat_new_stream(output.get(), nullptr);
            if (!out_stream) {
                error = AVERROR(ENOMEM);
                goto end;
            }
            stream_map[i] = out_stream->index;
            if ((error = avcodec_parameters_copy(out_stream->codecpar, in_stream->codecpar)) < 0)
                goto end;
            if ((error = complete_vp9_format(out_stream->codecpar)) < 0)
                goto end;
            out_stream->codecpar->codec_tag = 0;
            out_stream->time_base = in_stream->time_base;
            out_stream->disposition = in_stream->disposition;
            av_dict_copy(&out_stream->metadata, in_stream->metadata, 0);
        }

        if (cover_path) {
            if ((error = open_input(cover_file, cover, cover_path)) < 0)
                goto end;
            if ((error = avformat_find_stream_info(cover.get(), nullptr)) < 0)
                goto end;
            if ((error = av_read_frame(cover.get(), cover_packet.get())) < 0)
                goto end;
            const AVCodecParameters *picture = cover->streams[cover_packet->stream_index]->codecpar;
            if (picture->codec_id != AV_CODEC_ID_MJPEG && picture->codec_id != AV_CODEC_ID_PNG) {
                error = AVERROR(EINVAL);
                goto end;
            }
            AVStream *cover_stream = avformat_new_stream(output.get(), nullptr);
            if (!cover_stream) {
                error = AVERROR(ENOMEM);
                goto end;
            }
            if ((error = avcodec_parameters_copy(cover_stream->codecpar, picture)) < 0)
                goto end;
            cover_stream->codecpar->codec_tag = 0;
            cover_stream->disposition = attached_picture;
            cover_stream->time_base = cover_time_base;
            cover_index = cover_stream->index;
        }

        output->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_NON_NEGATIVE;

        // Opening the output empties an existing file; it must not be one that is still to be read.
        if (names_same_file(output_path, input_path)
            || (cover_path && names_same_file(output_path, cover_path))) {
            error = AVERROR(EINVAL);
            goto end;
        }
        if ((error = avio_open(&output->pb, output_url.get(), AVIO_FLAG_WRITE)) < 0)
            goto end;

        av_dict_set(inout(options), "movflags", "+faststart", 0);
        if ((error = avformat_write_header(output.get(), inout(options))) < 0)
            goto end;

        if (cover_index >= 0) {
            cover_packet->stream_index = cover_index;
            cover_packet->pts = 0;
            cover_packet->dts = 0;
            cover_packet->duration = 0;
            cover_packet->pos = -1;
            if ((error = av_interleaved_write_frame(output.get(), cover_packet.get())) < 0)
                goto end;
        }

        while ((error = av_read_frame(input.get(), packet.get())) >= 0) {
            const int s = packet->stream_index;
            if (static_cast<unsigned>(s) >= stream_count || stream_map[s] < 0
                || is_incomplete_av1_sample(packet.get(), input->streams[s])) {
                av_packet_unref(packet.get());
                continue;
            }
            const AVStream *in_stream = input->streams[s];
            const AVStream *out_stream = output->streams[stream_map[s]];
            if (input->start_time != AV_NOPTS_VALUE) {
                const int64_t offset = av_rescale_q(input->start_time, start_time_base, in_stream->time_base);
                if (packet->pts != AV_NOPTS_VALUE)
                    packet->pts -= offset;
                if (packet->dts != AV_NOPTS_VALUE)
                    packet->dts -= offset;
            }
            av_packet_rescale_ts(packet.get(), in_stream->time_base, out_stream->time_base);
            packet->stream_index = stream_map[s];
            packet->pos = -1;

            // The muxer takes the packet's data and leaves it blank, also when the write fails.
            error = av_interleaved_write_frame(output.get(), packet.get());
            av_packet_unref(packet.get());
            if (error < 0)
                goto end;
            packet_count++;
        }
        if (error == AVERROR_EOF)
            error = av_write_trailer(output.get());
    end:;
    }

    if (error >= 0)
        return PyLong_FromLongLong(packet_count);
    char text[64];
    av_strerror(error, text, sizeof text);
    return PyErr_Format(PyExc_RuntimeError, "FFmpeg remux failed: %s (%d)", text, error);
}
