#include "freedesktop_notification_service.h"
#include "session_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QVariantMap>

namespace quillmere {

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// A call that the service leaves unanswered this long counts as failed, so that one hung
// service holds the calls after it back for a few seconds at most, not for Qt's 25.
constexpr int serviceCallTimeout = 3000;

// Where the service may read markup in bodies, the message is escaped so that it is shown as
// written, never as formatting, links or images.
QString bodyAsText(QString body, bool serviceMayReadMarkup)
{
    if (!serviceMayReadMarkup)
        return body;
    return body.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
}

} // namespace

QString noNotificationService()
{
    return QStringLiteral("no notification service on the session bus");
}

// A service that the bus lists but could not start, such as a desktop's daemon on a bus without
// a display, would take every notification and show none.
bool FreedesktopNotificationService::available()
{
    const QDBusConnection bus = sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface *names = bus.interface();
    if (names->isServiceRegistered(notificationsService)) {
        const std::lock_guard lock(startFailure_);
        startFailedOn_.clear();
        return true;
    }
    if (startFailedOn(bus))
        return false;
    const QDBusReply<QStringList> activatable = names->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(notificationsService);
}

bool FreedesktopNotificationService::startFailedOn(const QDBusConnection &bus)
{
    const std::lock_guard lock(startFailure_);
    return startFailedOn_ == bus.name();
}

// The unique name of the service's present owner, empty when the name has none. With START, a
// service that the bus can start for the name is started first. Whatever was known of an
// earlier connection is forgotten: its ids may belong to other programs' notifications on the
// bus that this connection reaches, even where that bus has the same address and gives the
// same unique names. The service's NotificationClosed signals reach this object on the present
// connection.
QString FreedesktopNotificationService::owner(bool start)
{
    QDBusConnection bus = sessionBus();
    if (!bus.isConnected())
        return {};
    if (bus.name() != connection_) {
        posted_.clear();
        if (bus.connect(notificationsService, notificationsPath, notificationsService,
                        QStringLiteral("NotificationClosed"), this,
                        SLOT(forgetClosed(uint, uint, QDBusMessage))))
            connection_ = bus.name();
    }
    if (start && !bus.interface()->isServiceRegistered(notificationsService))
        this->start(bus);
    return bus.interface()->serviceOwner(notificationsService);
}

void FreedesktopNotificationService::start(const QDBusConnection &bus)
{
    QDBusMessage starting = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
    starting.setArguments({notificationsService, 0u});
    if (bus.call(starting, QDBus::Block, serviceCallTimeout).type() == QDBusMessage::ErrorMessage) {
        const std::lock_guard lock(startFailure_);
        startFailedOn_ = bus.name();
    }
}

// The id of the notification posted under IDENTIFIER, or 0. A notification posted to another
// service than OWNER is forgotten: an id is sent only to the service that gave it, never to one
// that took the name over since (its ids start again and may belong to another program's
// notifications).
uint FreedesktopNotificationService::postedId(const QString &identifier, const QString &owner)
{
    const auto posted = posted_.constFind(identifier);
    if (posted == posted_.cend())
        return 0;
    if (!owner.isEmpty() && posted->service == owner)
        return posted->id;
    posted_.erase(posted);
    return 0;
}

QDBusMessage FreedesktopNotificationService::call(const QString &service, const QString &method,
                                                  const QVariantList &arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, notificationsPath, notificationsService, method);
    message.setArguments(arguments);
    return sessionBus().call(message, QDBus::Block, serviceCallTimeout);
}

// Unless the service says which it reads, it may read markup: one that did not answer in time
// is taken to.
bool FreedesktopNotificationService::mayReadMarkup(const QString &service)
{
    const QDBusMessage reply = call(service, QStringLiteral("GetCapabilities"));
    return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
}

// Calls go to the owner's unique name, never to the well-known one: the reply then comes from
// the service that was looked up, and the id it gives is known to be that service's.
QString FreedesktopNotificationService::notify(const NotificationRequest &request)
{
    const QString owner = this->owner(true);
    if (owner.isEmpty())
        return noNotificationService();
    const uint replaces = postedId(request.identifier, owner);
    const NotificationContent &content = request.content;
    const QVariantMap hints{{QStringLiteral("x-quillmere-thread-identifier"), content.threadIdentifier}};
    const QDBusMessage reply = call(owner, QStringLiteral("Notify"), {
        QStringLiteral("Quillmere"),
        replaces,
        QString(),
        content.title,
        bodyAsText(content.body, mayReadMarkup(owner)),
        QStringList(),
        hints,
        -1,
    });
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return reply.errorMessage().isEmpty() ? noNotificationService() : reply.errorMessage();
    posted_.insert(request.identifier, {owner, reply.arguments().constFirst().toUInt()});
    return {};
}

void FreedesktopNotificationService::close(const QStringList &identifiers)
{
    const QString owner = this->owner(false);
    for (const QString &identifier : identifiers) {
        if (const uint id = postedId(identifier, owner))
            call(owner, QStringLiteral("CloseNotification"), {id});
        posted_.remove(identifier);
    }
}

// The service has closed a notification (it expired, the user dismissed it, someone asked): its
// id is no longer ours, and the service may give it to another notification.
void FreedesktopNotificationService::forgetClosed(uint id, uint, const QDBusMessage &signal)
{
    posted_.removeIf([&](QHash<QString, Posted>::iterator entry) {
        return entry->id == id && entry->service == signal.service();
    });
}

} // namespace quillmere
