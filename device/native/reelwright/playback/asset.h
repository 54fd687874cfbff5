#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playback {

// Media type identifiers of tracks. Video and audio carry the four-character codes that
// players commonly report; every other stream is either subtitles or, for timecode, data
// and any kind not recognised, metadata.
inline constexpr std::string_view media_type_video = "vide";
inline constexpr std::string_view media_type_audio = "soun";
inline constexpr std::string_view media_type_subtitle = "sbtl";
inline constexpr std::string_view media_type_metadata = "meta";

struct Track {
    std::string media_type;
    // The picture's size before any display transform; 0 x 0 for a track without pictures.
    double width = 0;
    double height = 0;
    // Frames per second; 0 for a track without pictures or with a variable rate.
    float nominal_frame_rate = 0;
    // Names the stream inside the file, so that a reader can pick exactly this track.
    std::string stream_id;
};

struct Asset {
    std::string path;
    // Every stream below the container, in the file's order.
    std::vector<Track> tracks;
    // NaN when the length is unknown.
    double duration_seconds = 0;
    // A demuxer or parser found at least one stream in the file.
    bool readable = false;
    // The file is readable and every track has a decoder.
    bool playable = false;
};

// What the framework finds in the file at PATH, or nothing when it cannot even begin to
// look: PATH names no regular file, or GStreamer is not available. Waits at most a few
// seconds.
std::optional<Asset> load_asset(const char *path);

} // namespace playback
