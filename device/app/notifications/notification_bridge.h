// The notification bridge: the Python program writes a command file into the notification
// folder, the bridge carries it out through the notification center and answers with the
// permission state in the state file.
#pragma once

namespace quillmere {

// Runs inside the construction of the application object: creates and watches the
// notification folder and schedules the first consumption and publication.
void startNotificationBridge();

// Reads, removes and carries out notifications-request.json, if there is one. Main thread only.
void consumeNotificationCommand();

// Asks the center for its settings and, from its answer, replaces notifications-state.json.
// Returns at once; may be called from any thread.
void publishNotificationStatus();

// Removes the temporary state files that bridges killed while writing them left behind. Main
// thread, when the bridge starts.
void removeLeftoverStateFiles();

} // namespace quillmere
