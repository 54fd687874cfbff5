/*
 * Runs gst_init_check once, in a static local's initialiser, and keeps only its yes or no.
 */
#include "gstreamer.h"

#include <gst/gst.h>

namespace playback {

bool gstreamer_ready()
{
    static const bool ready = [] {
        g_autoptr(GError) error = nullptr;
        return gst_init_check(nullptr, nullptr, &error) != FALSE;
    }();
    return ready;
}

} // namespace playback
