// Start-up of the notification bridge, once per application object: the folder, its watcher,
// and the first consumption and publication, posted to the event loop.
#include "notification_bridge.h"
#include "notification_command_file.h"
#include "notification_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemWatcher>
#include <QTimer>

namespace quillmere {

void startNotificationBridge()
{
    const QString folder = notificationFolder();
    if (!folder.isEmpty())
        QDir().mkpath(folder);

    // Owned by the application object; the two slots below end with it. A folder that cannot
    // be watched, or that is removed later, stays unwatched until the next application object.
    auto *watcher = new QFileSystemWatcher(QCoreApplication::instance());
    if (!folder.isEmpty())
        watcher->addPath(folder);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher,
                     [](const QString &) { consumeNotificationCommand(); });
    QTimer::singleShot(0, Qt::PreciseTimer, watcher, [] {
        returnLeftoverCommands();
        removeLeftoverStateFiles();
        consumeNotificationCommand();
        publishNotificationStatus();
    });
}

} // namespace quillmere
