#include "notification_command_file.h"
#include "notification_folder.h"
#include "notification_holds.h"

#include <QRandomGenerator>

#include <cstdio>

#include <sys/stat.h>

namespace quillmere {

namespace {

const QString commandFileName = QStringLiteral("notifications-request.json");

// Anything but a regular file (a FIFO, a device, a folder) counts as unreadable.
bool isRegularFile(const QFile &file)
{
    struct stat status;
    return ::fstat(file.handle(), &status) == 0 && S_ISREG(status.st_mode);
}

// A name of this take's own. Bridges of several applications may watch one folder and take the
// same command at the same moment; with one shared name, one take could replace the other's file
// before it was read, carrying one command out twice and losing another, and an entry that anyone
// left under that name, such as a folder, would stop every take.
QString takenName()
{
    return QStringLiteral(".notifications-request.%1.taken")
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// Returns what was taken to the command's name, unless a newer command has arrived there, which
// then replaces it as a newer command replaces an older one that was not taken. Where the file
// system cannot rename without replacing, what was taken is removed all the same.
void putBack(const QString &taken, const QString &path)
{
    if (!renameWithoutReplacing(taken, path))
        std::remove(QFile::encodeName(taken).constData());
}

} // namespace

// Taking the file by renaming, rather than reading it and then removing it by name, keeps a
// command that the Python program writes in between: the removal would delete that newer file
// unread. A command is carried out only by the call that took its file: a file that stays in
// place would otherwise be carried out again at every later change of the folder, and the bridge
// keeps no memory of what it has done. The file is held from before it is renamed until it is
// removed, so neither another bridge nor the clean-up of one that starts takes it meanwhile.
std::optional<QByteArray> takeCommandFile()
{
    const QString path = notificationFile(commandFileName);
    if (path.isEmpty())
        return std::nullopt;
    QFile file;
    if (!holdFile(file, path) || !isRegularFile(file))
        return std::nullopt;
    // The name is new: there is nothing under it to replace.
    const QString taken = notificationFile(takenName());
    if (!renameReplacing(path, taken))
        return std::nullopt;
    // What took the name's place since it was held is taken too: a newer command is carried out
    // instead, anything else goes back.
    if (!isStillNamed(file, taken)) {
        file.close();
        if (!holdFile(file, taken) || !isRegularFile(file)) {
            putBack(taken, path);
            return std::nullopt;
        }
    }
    // At most one byte past the limit, which tells a file that is too long.
    QByteArray contents = file.read(largestCommandFile + 1);
    QFile::remove(taken);
    if (contents.size() > largestCommandFile)
        contents.clear();
    return contents;
}

// A take that was killed before it removed its file had not carried the command out yet.
void returnLeftoverCommands()
{
    const QString path = notificationFile(commandFileName);
    clearLeftovers(QStringLiteral(".notifications-request.*.taken"), std::chrono::seconds(0),
                   [&path](const QString &taken) { putBack(taken, path); });
}

} // namespace quillmere
