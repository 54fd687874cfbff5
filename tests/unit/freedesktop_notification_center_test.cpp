// The freedesktop center when there is no session bus at all: everything is denied, and every
// handler runs off the main thread and lets go of what it holds once called.
#include "notification_center.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// What a handler saw, and a token that it held.
template <typename Answer>
struct Observed {
    std::promise<Answer> answer;
    std::promise<std::thread::id> thread;
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

template <typename Answer>
Answer await(Observed<Answer> &observed, std::weak_ptr<int> &held)
{
    held = observed.token;
    observed.token.reset();
    auto answer = observed.answer.get_future();
    auto thread = observed.thread.get_future();
    EXPECT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(thread.wait_for(5s), std::future_status::ready);
    EXPECT_NE(thread.get(), std::this_thread::get_id()) << "a handler ran on the main thread";
    return answer.get();
}

// The center drops its copy of a handler right after the call; give it a moment to get there.
bool released(const std::weak_ptr<int> &held)
{
    for (int attempt = 0; attempt < 500 && !held.expired(); ++attempt)
        std::this_thread::sleep_for(10ms);
    return held.expired();
}

TEST(FreedesktopNotificationCenterWithoutBus, DeniesEverythingFromItsOwnThreads)
{
    const auto center = currentNotificationCenter();
    EXPECT_EQ(center, currentNotificationCenter()) << "one center for the process";
    std::weak_ptr<int> held;

    Observed<AuthorizationStatus> settings;
    center->getNotificationSettings([&, token = settings.token](const NotificationSettings &answer) {
        settings.thread.set_value(std::this_thread::get_id());
        settings.answer.set_value(answer.authorizationStatus);
    });
    EXPECT_EQ(await(settings, held), authorizationDenied);
    EXPECT_TRUE(released(held));

    Observed<std::pair<bool, QString>> authorization;
    center->requestAuthorization(authorizationOptionAlert,
                                 [&, token = authorization.token](bool granted, const QString &error) {
                                     authorization.thread.set_value(std::this_thread::get_id());
                                     authorization.answer.set_value({granted, error});
                                 });
    const auto [granted, refusal] = await(authorization, held);
    EXPECT_FALSE(granted);
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_TRUE(released(held));

    center->removePendingNotificationRequests({QStringLiteral("download-results")});
    center->removeDeliveredNotifications({QStringLiteral("download-results")});
    Observed<QString> added;
    center->addNotificationRequest(
        {QStringLiteral("download-results"), {QStringLiteral("title"), QStringLiteral("body"), {}}},
        [&, token = added.token](const QString &error) {
            added.thread.set_value(std::this_thread::get_id());
            added.answer.set_value(error);
        });
    EXPECT_FALSE(await(added, held).isEmpty());
    EXPECT_TRUE(released(held));
}

} // namespace
} // namespace quillmere

int main(int argc, char *argv[])
{
    QTemporaryDir nowhere;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(nowhere.filePath("no-bus")));
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
