/*
 * Builds paths below the caches directory, handing an empty path on as empty, and renames through
 * calls that return 0 on success.
 */
#include "notification_folder.h"

#include <QFile>
#include <QStandardPaths>

#include <cstdio>

#include <fcntl.h>

namespace quillmere {

QString notificationFolder()
{
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (caches.isEmpty())
        return {};
    return caches + QStringLiteral("/QuillmereNotifications");
}

QString notificationFile(const QString &fileName)
{
    const QString folder = notificationFolder();
    // Without this check the result would be "/" plus the name, a path in the root directory.
    if (folder.isEmpty())
        return {};
    return folder + u'/' + fileName;
}

bool renameReplacing(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool renameWithoutReplacing(const QString &from, const QString &to)
{
    // RENAME_NOREPLACE leaves the check to the kernel; a check made here could miss a file created
    // just after it.
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0;
}

} // namespace quillmere
