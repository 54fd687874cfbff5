// Publication of the permission state: one settings query, and from its answer one atomic
// replacement of notifications-state.json.
#include "notification_bridge.h"
#include "notification_center.h"
#include "notification_folder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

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

// Shared by every publication and holding nothing: all it uses comes from its argument. Runs on
// a thread of the center, possibly beside another publication; the replacement in one step is
// what keeps the file whole for its readers. The folder is not created here, and a failed write
// leaves the previous file as it was.
void writeNotificationState(const NotificationSettings &settings)
{
    const QByteArray document =
        QJsonDocument(QJsonObject{{QStringLiteral("state"), notificationState(settings.authorizationStatus)}})
            .toJson(QJsonDocument::Compact);
    const QString path = notificationFile(QStringLiteral("notifications-state.json"));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(document) == document.size())
        file.commit();
}

} // namespace

void publishNotificationStatus()
{
    currentNotificationCenter()->getNotificationSettings(writeNotificationState);
}

} // namespace quillmere
