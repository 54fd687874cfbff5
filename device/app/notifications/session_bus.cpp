#include "session_bus.h"
#include "bus_probe.h"

#include <QDBusConnectionInterface>
#include <QMutex>

namespace quillmere {

namespace {

// How long a bus may take to let a new connection in, or to answer a call, before it counts as
// absent; Qt would wait 25 s for each call.
constexpr std::chrono::milliseconds answerBound{3000};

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
    if (!busAnswers(address, answerBound))
        return QDBusConnection(name);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    if (bus.isConnected())
        bus.interface()->setTimeout(int(answerBound.count()));
    return bus;
}

} // namespace quillmere
