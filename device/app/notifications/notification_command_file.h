// The command slot: notifications-request.json in the notification folder.
#pragma once

#include <QByteArray>

#include <optional>

namespace quillmere {

// The largest command file that is read. No real command comes near it; a larger file is taken
// from the slot all the same and comes back empty, like a file that holds no command.
constexpr qsizetype largestCommandFile = qsizetype{1} << 20;

// Takes the command file away from its name and returns what it held, or nothing when there is
// no command file that can be read, which then stays where it is. Main thread only.
std::optional<QByteArray> takeCommandFile();

// Puts each command that a killed bridge had taken but not carried out back under the command's
// name, unless a newer command is there. Main thread only, before the first take.
void returnLeftoverCommands();

} // namespace quillmere
