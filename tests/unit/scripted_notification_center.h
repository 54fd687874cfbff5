// A notification center for the tests: it records every call, keeps every handler until the
// test lets it answer, and answers on threads of its own.
#pragma once

#include "notification_center.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmere {

class ScriptedNotificationCenter final : public NotificationCenter {
public:
    // The status that the next settings query sees, and the one an authorisation request leaves.
    std::atomic<AuthorizationStatus> status{authorizationAuthorized};
    std::atomic<AuthorizationStatus> statusAfterAuthorization{authorizationAuthorized};
    QString addError;

    void getNotificationSettings(SettingsHandler handler) override;
    void requestAuthorization(unsigned options, AuthorizationHandler handler) override;
    void addNotificationRequest(NotificationRequest request, AddHandler handler) override;
    void removePendingNotificationRequests(const QStringList &identifiers) override;
    void removeDeliveredNotifications(const QStringList &identifiers) override;

    // Calls the handlers waiting now one after the other on a thread of the center, releasing
    // each once called; answerAll also calls those that they cause, until none is left.
    void answerWaiting();
    void answerAll();
    // Calls the waiting handlers all at once, each on a thread of its own.
    void answerTogether();

    struct Calls {
        // In the order the center was asked: "settings", "authorize", "add", "remove pending",
        // "remove delivered".
        QStringList order;
        std::vector<unsigned> authorizationOptions;
        std::vector<NotificationRequest> addedRequests;
        std::vector<QStringList> removedPending;
        std::vector<QStringList> removedDelivered;

        qsizetype settingsQueries() const { return order.count(QStringLiteral("settings")); }
    };
    Calls calls() const;
    std::size_t waitingHandlers() const;

private:
    std::vector<std::function<void()>> takeWaiting();

    mutable std::mutex mutex_;
    Calls calls_;
    std::vector<std::function<void()>> waiting_;
};

// The center that currentNotificationCenter() hands out; a fresh one for every test.
std::shared_ptr<ScriptedNotificationCenter> scriptedCenter();
void replaceScriptedCenter();

} // namespace quillmere
