// What the probe's GStreamer pipelines share: their owner, their elements and the bounded wait
// for their first buffers.
#pragma once

#include <gst/gst.h>

#include <memory>

namespace playback {

// Stopping a pipeline is part of releasing it: it joins the streaming threads and frees
// every element.
struct StopAndRelease {
    void operator()(GstElement *pipeline) const;
};
using PipelineOwner = std::unique_ptr<GstElement, StopAndRelease>;

PipelineOwner new_pipeline();

// An element made by FACTORY, added to BIN, which owns it; null when GStreamer has no such
// element.
GstElement *add_element(GstElement *bin, const char *factory);

// Waits at most TIMEOUT until every sink of PIPELINE, which is going to the paused state, holds
// its first buffer, or an error stops it: that message, or null when the time ran out.
GstMessage *wait_for_preroll(GstElement *pipeline, GstClockTime timeout);

} // namespace playback
