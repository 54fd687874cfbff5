#include "session_bus.h"

#include <QMutex>

namespace quillmere {

QDBusConnection sessionBus()
{
    static QMutex connecting;
    const QMutexLocker lock(&connecting);
    const QString name = QStringLiteral("quillmere-notifications");
    if (QDBusConnection bus(name); bus.isConnected())
        return bus;
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

} // namespace quillmere
