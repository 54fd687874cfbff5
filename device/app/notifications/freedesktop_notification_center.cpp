// The notification center on the freedesktop Notifications service of the D-Bus session bus.
// Notifications are allowed while the bus has that service and denied otherwise; nobody is
// asked, so the status is never "not determined" and authorisation answers at once.
//
// The D-Bus work runs on one thread of the center, in the order it was asked for, so a removal
// or a replacement never overtakes an earlier request. Handlers run on a pool of further
// threads, where they may overlap as they do on other platforms.
#include "notification_center.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QHash>
#include <QThreadPool>
#include <QVariantMap>

namespace quillmere {

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString noService = QStringLiteral("no notification service on the session bus");

// Where the service reads markup in bodies, the message is escaped so that it is shown as
// written, never as formatting, links or images.
QString bodyAsText(QString body, bool serviceReadsMarkup)
{
    if (!serviceReadsMarkup)
        return body;
    return body.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
}

class FreedesktopNotificationCenter final : public NotificationCenter {
public:
    FreedesktopNotificationCenter()
    {
        dbusWork_.setMaxThreadCount(1);
    }

    void getNotificationSettings(SettingsHandler handler) override
    {
        dbusWork_.start([this, handler = std::move(handler)]() mutable {
            const NotificationSettings settings{serviceAvailable() ? authorizationAuthorized
                                                                   : authorizationDenied};
            answer([handler = std::move(handler), settings] { handler(settings); });
        });
    }

    void requestAuthorization(unsigned, AuthorizationHandler handler) override
    {
        dbusWork_.start([this, handler = std::move(handler)]() mutable {
            const bool granted = serviceAvailable();
            answer([handler = std::move(handler), granted] {
                handler(granted, granted ? QString() : noService);
            });
        });
    }

    void addNotificationRequest(NotificationRequest request, AddHandler handler) override
    {
        dbusWork_.start([this, request = std::move(request), handler = std::move(handler)]() mutable {
            const QString error = notify(request);
            answer([handler = std::move(handler), error] { handler(error); });
        });
    }

    // Requests are delivered at once and the work runs in order: when a removal runs, every
    // earlier request has been delivered, so both removals close the delivered notification.
    void removePendingNotificationRequests(const QStringList &identifiers) override
    {
        dbusWork_.start([this, identifiers] { closeNotifications(identifiers); });
    }

    void removeDeliveredNotifications(const QStringList &identifiers) override
    {
        dbusWork_.start([this, identifiers] { closeNotifications(identifiers); });
    }

private:
    void answer(std::function<void()> call)
    {
        handlers_.start(std::move(call));
    }

    QDBusMessage callService(const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            notificationsService, notificationsPath, notificationsService, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message);
    }

    static bool serviceAvailable()
    {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        QDBusConnectionInterface *names = bus.interface();
        if (names->isServiceRegistered(notificationsService))
            return true;
        const QDBusReply<QStringList> activatable = names->activatableServiceNames();
        return activatable.isValid() && activatable.value().contains(notificationsService);
    }

    bool serviceReadsMarkup()
    {
        const QDBusMessage reply = callService(QStringLiteral("GetCapabilities"));
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    }

    // Posts the request, replacing the notification posted earlier under its identifier.
    // Returns the error text, empty on success.
    QString notify(const NotificationRequest &request)
    {
        const NotificationContent &content = request.content;
        const QVariantMap hints{
            {QStringLiteral("x-quillmere-thread-identifier"), content.threadIdentifier}};
        const QDBusMessage reply = callService(QStringLiteral("Notify"), {
            QStringLiteral("Quillmere"),
            notificationIds_.value(request.identifier, 0u),
            QString(),
            content.title,
            bodyAsText(content.body, serviceReadsMarkup()),
            QStringList(),
            hints,
            -1,
        });
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return reply.errorMessage().isEmpty() ? noService : reply.errorMessage();
        notificationIds_.insert(request.identifier, reply.arguments().constFirst().toUInt());
        return {};
    }

    void closeNotifications(const QStringList &identifiers)
    {
        for (const QString &identifier : identifiers) {
            const auto posted = notificationIds_.constFind(identifier);
            if (posted == notificationIds_.cend())
                continue;
            callService(QStringLiteral("CloseNotification"), {*posted});
            notificationIds_.erase(posted);
        }
    }

    // Touched only by the D-Bus work, which runs one task at a time.
    QHash<QString, uint> notificationIds_;
    // Declared in this order so that the D-Bus work, which hands calls to the handlers' pool,
    // is waited for first.
    QThreadPool handlers_;
    QThreadPool dbusWork_;
};

} // namespace

std::shared_ptr<NotificationCenter> currentNotificationCenter()
{
    // Made on first use and never destroyed: its handlers may still be running while the
    // process ends, as the platform's center outlives every application object.
    static const auto *center =
        new std::shared_ptr<NotificationCenter>(std::make_shared<FreedesktopNotificationCenter>());
    return *center;
}

} // namespace quillmere
