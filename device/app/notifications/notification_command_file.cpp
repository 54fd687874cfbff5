#include "notification_command_file.h"
#include "notification_folder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// Opens PATH into FILE for reading and tells whether it is a regular file. The open never waits:
// without O_NONBLOCK a FIFO would hold it, and with it the application's event loop, until some
// writer came. Anything but a regular file (a FIFO, a device, a folder) counts as unreadable.
bool openRegularFile(QFile &file, const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    struct stat status;
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// Taking the file by renaming, rather than reading it and then removing it by name, keeps a
// command that the Python program writes in between: the removal would delete that newer file
// unread. A command is carried out only by the call that took its file: a file that stays in
// place would otherwise be carried out again at every later change of the folder, and the bridge
// keeps no memory of what it has done.
std::optional<QByteArray> takeCommandFile()
{
    const QString path = notificationFile(QStringLiteral("notifications-request.json"));
    const QString taken = notificationFile(QStringLiteral(".notifications-request.taken"));
    if (path.isEmpty())
        return std::nullopt;
    if (QFile waiting; !openRegularFile(waiting, path))
        return std::nullopt;
    // A taken file left behind is replaced.
    if (!renameReplacing(path, taken))
        return std::nullopt;
    // Whatever took the name's place since it was opened is taken too, and read only if it is a
    // regular file; at most one byte past the limit, which tells a file that is too long.
    QFile file;
    QByteArray contents = openRegularFile(file, taken) ? file.read(largestCommandFile + 1) : QByteArray();
    QFile::remove(taken);
    if (contents.size() > largestCommandFile)
        contents.clear();
    return contents;
}

} // namespace quillmere
