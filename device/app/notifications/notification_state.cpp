// Publication of the permission state: one settings query, and from its answer one atomic
// replacement of notifications-state.json.
#include "notification_bridge.h"
#include "notification_center.h"
#include "notification_folder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

namespace quillmere {

namespace {

QString notificationState(AuthorizationStatus status)
{
    if (status == authorizationAuthorized || status == authorizationProvisional)
        return QStringLiteral("allowed");
    if (status == authorizationNotDetermined)
        return QStringLiteral("pending");
    return QStringLiteral("denied");
}

// Writes DOCUMENT to a new file in the folder and renames it over the state file's name, so
// that readers find either the previous document or this one, whole. QSaveFile would do the same
// for a plain file, but it follows a link found under the name and replaces the file the link
// points to, wherever that is; rename replaces the link itself. A failed write leaves the
// previous file as it was.
void replaceStateFile(const QString &path, const QByteArray &document)
{
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(document) != document.size() || !file.flush())
        return;
    // QTemporaryFile makes the file private to its owner; the state file is for any reader, as
    // a plain new file is.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    if (renameReplacing(file.fileName(), path))
        file.setAutoRemove(false);
}

// Shared by every publication and holding nothing: all it uses comes from its argument. Runs on
// a thread of the center, possibly beside another publication; the replacement in one step is
// what keeps the file whole for its readers. The folder is not created here.
void writeNotificationState(const NotificationSettings &settings)
{
    const QByteArray document =
        QJsonDocument(QJsonObject{{QStringLiteral("state"), notificationState(settings.authorizationStatus)}})
            .toJson(QJsonDocument::Compact);
    const QString path = notificationFile(QStringLiteral("notifications-state.json"));
    if (!path.isEmpty())
        replaceStateFile(path, document);
}

} // namespace

void publishNotificationStatus()
{
    currentNotificationCenter()->getNotificationSettings(writeNotificationState);
}

} // namespace quillmere
