#include "bridge_fixture.h"
#include "notification_bridge.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <functional>
#include <memory>

// As in the host: every application object of the test starts the bridge.
using quillmere::startNotificationBridge;
Q_COREAPP_STARTUP_FUNCTION(startNotificationBridge)

namespace quillmere {
namespace {

class StartUpTest : public BridgeTest {
protected:
    void startApplication()
    {
        application = std::make_unique<QCoreApplication>(argc, argv);
        const auto watchers = application->findChildren<QFileSystemWatcher *>();
        ASSERT_EQ(watchers.size(), 1);
        watcher = watchers.front();
        QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, [this] { ++reports; });
    }

    void endApplication()
    {
        application.reset();
        watcher = nullptr;
    }

    // Runs the event loop until CONDITION holds, for five seconds at most.
    static bool runUntil(const std::function<bool()> &condition)
    {
        const QDeadlineTimer deadline(5000);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Runs the event loop until the watcher has reported one more change (and the consumption
    // of that report has run).
    bool runUntilReported()
    {
        const int before = reports;
        return runUntil([&] { return reports > before; });
    }

    int argc = 1;
    char name[16] = "bridge_tests";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    QFileSystemWatcher *watcher = nullptr;
    int reports = 0;
};

const char *allowed = R"({"state":"allowed"})";

TEST_F(StartUpTest, FirstStartCreatesTheFolderAndPublishesOnce)
{
    startApplication();
    EXPECT_TRUE(QFileInfo(notificationFolder()).isDir()) << "made with its parents";
    EXPECT_EQ(watcher->directories(), QStringList{notificationFolder()});
    EXPECT_TRUE(center->calls().order.isEmpty()) << "nothing before the event loop runs";

    ASSERT_TRUE(runUntil([&] { return center->calls().settingsQueries() == 1; }));
    center->answerAll();
    EXPECT_EQ(readState(), QByteArray(allowed));

    // The state file's replacement is reported; its consumption finds nothing to do.
    ASSERT_TRUE(runUntilReported());
    EXPECT_EQ(center->calls().order, QStringList{"settings"});
}

TEST_F(StartUpTest, ACommandWaitingBeforeStartIsCarriedOutOnceByTheStartUpCall)
{
    makeFolder();
    writeCommand(R"({"action":"notify","title":"waiting","message":"since the last run"})");
    writeFile(statePath(), "from the last run");
    writeFile(notificationFile(QStringLiteral("unrelated.txt")), "kept");

    startApplication();
    EXPECT_TRUE(QFileInfo::exists(commandPath()));
    ASSERT_TRUE(runUntil([&] { return !QFileInfo::exists(commandPath()); }));
    // The notify handler's query, the command's publication, then the start-up's own.
    EXPECT_EQ(center->calls().settingsQueries(), 3);
    EXPECT_EQ(readState(), QByteArray("from the last run"));

    center->answerAll();
    ASSERT_TRUE(runUntilReported());
    const auto calls = center->calls();
    EXPECT_EQ(calls.order, (QStringList{"settings", "settings", "settings", "add", "settings"}));
    EXPECT_EQ(readState(), QByteArray(allowed));
    QFile unrelated(notificationFile(QStringLiteral("unrelated.txt")));
    ASSERT_TRUE(unrelated.open(QIODevice::ReadOnly));
    EXPECT_EQ(unrelated.readAll(), QByteArray("kept"));
}

// A take killed before it carried its command out left it under a name of its own.
TEST_F(StartUpTest, ACommandThatAKilledTakeLeftIsCarriedOutByTheStartUpCall)
{
    makeFolder();
    writeFile(notificationFile(QStringLiteral(".notifications-request.00c0ffee00c0ffee.taken")),
              R"({"action":"notify","title":"taken","message":"before the kill"})");
    startApplication();
    ASSERT_TRUE(runUntil([&] { return center->calls().settingsQueries() == 3; }));
    center->answerAll();
    EXPECT_EQ(center->calls().addedRequests.size(), 1u);
    EXPECT_EQ(QDir(notificationFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("notifications-state.json")});
}

// A command written while the bridge runs is carried out once; the bridge's own changes of the
// folder (the removal, the state file) are reported too, and lead to nothing.
TEST_F(StartUpTest, ACommandIsCarriedOutOnceAndItsTracesStartNothing)
{
    startApplication();
    ASSERT_TRUE(runUntil([&] { return center->calls().settingsQueries() == 1; }));
    center->answerAll();

    writeCommand(R"({"action":"notify","title":"done","message":"clip.mp4"})");
    ASSERT_TRUE(runUntil([&] { return !QFileInfo::exists(commandPath()); }));
    center->answerAll();
    ASSERT_TRUE(runUntilReported());

    const auto calls = center->calls();
    EXPECT_EQ(calls.addedRequests.size(), 1u);
    EXPECT_EQ(calls.order, (QStringList{"settings", "settings", "settings", "add", "settings"}));
    EXPECT_EQ(center->waitingHandlers(), 0u);
}

TEST_F(StartUpTest, AnApplicationEndedBeforeItsEventLoopRanGetsNothing)
{
    startApplication();
    writeCommand(R"({"action":"enable"})");
    endApplication();
    EXPECT_TRUE(QFileInfo::exists(commandPath()));
    EXPECT_TRUE(center->calls().order.isEmpty());
    EXPECT_FALSE(readState());
}

// The first application object's watcher goes with it; a removed folder is not watched again,
// and a command written into a new folder of that name waits for the next application object.
TEST_F(StartUpTest, EachApplicationObjectStartsTheBridgeAfresh)
{
    startApplication();
    ASSERT_TRUE(runUntil([&] { return center->calls().settingsQueries() == 1; }));
    ASSERT_TRUE(QDir(notificationFolder()).removeRecursively());
    ASSERT_TRUE(runUntilReported());
    EXPECT_TRUE(watcher->directories().isEmpty());

    makeFolder();
    writeCommand(R"({"action":"disable"})");
    EXPECT_TRUE(watcher->directories().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(commandPath()));
    endApplication();

    startApplication();
    EXPECT_EQ(watcher->directories(), QStringList{notificationFolder()});
    ASSERT_TRUE(runUntil([&] { return !QFileInfo::exists(commandPath()); }));
    EXPECT_EQ(center->calls().order,
              (QStringList{"settings", "remove pending", "remove delivered", "settings", "settings"}));
}

} // namespace
} // namespace quillmere
