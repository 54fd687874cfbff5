// The notification center on the freedesktop Notifications service of the D-Bus session bus.
// Notifications are allowed while the bus has that service and denied otherwise; nobody is
// asked, so the status is never "not determined" and authorisation answers at once.
//
// The calls to the service run on one thread of the center, in the order the bridge asked for
// them, so a removal or a replacement never overtakes an earlier request. A request comes from
// the handler of a settings query, later than requests asked for after that query: each query
// therefore takes its place in the order when it is asked, and the requests that its handler
// adds fill that place. Settings queries need only the bus, never the service: they run on the
// handlers' pool, so a service that is slow to answer never holds them back. Handlers run on
// that pool, where they may overlap as they do on other platforms.
#include "freedesktop_notification_service.h"
#include "notification_center.h"
#include "ordered_calls.h"

#include <QThread>
#include <QThreadPool>

namespace quillmere {

namespace {

class FreedesktopNotificationCenter final : public NotificationCenter {
public:
    FreedesktopNotificationCenter()
    {
        service_.moveToThread(&serviceThread_);
        serviceThread_.start();
    }

    ~FreedesktopNotificationCenter() override
    {
        serviceThread_.quit();
        serviceThread_.wait();
    }

    void getNotificationSettings(SettingsHandler handler) override
    {
        handlers_.start([this, handler = std::move(handler), place = serviceCalls_.takePlace()] {
            const NotificationSettings settings{
                service_.available() ? authorizationAuthorized : authorizationDenied};
            const OrderedCalls::Filling filling(serviceCalls_, place);
            handler(settings);
        });
    }

    void requestAuthorization(unsigned, AuthorizationHandler handler) override
    {
        handlers_.start([this, handler = std::move(handler)] {
            const bool granted = service_.available();
            handler(granted, granted ? QString() : noNotificationService());
        });
    }

    void addNotificationRequest(NotificationRequest request, AddHandler handler) override
    {
        serviceCalls_.append([this, request = std::move(request), handler = std::move(handler)] {
            handlers_.start([handler, error = service_.notify(request)] { handler(error); });
        });
    }

    // Requests are delivered at once and the calls run in order: when a removal runs, every
    // earlier request has been delivered, so both removals close the delivered notification.
    void removePendingNotificationRequests(const QStringList &identifiers) override
    {
        serviceCalls_.append([this, identifiers] { service_.close(identifiers); });
    }

    void removeDeliveredNotifications(const QStringList &identifiers) override
    {
        serviceCalls_.append([this, identifiers] { service_.close(identifiers); });
    }

private:
    // Declared in this order so that the service's thread, which hands calls to the handlers'
    // pool, has stopped (in the destructor) before the pool is waited for.
    QThreadPool handlers_;
    FreedesktopNotificationService service_;
    OrderedCalls serviceCalls_{service_};
    QThread serviceThread_;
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
