/*
 * Records the calls made to the center and stores their handlers as closures that the test runs
 * later, which puts the moment of each answer under its control. Calls append to calls_ and
 * waiting_ under mutex_; the answer methods take the waiting list out, run it on other threads and
 * join them before returning. Whatever a handler asks in turn lands in a later batch.
 */
#include "scripted_notification_center.h"

#include <latch>
#include <thread>

namespace quillmere {

namespace {
std::shared_ptr<ScriptedNotificationCenter> &installedCenter()
{
    // Null until replaceScriptedCenter has run, which therefore has to come before the first use.
    static std::shared_ptr<ScriptedNotificationCenter> center;
    return center;
}
} // namespace

std::shared_ptr<ScriptedNotificationCenter> scriptedCenter()
{
    return installedCenter();
}

void replaceScriptedCenter()
{
    installedCenter() = std::make_shared<ScriptedNotificationCenter>();
}

std::shared_ptr<NotificationCenter> currentNotificationCenter()
{
    return installedCenter();
}

void ScriptedNotificationCenter::getNotificationSettings(SettingsHandler handler)
{
    const std::lock_guard lock(mutex_);
    calls_.order.append(QStringLiteral("settings"));
    // The snapshot is taken when the query is made.
    waiting_.push_back([handler = std::move(handler), settings = NotificationSettings{status}] {
        handler(settings);
    });
}

void ScriptedNotificationCenter::requestAuthorization(unsigned options, AuthorizationHandler handler)
{
    const std::lock_guard lock(mutex_);
    calls_.order.append(QStringLiteral("authorize"));
    calls_.authorizationOptions.push_back(options);
    waiting_.push_back([this, handler = std::move(handler)] {
        // Set before the handler runs, so that a settings query made by the handler already sees
        // the new status.
        status = statusAfterAuthorization.load();
        handler(status == authorizationAuthorized, QString());
    });
}

void ScriptedNotificationCenter::addNotificationRequest(NotificationRequest request, AddHandler handler)
{
    const std::lock_guard lock(mutex_);
    calls_.order.append(QStringLiteral("add"));
    calls_.addedRequests.push_back(std::move(request));
    waiting_.push_back([handler = std::move(handler), error = addError] { handler(error); });
}

void ScriptedNotificationCenter::removePendingNotificationRequests(const QStringList &identifiers)
{
    const std::lock_guard lock(mutex_);
    calls_.order.append(QStringLiteral("remove pending"));
    calls_.removedPending.push_back(identifiers);
}

void ScriptedNotificationCenter::removeDeliveredNotifications(const QStringList &identifiers)
{
    const std::lock_guard lock(mutex_);
    calls_.order.append(QStringLiteral("remove delivered"));
    calls_.removedDelivered.push_back(identifiers);
}

// Handlers are called only after this lock is released: they may call back into the center, and
// locking mutex_ again on the same thread would deadlock.
std::vector<std::function<void()>> ScriptedNotificationCenter::takeWaiting()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(waiting_, {});
}

void ScriptedNotificationCenter::answerWaiting()
{
    std::thread([waiting = takeWaiting()]() mutable {
        for (auto &answer : waiting) {
            answer();
            answer = nullptr;
        }
    }).join();
}

void ScriptedNotificationCenter::answerAll()
{
    // An "enable" on an undecided status takes three rounds: two settings queries, the
    // authorisation request, then the last settings query.
    while (waitingHandlers() > 0)
        answerWaiting();
}

void ScriptedNotificationCenter::answerTogether()
{
    auto waiting = takeWaiting();
    std::latch start(static_cast<std::ptrdiff_t>(waiting.size()));
    // Declared after the latch, so the jthreads are joined before the latch they wait on is
    // destroyed.
    std::vector<std::jthread> threads;
    for (auto &answer : waiting) {
        threads.emplace_back([&start, answer = std::move(answer)]() mutable {
            start.arrive_and_wait();
            answer();
            answer = nullptr;
        });
    }
}

ScriptedNotificationCenter::Calls ScriptedNotificationCenter::calls() const
{
    const std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t ScriptedNotificationCenter::waitingHandlers() const
{
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

} // namespace quillmere
