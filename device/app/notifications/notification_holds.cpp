/*
 * Takes files by flock and proves by device and inode that the name still leads to the locked
 * file; clearing leftovers rests on that hold and on the file's age.
 */
#include "notification_holds.h"
#include "notification_folder.h"

#include <QDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

bool holdFile(QFile &file, const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    // Compared only after locking: a bridge may rename or replace the file between the open and
    // the lock.
    return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && isStillNamed(file, path);
}

bool isStillNamed(const QFile &file, const QString &path)
{
    struct stat opened;
    struct stat named;
    // Inode numbers are unique only within one file system, hence the device as well.
    return ::fstat(file.handle(), &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

namespace {

bool unchangedFor(const QFile &file, std::chrono::seconds duration)
{
    struct stat status;
    if (::fstat(file.handle(), &status) != 0)
        return false;
    const auto changed =
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    // With a DURATION of 5 s, a change 2 s ago gives false, as does a time stamp in the future,
    // whose difference is negative.
    return std::chrono::system_clock::now().time_since_epoch() - changed >= duration;
}

} // namespace

void clearLeftovers(const QString &nameFilter, std::chrono::seconds quietFor,
                    const std::function<void(const QString &path)> &clear)
{
    const QString folder = notificationFolder();
    if (folder.isEmpty())
        return;
    const QDir entries(folder, nameFilter, QDir::NoSort,
                       QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : entries.entryList()) {
        const QString path = entries.filePath(name);
        // A new QFile for each entry: its destructor closes the descriptor, which ends the hold
        // only after CLEAR has returned.
        QFile file;
        if (holdFile(file, path) && unchangedFor(file, quietFor))
            clear(path);
    }
}

} // namespace quillmere
