// The notification center that the bridge talks to: the few operations it needs, answered
// through completion handlers that run on the center's own threads, never on the caller's.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace quillmere {

// Whether the user lets the application post notifications. A signed 64-bit value: statuses
// other than the five named ones may be reported and are compared as they are.
using AuthorizationStatus = std::int64_t;
constexpr AuthorizationStatus authorizationNotDetermined = 0;
constexpr AuthorizationStatus authorizationDenied = 1;
constexpr AuthorizationStatus authorizationAuthorized = 2;
constexpr AuthorizationStatus authorizationProvisional = 3;
constexpr AuthorizationStatus authorizationEphemeral = 4;

// The center's snapshot for one settings query.
struct NotificationSettings {
    AuthorizationStatus authorizationStatus;
};

enum AuthorizationOption : unsigned {
    authorizationOptionBadge = 1,
    authorizationOptionSound = 2,
    authorizationOptionAlert = 4,
};

struct NotificationContent {
    QString title;
    QString body;
    QString threadIdentifier;
};

// A request without a trigger: delivered at once. A later request under the same identifier
// replaces the earlier one.
struct NotificationRequest {
    QString identifier;
    NotificationContent content;
};

// Every handler is called once, later, on a thread of the center, and may run at the same time
// as other handlers. The center keeps its copy of a handler, and so whatever the handler
// captured, until it has called it. An empty error text means no error.
class NotificationCenter {
public:
    using SettingsHandler = std::function<void(const NotificationSettings &settings)>;
    using AuthorizationHandler = std::function<void(bool granted, const QString &error)>;
    using AddHandler = std::function<void(const QString &error)>;

    virtual ~NotificationCenter() = default;

    virtual void getNotificationSettings(SettingsHandler handler) = 0;
    virtual void requestAuthorization(unsigned options, AuthorizationHandler handler) = 0;
    virtual void addNotificationRequest(NotificationRequest request, AddHandler handler) = 0;
    // Both return at once.
    virtual void removePendingNotificationRequests(const QStringList &identifiers) = 0;
    virtual void removeDeliveredNotifications(const QStringList &identifiers) = 0;
};

// The application's notification center: the same object at every call, for the whole process.
std::shared_ptr<NotificationCenter> currentNotificationCenter();

} // namespace quillmere
