#include "bridge_fixture.h"
#include "notification_bridge.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/file.h>

namespace quillmere {
namespace {

using StateFileTest = BridgeTest;

struct StatusCase {
    AuthorizationStatus status;
    const char *document;
};

class StateTableTest : public BridgeTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StateTableTest, WritesTheCompactDocumentOfTheStatus)
{
    makeFolder();
    center->status = GetParam().status;
    publishNotificationStatus();
    EXPECT_FALSE(readState()) << "written before the center answered";
    center->answerAll();
    EXPECT_EQ(readState(), QByteArray(GetParam().document));
}

// Only 0 gives pending, and only 2 and 3 give allowed. Narrowed to 32 bits, the last two rows
// would wrongly give allowed and pending.
INSTANTIATE_TEST_SUITE_P(
    EveryStatus, StateTableTest,
    ::testing::Values(StatusCase{0, R"({"state":"pending"})"}, StatusCase{1, R"({"state":"denied"})"},
                      StatusCase{2, R"({"state":"allowed"})"}, StatusCase{3, R"({"state":"allowed"})"},
                      StatusCase{4, R"({"state":"denied"})"}, StatusCase{5, R"({"state":"denied"})"},
                      StatusCase{-1, R"({"state":"denied"})"},
                      // Equal to 2 and 0 in their low 32 bits only.
                      StatusCase{(AuthorizationStatus{1} << 32) | 2, R"({"state":"denied"})"},
                      StatusCase{AuthorizationStatus{1} << 32, R"({"state":"denied"})"}),
    statusName<StatusCase>);

TEST_F(StateFileTest, ReplacesTheWholeFileAtEveryPublication)
{
    makeFolder();
    // Longer than the 19 bytes of the new document, so writing without truncation would leave a
    // tail.
    writeFile(statePath(), "left by an earlier run, and not JSON at all");
    center->status = authorizationAuthorized;
    publishNotificationStatus();
    center->answerAll();
    EXPECT_EQ(readState(), QByteArray(R"({"state":"allowed"})"));

    center->status = authorizationDenied;
    publishNotificationStatus();
    center->answerAll();
    // One byte shorter than the document before it; overwriting in place would leave a second
    // closing brace.
    EXPECT_EQ(readState(), QByteArray(R"({"state":"denied"})"));

    // A missing file is created anew, whereas a missing folder is not.
    ASSERT_TRUE(QFile::remove(statePath()));
    publishNotificationStatus();
    center->answerAll();
    EXPECT_EQ(readState(), QByteArray(R"({"state":"denied"})"));
    EXPECT_EQ(QDir(notificationFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("notifications-state.json")})
        << "no auxiliary file stays behind";
}

// A link in the state file's place is replaced by the state file; what it points to, inside the
// folder or out of it, existing or not, is never written.
TEST_F(StateFileTest, ReplacesALinkInsteadOfWritingThroughIt)
{
    makeFolder();
    const QString outside = temporary.filePath(QStringLiteral("outside.txt"));
    const QString missing = temporary.filePath(QStringLiteral("missing.txt"));
    writeFile(outside, "not the bridge's");
    for (const QString &target : {outside, missing}) {
        ASSERT_TRUE(QFile::link(target, statePath()));
        publishNotificationStatus();
        center->answerAll();
        EXPECT_FALSE(QFileInfo(statePath()).isSymLink()) << qPrintable(target);
        EXPECT_EQ(readState(), QByteArray(R"({"state":"allowed"})"));
        ASSERT_TRUE(QFile::remove(statePath()));
    }
    QFile kept(outside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not the bridge's"));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(StateFileTest, NeverCreatesTheFolder)
{
    publishNotificationStatus();
    center->answerAll();
    EXPECT_FALSE(QFileInfo::exists(notificationFolder()));

    // The publication that found no folder must not hinder later ones.
    makeFolder();
    publishNotificationStatus();
    center->answerAll();
    EXPECT_EQ(readState(), QByteArray(R"({"state":"allowed"})"));
}

// What a killed publication left goes; what a running bridge is writing, which it holds or which is
// too new to be held yet, stays, and so does everything under other names.
TEST_F(StateFileTest, RemovesOnlyTheLeftoversOfWritersThatAreGone)
{
    makeFolder();
    struct Entry {
        const char *name;
        bool old;
        bool held;
        bool removed;
    };
    const Entry entries[] = {{"notifications-state.json.a1B2c3", true, false, true},
                             {"notifications-state.json.d4E5f6", true, true, false},
                             {"notifications-state.json.g7H8i9", false, false, false},
                             {"notifications-state.json.backup1", true, false, false},
                             {"notifications-state.json", true, false, false}};
    std::vector<std::unique_ptr<QFile>> held;
    for (const Entry &entry : entries) {
        auto file = std::make_unique<QFile>(notificationFile(QString::fromLatin1(entry.name)));
        ASSERT_TRUE(file->open(QIODevice::WriteOnly));
        ASSERT_EQ(file->write(R"({"state":"all)"), 13);
        ASSERT_TRUE(file->flush());
        if (entry.old)
            ASSERT_TRUE(file->setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                          QFileDevice::FileModificationTime));
        if (entry.held) {
            ASSERT_EQ(::flock(file->handle(), LOCK_EX), 0);
            held.push_back(std::move(file));
        }
    }
    removeLeftoverStateFiles();
    for (const Entry &entry : entries)
        EXPECT_EQ(QFileInfo::exists(notificationFile(QString::fromLatin1(entry.name))), !entry.removed)
            << entry.name;
}

// Publications answered at the same time, alternating between two states, while a reader keeps
// opening the file: every read finds one whole document.
TEST_F(StateFileTest, OverlappingPublicationsLeaveOneWholeDocument)
{
    makeFolder();
    const QByteArray allowed = R"({"state":"allowed"})";
    const QByteArray denied = R"({"state":"denied"})";
    std::atomic<bool> answering = true;
    std::atomic<int> torn = 0;
    std::atomic<int> reads = 0;
    // Nothing may return between here and the join, since destroying a joinable std::thread ends
    // the program.
    std::thread reader([&] {
        while (answering) {
            if (const auto state = readState()) {
                ++reads;
                if (*state != allowed && *state != denied)
                    ++torn;
            }
        }
    });
    for (int round = 0; round < 8; ++round) {
        for (int publication = 0; publication < 64; ++publication) {
            // Each query keeps the status of its moment, so a round releases 32 writers of either
            // state together.
            center->status = publication % 2 ? authorizationDenied : authorizationAuthorized;
            publishNotificationStatus();
        }
        center->answerTogether();
    }
    answering = false;
    reader.join();

    EXPECT_EQ(torn, 0);
    // Without a successful read, a count of zero torn ones would prove nothing.
    EXPECT_GT(reads, 0);
    const auto last = readState();
    EXPECT_TRUE(last == allowed || last == denied);
}

} // namespace
} // namespace quillmere
