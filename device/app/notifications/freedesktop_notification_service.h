// The calls to the freedesktop Notifications service, and what the bridge remembers of the
// notifications it posted there. Lives on a thread with an event loop of its own, which runs
// its calls one at a time and delivers the service's signals between them.
#pragma once

#include "notification_center.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>

#include <mutex>

namespace quillmere {

// The error that a request gets when there is no notification service.
QString noNotificationService();

class FreedesktopNotificationService final : public QObject {
    Q_OBJECT

public:
    // Whether the session bus has a notification service, or can start one and has not failed
    // to. Asks only the bus, never the service; any thread.
    bool available();

    // Posts the request, replacing the notification posted earlier under its identifier.
    // Returns the error text, empty on success.
    QString notify(const NotificationRequest &request);
    // Closes the notifications posted under these identifiers.
    void close(const QStringList &identifiers);

private slots:
    void forgetClosed(uint id, uint reason, const QDBusMessage &signal);

private:
    // A notification by the service that posted it, as its unique name on the bus, and the id
    // that service gave it.
    struct Posted {
        QString service;
        uint id;
    };

    QString owner(bool start);
    void start(const QDBusConnection &bus);
    bool startFailedOn(const QDBusConnection &bus);
    uint postedId(const QString &identifier, const QString &owner);
    QDBusMessage call(const QString &service, const QString &method, const QVariantList &arguments = {});
    bool mayReadMarkup(const QString &service);

    QHash<QString, Posted> posted_;
    // The bus connection that posted_ belongs to, and on which the service's
    // NotificationClosed reaches forgetClosed.
    QString connection_;
    // The connection on which the bus failed to start the service, until the service is there;
    // read and written from any thread.
    std::mutex startFailure_;
    QString startFailedOn_;
};

} // namespace quillmere
