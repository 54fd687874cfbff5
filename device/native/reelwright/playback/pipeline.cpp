/*
 * Ties a pipeline's lifetime to one owned reference and reads the outcome of preroll from its bus.
 */
#include "pipeline.h"

namespace playback {

void StopAndRelease::operator()(GstElement *pipeline) const
{
    // GStreamer requires the null state before the last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

PipelineOwner new_pipeline()
{
    // A new pipeline's reference is floating; sinking it gives the owner one to release.
    return PipelineOwner(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
}

GstElement *add_element(GstElement *bin, const char *factory)
{
    GstElement *element = gst_element_factory_make(factory, nullptr);
    if (element != nullptr)
        gst_bin_add(GST_BIN(bin), element);
    return element;
}

GstMessage *wait_for_preroll(GstElement *pipeline, GstClockTime timeout)
{
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
    // Other messages popped meanwhile are discarded.
    return gst_bus_timed_pop_filtered(
        bus, timeout, static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
}

} // namespace playback
