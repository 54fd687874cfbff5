#pragma once

#include "asset.h"

#include <optional>
#include <string>

namespace playback {

struct DecodeResult {
    // The track's first buffer, decoded, holds at least one sample.
    bool decoded = false;
    // The reader's error message, when it reported one; never set when no reader could be
    // made.
    std::optional<std::string> reader_error;
};

// Decodes the first buffer of TRACK, a video or audio track of ASSET, into NV12 pictures or
// interleaved PCM with a reader of its own, then stops and releases that reader. Waits at
// most a few seconds.
DecodeResult decode_first_sample(const Asset &asset, const Track &track);

} // namespace playback
