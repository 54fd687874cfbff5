// The command interpreter: one call reads, removes and carries out notifications-request.json.
// It keeps nothing between calls; what outlives a call is held by the handlers that it hands to
// the notification center.
#include "application_settings_page.h"
#include "notification_bridge.h"
#include "notification_center.h"
#include "notification_command_file.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace quillmere {

namespace {

const QString downloadResults = QStringLiteral("download-results");

// Both handlers of the center that publish once the center is done, whatever it answered.
void publishAfterAuthorization(bool, const QString &)
{
    publishNotificationStatus();
}

void publishAfterAdding(const QString &)
{
    publishNotificationStatus();
}

void enable(std::shared_ptr<NotificationCenter> center)
{
    center->getNotificationSettings([center](const NotificationSettings &settings) {
        if (settings.authorizationStatus == authorizationNotDetermined)
            center->requestAuthorization(authorizationOptionAlert, publishAfterAuthorization);
        else
            publishNotificationStatus();
    });
}

void disable(NotificationCenter &center)
{
    center.removePendingNotificationRequests({downloadResults});
    center.removeDeliveredNotifications({downloadResults});
}

void notify(std::shared_ptr<NotificationCenter> center, QString title, QString message)
{
    center->getNotificationSettings([center, title, message](const NotificationSettings &settings) {
        if (settings.authorizationStatus != authorizationAuthorized
            && settings.authorizationStatus != authorizationProvisional)
            return;
        NotificationRequest request{downloadResults, {title, message, downloadResults}};
        center->addNotificationRequest(std::move(request), publishAfterAdding);
    });
}

// The action's value equals NAME: a string, compared whole and in the same case.
bool isAction(const QJsonValue &action, QStringView name)
{
    return action.isString() && action.toString() == name;
}

} // namespace

void consumeNotificationCommand()
{
    const std::optional<QByteArray> contents = takeCommandFile();
    if (!contents)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*contents);
    if (!document.isObject())
        return;

    const QJsonObject command = document.object();
    const QJsonValue action = command.value(QStringLiteral("action"));
    const std::shared_ptr<NotificationCenter> center = currentNotificationCenter();
    if (isAction(action, u"enable")) {
        enable(center);
    } else if (isAction(action, u"settings")) {
        openApplicationSettingsPage();
    } else if (isAction(action, u"disable")) {
        disable(*center);
    } else if (isAction(action, u"notify")) {
        const QJsonValue message = command.value(QStringLiteral("message"));
        const QJsonValue title = command.value(QStringLiteral("title"));
        if (!message.isString() || !title.isString())
            return;
        notify(center, title.toString(), message.toString());
    }
    publishNotificationStatus();
}

} // namespace quillmere
