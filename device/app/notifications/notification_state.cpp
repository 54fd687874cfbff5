// Publication of the permission state: one settings query, and from its answer one atomic
// replacement of notifications-state.json.
#include "notification_bridge.h"
#include "notification_center.h"
#include "notification_folder.h"
#include "notification_holds.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <sys/file.h>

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
    if (!file.open())
        return;
    // Held while it is written, so that a bridge starting meanwhile leaves it alone. The wait is
    // at most for such a bridge, which lets go once it has seen that the file is new; where the
    // hold fails, the file's age alone keeps it.
    ::flock(file.handle(), LOCK_EX);
    if (file.write(document) != document.size() || !file.flush())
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

// A file that another bridge is writing is held by it, except in the moment between its creation
// and its hold, in which only its age tells that it is new: hence the few seconds. A publication
// is done in far less, and an earlier run's leftovers are older by the time the user starts the
// application again; those of a run killed just before this start wait for the next one. The
// names are those of replaceStateFile's temporary files.
void removeLeftoverStateFiles()
{
    clearLeftovers(QStringLiteral("notifications-state.json.??????"), std::chrono::seconds(5),
                   [](const QString &path) { QFile::remove(path); });
}

} // namespace quillmere
