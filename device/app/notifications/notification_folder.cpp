/*
 * Derives the bridge's paths from the generic cache location and creates nothing on disk.
 */
#include "notification_folder.h"

#include <QStandardPaths>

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
    // Joining to an empty folder would give "/name", a path in the root directory.
    if (folder.isEmpty())
        return {};
    return folder + u'/' + fileName;
}

} // namespace quillmere
