#include "stream_scan.h"

#include "pipeline.h"

#include <string_view>

namespace playback {
namespace {

// Bounds the wait until every stream holds its first parsed buffer.
constexpr GstClockTime scan_timeout = 5 * GST_SECOND;

// Runs on a streaming thread for every stream that parsebin finds: each stream gets a queue
// and a sink of its own, so that one stream waiting in its sink cannot hold back the others.
void drain_stream(GstElement *, GstPad *pad, gpointer data)
{
    auto *pipeline = static_cast<GstElement *>(data);
    GstElement *queue = add_element(pipeline, "queue");
    GstElement *sink = add_element(pipeline, "fakesink");
    if (queue == nullptr || sink == nullptr || !gst_element_link(queue, sink))
        return;
    gst_element_sync_state_with_parent(sink);
    gst_element_sync_state_with_parent(queue);
    g_autoptr(GstPad) queue_input = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(pad, queue_input);
}

std::string_view media_type_of(GstStream *stream)
{
    const GstStreamType type = stream != nullptr ? gst_stream_get_stream_type(stream)
                                                 : GST_STREAM_TYPE_UNKNOWN;
    if (type & GST_STREAM_TYPE_VIDEO)
        return media_type_video;
    if (type & GST_STREAM_TYPE_AUDIO)
        return media_type_audio;
    if (type & GST_STREAM_TYPE_TEXT)
        return media_type_subtitle;
    return media_type_metadata;
}

// The parsed stream behind PAD, with the size and rate that its caps give.
Track track_of(GstPad *pad)
{
    Track track;
    g_autoptr(GstStream) stream = gst_pad_get_stream(pad);
    track.media_type = media_type_of(stream);
    if (g_autofree gchar *id = gst_pad_get_stream_id(pad))
        track.stream_id = id;
    g_autoptr(GstCaps) caps = gst_pad_get_current_caps(pad);
    if (track.media_type != media_type_video || caps == nullptr || gst_caps_is_empty(caps))
        return track;
    const GstStructure *picture = gst_caps_get_structure(caps, 0);
    gint width = 0, height = 0, numerator = 0, denominator = 0;
    gst_structure_get_int(picture, "width", &width);
    gst_structure_get_int(picture, "height", &height);
    track.width = width;
    track.height = height;
    if (gst_structure_get_fraction(picture, "framerate", &numerator, &denominator)
        && denominator != 0)
        track.nominal_frame_rate = static_cast<float>(numerator) / static_cast<float>(denominator);
    return track;
}

bool is_demuxer_or_parser(GstElement *element)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    return factory != nullptr
        && gst_element_factory_list_is_type(
            factory, GST_ELEMENT_FACTORY_TYPE_DEMUXER | GST_ELEMENT_FACTORY_TYPE_PARSER);
}

// The element whose output ELEMENT reads, or null at the start of parsebin's chain.
GstElement *upstream_of(GstElement *element)
{
    g_autoptr(GstIterator) inputs = gst_element_iterate_sink_pads(element);
    g_auto(GValue) item = G_VALUE_INIT;
    if (gst_iterator_next(inputs, &item) != GST_ITERATOR_OK)
        return nullptr;
    g_autoptr(GstPad) feeder = gst_pad_get_peer(GST_PAD(g_value_get_object(&item)));
    return feeder != nullptr ? gst_pad_get_parent_element(feeder) : nullptr;
}

// Where no demuxer or parser here takes the file (a ZIP archive, an HTML page), parsebin
// exposes the type finder's own pad: that is the whole file, not a stream found inside it. Only
// a pad with a demuxer or a parser upstream of it (parsebin may add a caps filter behind a
// parser) is a track.
bool is_found_stream(GstPad *pad)
{
    g_autoptr(GstPad) target = gst_ghost_pad_get_target(GST_GHOST_PAD(pad));
    GstElement *element = target != nullptr ? gst_pad_get_parent_element(target) : nullptr;
    while (element != nullptr) {
        if (is_demuxer_or_parser(element)) {
            gst_object_unref(element);
            return true;
        }
        GstElement *upstream = upstream_of(element);
        gst_object_unref(element);
        element = upstream;
    }
    return false;
}

std::vector<Track> tracks_of(GstElement *parser)
{
    std::vector<Track> tracks;
    g_autoptr(GstIterator) pads = gst_element_iterate_src_pads(parser);
    g_auto(GValue) item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        auto *pad = GST_PAD(g_value_get_object(&item));
        if (is_found_stream(pad))
            tracks.push_back(track_of(pad));
        g_value_reset(&item);
    }
    return tracks;
}

} // namespace

std::optional<StreamScan> scan_streams(const char *path)
{
    PipelineOwner pipeline = new_pipeline();
    GstElement *source = add_element(pipeline.get(), "filesrc");
    GstElement *parser = add_element(pipeline.get(), "parsebin");
    if (source == nullptr || parser == nullptr || !gst_element_link(source, parser))
        return std::nullopt;
    g_object_set(source, "location", path, nullptr);
    g_signal_connect(parser, "pad-added", G_CALLBACK(drain_stream), pipeline.get());
    if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return std::nullopt;
    g_autoptr(GstMessage) message = wait_for_preroll(pipeline.get(), scan_timeout);

    StreamScan scan;
    scan.tracks = tracks_of(parser);
    gint64 duration = 0;
    if (gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &duration)
        && GST_CLOCK_TIME_IS_VALID(duration))
        scan.duration_seconds = static_cast<double>(duration) / GST_SECOND;
    return scan;
}

} // namespace playback
