#include "session_bus.h"
#include "bus_probe.h"

#include <QMutex>

namespace quillmere {

namespace {

// How long a bus may take to let a new connection in before it counts as absent.
constexpr std::chrono::seconds connectionBound{3};

} // namespace

QDBusConnection sessionBus()
{
    static QMutex connecting;
    static QString name;
    static unsigned connectionsMade = 0;
    const QMutexLocker lock(&connecting);
    if (QDBusConnection bus(name); bus.isConnected())
        return bus;
    QDBusConnection::disconnectFromBus(name);
    name = QStringLiteral("quillmere-notifications-%1").arg(++connectionsMade);
    const QByteArray address = sessionBusAddress();
    if (!busAnswers(address, connectionBound))
        return QDBusConnection(name);
    return QDBusConnection::connectToBus(QString::fromUtf8(address), name);
}

} // namespace quillmere
