// Scoped owners of FFmpeg objects: std::unique_ptr with a deleter that calls FFmpeg's release
// function. A unique_ptr calls its deleter only for an object that was made.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

struct CloseInput {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CloseOutput {
    void operator()(AVFormatContext *context) const
    {
        avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
// A file opened for reading and handed to a demuxer, which reads it but never closes it.
struct CloseFile {
    void operator()(AVIOContext *file) const { avio_close(file); }
};
struct FreePacket {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FreeDictionary {
    void operator()(AVDictionary *dictionary) const { av_dict_free(&dictionary); }
};
struct FreeMemory {
    void operator()(void *memory) const { av_free(memory); }
};

using InputContext = std::unique_ptr<AVFormatContext, CloseInput>;
using InputFile = std::unique_ptr<AVIOContext, CloseFile>;
using OutputContext = std::unique_ptr<AVFormatContext, CloseOutput>;
using Packet = std::unique_ptr<AVPacket, FreePacket>;
using Dictionary = std::unique_ptr<AVDictionary, FreeDictionary>;
using StreamMap = std::unique_ptr<int32_t[], FreeMemory>;

// For FFmpeg's in-out pointer parameters (AVFormatContext **, AVIOContext **,
// AVDictionary **): hands the owned pointer to the call and takes back whatever the call left
// there, as C++23's std::inout_ptr does. Use it as a call argument only; the owner is updated at the end of the statement.
template <typename Owner>
class InoutPointer {
public:
    explicit InoutPointer(Owner &owner) : owner_(owner), pointer_(owner.release()) {}
    InoutPointer(const InoutPointer &) = delete;
    InoutPointer &operator=(const InoutPointer &) = delete;
    ~InoutPointer() { owner_.reset(pointer_); }
    operator typename Owner::pointer *() { return &pointer_; }

private:
    Owner &owner_;
    typename Owner::pointer pointer_;
};

template <typename Owner>
InoutPointer<Owner> inout(Owner &owner)
{
    return InoutPointer<Owner>(owner);
}
