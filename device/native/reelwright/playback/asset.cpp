#include "asset.h"

#include "gstreamer.h"
#include "stream_scan.h"

#include <gst/pbutils/pbutils.h>

#include <cmath>
#include <utility>

namespace playback {
namespace {

// Bounds the discoverer's whole run on one file.
constexpr GstClockTime discovery_timeout = 5 * GST_SECOND;

std::string_view media_type_of(GstDiscovererStreamInfo *stream)
{
    if (GST_IS_DISCOVERER_VIDEO_INFO(stream))
        return media_type_video;
    if (GST_IS_DISCOVERER_AUDIO_INFO(stream))
        return media_type_audio;
    if (GST_IS_DISCOVERER_SUBTITLE_INFO(stream))
        return media_type_subtitle;
    return media_type_metadata;
}

Track track_of(GstDiscovererStreamInfo *stream)
{
    Track track;
    track.media_type = media_type_of(stream);
    // The id may be null, which a std::string cannot be assigned from; stream_id then stays empty.
    if (const gchar *id = gst_discoverer_stream_info_get_stream_id(stream))
        track.stream_id = id;
    if (GST_IS_DISCOVERER_VIDEO_INFO(stream)) {
        auto *video = GST_DISCOVERER_VIDEO_INFO(stream);
        track.width = gst_discoverer_video_info_get_width(video);
        track.height = gst_discoverer_video_info_get_height(video);
        const guint denominator = gst_discoverer_video_info_get_framerate_denom(video);
        // A zero denominator leaves the rate at 0 instead of dividing by it; 30000 over 1001 gives
        // about 29.97.
        if (denominator != 0)
            track.nominal_frame_rate =
                static_cast<float>(gst_discoverer_video_info_get_framerate_num(video))
                / static_cast<float>(denominator);
    }
    return track;
}

// A stream that goes on into another stream is one step of a track, not a track of its own: a
// demuxer may announce a stream by less than its parser finds in it (MPEG-1 video that turns
// out to be MPEG-2), and the discoverer keeps both steps.
bool is_track(GstDiscovererStreamInfo *stream)
{
    if (GST_IS_DISCOVERER_CONTAINER_INFO(stream))
        return false;
    g_autoptr(GstDiscovererStreamInfo) next = gst_discoverer_stream_info_get_next(stream);
    return next == nullptr;
}

std::vector<Track> tracks_of(GstDiscovererInfo *info)
{
    std::vector<Track> tracks;
    GList *streams = gst_discoverer_info_get_stream_list(info);
    for (GList *item = streams; item != nullptr; item = item->next) {
        auto *stream = GST_DISCOVERER_STREAM_INFO(item->data);
        if (is_track(stream))
            tracks.push_back(track_of(stream));
    }
    gst_discoverer_stream_info_list_free(streams);
    return tracks;
}

} // namespace

std::optional<Asset> load_asset(const char *path)
{
    // Opening a FIFO or a device could block for ever before any timeout applies; only
    // regular files (or links to them) are looked at.
    if (!g_file_test(path, G_FILE_TEST_IS_REGULAR) || !gstreamer_ready())
        return std::nullopt;
    g_autofree gchar *uri = gst_filename_to_uri(path, nullptr);
    if (uri == nullptr)
        return std::nullopt;
    g_autoptr(GstDiscoverer) discoverer = gst_discoverer_new(discovery_timeout, nullptr);
    if (discoverer == nullptr)
        return std::nullopt;
    g_autoptr(GstDiscovererInfo) info = gst_discoverer_discover_uri(discoverer, uri, nullptr);
    if (info == nullptr)
        return std::nullopt;

    const GstDiscovererResult result = gst_discoverer_info_get_result(info);
    const bool parsed = result == GST_DISCOVERER_OK || result == GST_DISCOVERER_MISSING_PLUGINS;
    Asset asset;
    asset.path = path;
    asset.tracks = tracks_of(info);
    const GstClockTime duration = gst_discoverer_info_get_duration(info);
    asset.duration_seconds = GST_CLOCK_TIME_IS_VALID(duration)
        ? static_cast<double>(duration) / GST_SECOND
        : NAN;
    // A file that the discoverer reads but in which it lists no stream may hold streams that
    // have no decoder here: it then knows neither them nor the file's length.
    if (parsed && asset.tracks.empty()) {
        if (std::optional<StreamScan> scan = scan_streams(path)) {
            asset.tracks = std::move(scan->tracks);
            asset.duration_seconds = scan->duration_seconds;
        }
    }
    // The discoverer answers "missing plug-ins" also for a file that no demuxer here takes
    // apart (a ZIP archive, a PDF): only a file in which a stream was found has been read.
    asset.readable = parsed && !asset.tracks.empty();
    asset.playable = asset.readable && result == GST_DISCOVERER_OK;
    if (!asset.readable)
        asset.duration_seconds = NAN;
    return asset;
}

} // namespace playback
