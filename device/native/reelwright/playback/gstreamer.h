#pragma once

namespace playback {

// Initialises GStreamer on the first call, once per process and thread-safely; later calls
// return the first call's answer. True when the framework is ready for use.
bool gstreamer_ready();

} // namespace playback
