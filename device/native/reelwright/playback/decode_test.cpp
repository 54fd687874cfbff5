#include "decode_test.h"

#include "pipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <string>
#include <vector>

namespace playback {
namespace {

// Bounds the wait for the first decoded buffer.
constexpr GstClockTime first_sample_timeout = 5 * GST_SECOND;

struct OutputFormat {
    const char *converter;
    const char *caps;
};

OutputFormat output_format(const Track &track)
{
    if (track.media_type == media_type_video)
        return {"videoconvert", "video/x-raw,format=NV12"};
    return {"audioconvert", "audio/x-raw,layout=interleaved"};
}

// Decodebin offers a pad for the file's own stream and for every stream that it finds inside.
// Only the tested track and the streams that are no track (the file, a container inside it)
// are decoded further; the stream ids of the asset's other tracks mark the pads that are left
// as they are. Ids are only compared whole: each demuxer builds the id of a track from its
// container's id in its own way ("<file>/001", "<file>:1/00000100").
struct TrackSelection {
    std::string stream_id;
    std::vector<std::string> other_track_ids;
    GstElement *converter = nullptr;
};

TrackSelection select_track(const Asset &asset, const Track &track)
{
    TrackSelection selection;
    selection.stream_id = track.stream_id;
    for (const Track &other : asset.tracks)
        if (other.stream_id != track.stream_id)
            selection.other_track_ids.push_back(other.stream_id);
    return selection;
}

bool leads_to_selected_stream(const TrackSelection &selection, const gchar *stream_id)
{
    return std::ranges::find(selection.other_track_ids, stream_id)
        == selection.other_track_ids.end();
}

// Runs on a streaming thread whenever decodebin could plug an element behind PAD: the file's
// own stream and the tested stream are decoded further, every other track is left as it is.
gboolean decode_only_selected(GstElement *, GstPad *pad, GstCaps *, gpointer data)
{
    const auto *selection = static_cast<const TrackSelection *>(data);
    g_autofree gchar *stream_id = gst_pad_get_stream_id(pad);
    return stream_id == nullptr || leads_to_selected_stream(*selection, stream_id);
}

// Runs on a streaming thread while the pipeline starts.
void link_if_selected(GstElement *, GstPad *pad, gpointer data)
{
    const auto *selection = static_cast<const TrackSelection *>(data);
    g_autofree gchar *stream_id = gst_pad_get_stream_id(pad);
    if (stream_id == nullptr || selection->stream_id != stream_id)
        return;
    g_autoptr(GstPad) converter_input = gst_element_get_static_pad(selection->converter, "sink");
    gst_pad_link(pad, converter_input);
}

// filesrc ! decodebin, and once the output is added, the tested stream's pad
// ! converter ! appsink. The selection outlives the pipeline whose signal handler reads it;
// the elements are the pipeline's.
struct Reader {
    TrackSelection selection;
    PipelineOwner pipeline;
    GstElement *decoder = nullptr;
    GstElement *sink = nullptr;
    std::optional<std::string> error;
};

bool create_reader(Reader &reader, const Asset &asset, const Track &track)
{
    reader.pipeline = new_pipeline();
    GstElement *source = add_element(reader.pipeline.get(), "filesrc");
    reader.decoder = add_element(reader.pipeline.get(), "decodebin");
    if (source == nullptr || reader.decoder == nullptr)
        return false;
    g_object_set(source, "location", asset.path.c_str(), nullptr);
    reader.selection = select_track(asset, track);
    return gst_element_link(source, reader.decoder) != FALSE;
}

bool add_output(Reader &reader, const Track &track)
{
    const OutputFormat format = output_format(track);
    GstElement *converter = add_element(reader.pipeline.get(), format.converter);
    GstElement *sink = add_element(reader.pipeline.get(), "appsink");
    g_autoptr(GstCaps) caps = gst_caps_from_string(format.caps);
    if (converter == nullptr || sink == nullptr || caps == nullptr
        || !gst_element_link(converter, sink))
        return false;
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 1u, nullptr);
    reader.sink = sink;
    reader.selection.converter = converter;
    g_signal_connect(reader.decoder, "autoplug-continue", G_CALLBACK(decode_only_selected),
                     &reader.selection);
    g_signal_connect(reader.decoder, "pad-added", G_CALLBACK(link_if_selected),
                     &reader.selection);
    return true;
}

std::string error_text(GstMessage *message)
{
    g_autoptr(GError) error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    return error != nullptr && error->message != nullptr ? error->message : "";
}

// Pausing lets the first buffer travel to the output, where it waits.
bool start_reading(Reader &reader)
{
    return gst_element_set_state(reader.pipeline.get(), GST_STATE_PAUSED)
        != GST_STATE_CHANGE_FAILURE;
}

// Waits until the output holds the first buffer, the track ended without one or an error
// stopped the pipeline; true in the first case.
bool wait_for_first_buffer(Reader &reader)
{
    g_autoptr(GstMessage) message = wait_for_preroll(reader.pipeline.get(), first_sample_timeout);
    if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        reader.error = error_text(message);
        return false;
    }
    return message != nullptr;
}

// Whole pictures or audio frames in the sample's buffer.
gsize sample_count(GstSample *sample, const Track &track)
{
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstCaps *caps = gst_sample_get_caps(sample);
    if (buffer == nullptr || caps == nullptr)
        return 0;
    gsize sample_size = 0;
    if (track.media_type == media_type_video) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, caps))
            sample_size = GST_VIDEO_INFO_SIZE(&info);
    } else {
        GstAudioInfo info;
        if (gst_audio_info_from_caps(&info, caps))
            sample_size = GST_AUDIO_INFO_BPF(&info);
    }
    return sample_size == 0 ? 0 : gst_buffer_get_size(buffer) / sample_size;
}

bool first_sample_decodes(Reader &reader, const Track &track)
{
    if (!wait_for_first_buffer(reader))
        return false;
    g_autoptr(GstSample) sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(reader.sink), 0);
    return sample != nullptr && sample_count(sample, track) > 0;
}

// The first error that the pipeline reported, also one still waiting on its bus.
std::optional<std::string> reader_error(Reader &reader)
{
    if (reader.error)
        return reader.error;
    g_autoptr(GstBus) bus = gst_element_get_bus(reader.pipeline.get());
    g_autoptr(GstMessage) message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (message == nullptr)
        return std::nullopt;
    return error_text(message);
}

} // namespace

DecodeResult decode_first_sample(const Asset &asset, const Track &track)
{
    Reader reader;
    if (!create_reader(reader, asset, track))
        return {};
    DecodeResult result;
    result.decoded = add_output(reader, track) && start_reading(reader)
        && first_sample_decodes(reader, track);
    result.reader_error = reader_error(reader);
    return result;
}

} // namespace playback
