#pragma once

#include "asset.h"

#include <cmath>
#include <optional>
#include <vector>

namespace playback {

struct StreamScan {
    // Every stream that the file's demuxer and parsers find, in the file's order.
    std::vector<Track> tracks;
    // NaN when the length is unknown.
    double duration_seconds = NAN;
};

// The streams of the file at PATH as its demuxer and parsers find them, with no decoder: the
// discoverer, which lists the streams that decodebin exposes, lists none when not one of them
// has a decoder here. Nothing when GStreamer cannot even begin to parse the file. Waits at
// most a few seconds.
std::optional<StreamScan> scan_streams(const char *path);

} // namespace playback
