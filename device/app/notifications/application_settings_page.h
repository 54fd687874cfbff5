#pragma once

namespace quillmere {

// Asks the desktop to open the application's own settings page, "app-settings:". Only a GUI
// application can open it; for any other application object nothing happens.
void openApplicationSettingsPage();

} // namespace quillmere
