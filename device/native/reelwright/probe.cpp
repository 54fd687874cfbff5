#define PY_SSIZE_T_CLEAN
#include "probe.h"

#include "playback/asset.h"
#include "playback/decode_test.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <new>
#include <optional>
#include <string>

namespace {

using nlohmann::json;
using playback::Asset;
using playback::Track;

// JSON has no infinities or NaN; a size or rate without a finite value is written as 0, the
// value that a track without pictures reports.
double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0;
}

// A float as the double that prints as the float's shortest form (29.97, not
// 29.969999313354492); a reader that narrows it to single precision gets the float back.
double shortest_double(float value)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double shortest = value;
    std::from_chars(text, written.ptr, shortest);
    return shortest;
}

json track_entry(const Track &track)
{
    return {
        {"type", track.media_type},
        {"width", finite_or_zero(track.width)},
        {"height", finite_or_zero(track.height)},
        {"frame_rate", finite_or_zero(shortest_double(track.nominal_frame_rate))},
    };
}

bool is_tested_media_type(const std::string &media_type)
{
    return media_type == playback::media_type_video || media_type == playback::media_type_audio;
}

// The tracks' entries, and the decode test of the first video and the first audio track.
// A failed first test is kept, not retried on a later track of the same type.
void describe_tracks(const Asset &asset, json &tracks, json &decoded_samples)
{
    for (const Track &track : asset.tracks) {
        tracks.push_back(track_entry(track));
        if (!is_tested_media_type(track.media_type) || decoded_samples.contains(track.media_type))
            continue;
        const playback::DecodeResult result = playback::decode_first_sample(asset, track);
        decoded_samples[track.media_type] = result.decoded;
        if (result.reader_error)
            decoded_samples[track.media_type + "_error"] = *result.reader_error;
    }
}

json probe_report(const char *path)
{
    const std::optional<Asset> asset = playback::load_asset(path);
    json tracks = json::array();
    json decoded_samples = json::object();
    if (asset)
        describe_tracks(*asset, tracks, decoded_samples);
    const double seconds = asset ? asset->duration_seconds : NAN;
    return {
        {"playable", asset && asset->playable},
        {"readable", asset && asset->readable},
        {"duration_seconds", std::fabs(seconds) < INFINITY ? seconds : -1.0},
        {"tracks", std::move(tracks)},
        {"decoded_samples", std::move(decoded_samples)},
    };
}

// Compact UTF-8 JSON; empty when the report cannot be written (a string that is not UTF-8).
std::string serialise(const json &report)
{
    try {
        return report.dump();
    } catch (const json::type_error&) {
        return {};
    }
}

} // namespace

PyObject *ios_media_probe(PyObject *, PyObject *args)
{
    const char *path = nullptr;
    if (!PyArg_ParseTuple(args, "s", &path))
        return nullptr;
    try {
        const std::string text = serialise(probe_report(path));
        return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}
