#include "bridge_fixture.h"
#include "notification_bridge.h"
#include "notification_command_file.h"

#include <QFileInfo>

#include <functional>
#include <string>

#include <sys/file.h>
#include <sys/stat.h>

namespace quillmere {
namespace {

const QString downloadResults = QStringLiteral("download-results");

using CommandTest = BridgeTest;

// One row: a command file, and what the call and the answers that follow it lead to.
struct CommandCase {
    const char *name;
    const char *contents;
    // Settings queries made before any handler is answered. For "notify" this is 2, while
    // callsInAll lists three settings entries, because the last one comes from the add handler.
    qsizetype queriesDuringCall;
    QStringList callsInAll;
    // nullptr means that no state file may exist afterwards.
    const char *state;
};

// GoogleTest prints the parameter of a failing row through this operator; without it the struct
// would show up as a dump of its bytes.
std::ostream &operator<<(std::ostream &stream, const CommandCase &row)
{
    return stream << row.name;
}

const QStringList noCalls;
const QStringList onePublication{QStringLiteral("settings")};

class CommandOutcomeTest : public BridgeTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandOutcomeTest, RemovesTheFileAndDoesWhatTheCommandAsks)
{
    const CommandCase &row = GetParam();
    makeFolder();
    writeCommand(row.contents);

    consumeNotificationCommand();
    // The folder has to be entirely empty, so this also shows that no state file is written before
    // the center answers.
    EXPECT_TRUE(QDir(notificationFolder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "the command file is gone, and nothing else is left";
    // Has to stay before answerAll, which adds the follow-up queries to the same record.
    EXPECT_EQ(center->calls().settingsQueries(), row.queriesDuringCall);

    center->answerAll();
    EXPECT_EQ(center->calls().order, row.callsInAll);
    EXPECT_EQ(readState(), row.state ? std::optional(QByteArray(row.state)) : std::nullopt);
}

// Compared byte for byte, hence the compact form. Rows that publish end in this state because a
// new center starts as authorizationAuthorized and no row changes that.
const char *allowed = R"({"state":"allowed"})";

// Content that is not a JSON object, and a notify whose title or message is missing or not a
// string, leads to no call at all. An object whose action is absent, not a string or not an exact
// match still publishes the state once, so "Notify" and " enable" count as unknown. A complete
// notify makes two queries at once, then the add, then one more query from the add handler.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandOutcomeTest,
    ::testing::Values(
        CommandCase{"empty file", "", 0, noCalls, nullptr},
        CommandCase{"array", R"([{"action":"enable"}])", 0, noCalls, nullptr},
        CommandCase{"bare string", R"("notify")", 0, noCalls, nullptr},
        CommandCase{"bare number", "42", 0, noCalls, nullptr},
        CommandCase{"not JSON", "{\"action\":\"notify\",", 0, noCalls, nullptr},
        CommandCase{"empty object", "{}", 1, onePublication, allowed},
        CommandCase{"unknown action", R"({"action":"reboot"})", 1, onePublication, allowed},
        CommandCase{"other case", R"({"action":"Notify","title":"t","message":"m"})", 1,
                    onePublication, allowed},
        CommandCase{"leading blank", R"({"action":" enable"})", 1, onePublication, allowed},
        CommandCase{"trailing blank", R"({"action":"disable "})", 1, onePublication, allowed},
        CommandCase{"numeric action", R"({"action":4})", 1, onePublication, allowed},
        CommandCase{"boolean action", R"({"action":true})", 1, onePublication, allowed},
        CommandCase{"null action", R"({"action":null})", 1, onePublication, allowed},
        CommandCase{"array action", R"({"action":["notify"]})", 1, onePublication, allowed},
        CommandCase{"object action", R"({"action":{"action":"notify"}})", 1, onePublication, allowed},
        CommandCase{"notify without message", R"({"action":"notify","title":"t"})", 0, noCalls, nullptr},
        CommandCase{"notify without title", R"({"action":"notify","message":"m"})", 0, noCalls, nullptr},
        CommandCase{"notify with numeric title", R"({"action":"notify","title":1,"message":"m"})", 0,
                    noCalls, nullptr},
        CommandCase{"notify with null message", R"({"action":"notify","title":"t","message":null})", 0,
                    noCalls, nullptr},
        // Without a GUI application object nothing opens; the state is published all the same.
        CommandCase{"settings", R"({"action":"settings","title":"t","message":"m"})", 1, onePublication,
                    allowed},
        CommandCase{"disable", R"({"action":"disable","title":"t","message":"m"})", 1,
                    {QStringLiteral("remove pending"), QStringLiteral("remove delivered"),
                     QStringLiteral("settings")},
                    allowed},
        CommandCase{"notify", R"({"action":"notify","title":"t","message":"m"})", 2,
                    {QStringLiteral("settings"), QStringLiteral("settings"), QStringLiteral("add"),
                     QStringLiteral("settings")},
                    allowed},
        CommandCase{"enable", R"({"action":"enable","title":"t","message":"m"})", 2,
                    {QStringLiteral("settings"), QStringLiteral("settings"), QStringLiteral("settings")},
                    allowed}),
    [](const auto &info) {
        // GoogleTest allows only letters, digits and underscores in these names, and they must be
        // unique within the suite: "not JSON" becomes "not_JSON".
        QString name = QString::fromLatin1(info.param.name);
        name.replace(u' ', u'_');
        return name.toStdString();
    });

TEST_F(CommandTest, WithoutACommandFileDoesNothing)
{
    // With the folder in place, the missing file alone stops the call. Not even the state is
    // published, unlike for an empty object.
    makeFolder();
    consumeNotificationCommand();
    EXPECT_TRUE(center->calls().order.isEmpty());
    EXPECT_FALSE(readState());
}

// What lies under the command file's name but cannot be read stays there, and nothing happens;
// none of it holds up the call.
struct UnreadableCase {
    const char *name;
    std::function<bool(const QString &path)> make;
};

std::ostream &operator<<(std::ostream &stream, const UnreadableCase &row)
{
    return stream << row.name;
}

class UnreadableCommandTest : public BridgeTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableCommandTest, LeavesItInPlace)
{
    makeFolder();
    ASSERT_TRUE(GetParam().make(commandPath()));
    const QFileInfo before(commandPath());
    consumeNotificationCommand();
    const QFileInfo after(commandPath());
    EXPECT_TRUE(after.exists() || after.isSymLink());
    EXPECT_EQ(after.isSymLink(), before.isSymLink());
    EXPECT_EQ(after.isDir(), before.isDir());
    EXPECT_TRUE(center->calls().order.isEmpty());
    EXPECT_FALSE(readState());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnreadableCommandTest,
    ::testing::Values(
        UnreadableCase{"folder", [](const QString &path) { return QDir().mkdir(path); }},
        UnreadableCase{"fifo", [](const QString &path) {
                           return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
                       }},
        UnreadableCase{"link_to_a_device", [](const QString &path) {
                           return QFile::link(QStringLiteral("/dev/zero"), path);
                       }},
        UnreadableCase{"link_to_nothing", [](const QString &path) {
                           return QFile::link(path + QStringLiteral(".missing"), path);
                       }}),
    [](const auto &info) { return std::string(info.param.name); });

// What a take killed before it removed its file leaves under a name of its own. It goes back under
// the command's name, to be carried out, or left in place if it cannot be read, unless a newer
// command is there; the file of a take that is still going on, which holds it, is kept.
struct LeftoverCase {
    const char *name;
    bool fifo;
    const char *newerCommand;
    bool held;
    bool posts;
};

std::ostream &operator<<(std::ostream &stream, const LeftoverCase &row)
{
    return stream << row.name;
}

class LeftoverTakeTest : public BridgeTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverTakeTest, GoesBackUnlessNewerOrStillTaken)
{
    const LeftoverCase &row = GetParam();
    makeFolder();
    const QString taken = notificationFile(QStringLiteral(".notifications-request.00c0ffee00c0ffee.taken"));
    if (row.fifo)
        ASSERT_EQ(::mkfifo(QFile::encodeName(taken).constData(), 0600), 0);
    else
        writeFile(taken, R"({"action":"notify","title":"taken","message":"before the kill"})");
    if (row.newerCommand)
        writeCommand(row.newerCommand);
    QFile live(taken);
    if (row.held) {
        ASSERT_TRUE(live.open(QIODevice::ReadOnly));
        ASSERT_EQ(::flock(live.handle(), LOCK_EX), 0);
    }

    returnLeftoverCommands();
    EXPECT_EQ(QFileInfo::exists(taken), row.held) << "gone unless a live take holds it";
    consumeNotificationCommand();
    center->answerAll();
    EXPECT_EQ(center->calls().addedRequests.size(), row.posts ? 1u : 0u);
    EXPECT_EQ(QFileInfo::exists(commandPath()), row.fifo) << "only what cannot be read stays";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LeftoverTakeTest,
    ::testing::Values(LeftoverCase{"command", false, nullptr, false, true},
                      LeftoverCase{"fifo", true, nullptr, false, false},
                      LeftoverCase{"command_under_a_newer_one", false, R"({"action":"disable"})", false,
                                   false},
                      LeftoverCase{"command_of_a_live_take", false, nullptr, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A command of exactly the largest length is carried out; one byte more and the file is taken
// and dropped unread, like a file that holds no command.
TEST_F(CommandTest, ReadsCommandFilesUpToTheLimitAndDropsLongerOnes)
{
    makeFolder();
    const QByteArray command = R"({"action":"notify","title":"t","message":"m"})";
    for (const qsizetype length : {largestCommandFile, largestCommandFile + 1}) {
        writeCommand(command + QByteArray(length - command.size(), ' '));
        consumeNotificationCommand();
        EXPECT_FALSE(QFileInfo::exists(commandPath()));
        center->answerAll();
    }
    EXPECT_EQ(center->calls().order, (QStringList{"settings", "settings", "add", "settings"}))
        << "the longer file leads to nothing";
    EXPECT_EQ(QDir(notificationFolder()).entryList(QDir::Hidden | QDir::Files),
              QStringList{QStringLiteral("notifications-state.json")});
}

// For every status: what "enable" asks for, whether "notify" posts, and the state they leave.
struct StatusCase {
    AuthorizationStatus status;
    bool asksTheUser;
    bool posts;
};

class StatusCommandTest : public BridgeTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusCommandTest, EnableAsksOnlyWhileUndecided)
{
    makeFolder();
    center->status = GetParam().status;
    // A denial makes the second publication visible: with status 0 the first one writes pending,
    // so the file can only end as denied if the state is published again after the question.
    center->statusAfterAuthorization = authorizationDenied;
    writeCommand(R"({"action":"enable"})");
    consumeNotificationCommand();
    center->answerAll();

    const auto calls = center->calls();
    // The first two queries come from the call, one to publish and one to learn whether to ask.
    // After that comes either the authorisation request and the publication that follows its
    // answer, or that publication straight away.
    const QStringList expected = GetParam().asksTheUser
        ? QStringList{"settings", "settings", "authorize", "settings"}
        : QStringList{"settings", "settings", "settings"};
    EXPECT_EQ(calls.order, expected);
    if (GetParam().asksTheUser)
        EXPECT_EQ(calls.authorizationOptions, std::vector<unsigned>{authorizationOptionAlert});
    // The last publication follows the user's answer, when there was a question.
    const bool allowedAtLast = !GetParam().asksTheUser && GetParam().posts;
    // Status 2 ends as allowed because nothing was asked, status 0 asks and ends as denied, and
    // status 1 was denied from the start.
    EXPECT_EQ(readState(), QByteArray(allowedAtLast ? R"({"state":"allowed"})" : R"({"state":"denied"})"));
}

TEST_P(StatusCommandTest, NotifyPostsOnlyWhenAllowed)
{
    makeFolder();
    center->status = GetParam().status;
    // A refused request must neither prevent the publication after it nor change the state, which
    // still has to be allowed at the end.
    center->addError = QStringLiteral("the center refused the request");
    writeCommand(R"({"action":"notify","title":"Download finished","message":"clip.mp4 <b>&</b>"})");
    consumeNotificationCommand();
    center->answerAll();

    const auto calls = center->calls();
    if (!GetParam().posts) {
        // Without an add there is no add handler, and so no third query.
        EXPECT_EQ(calls.order, (QStringList{"settings", "settings"}));
        return;
    }
    // The add handler publishes whatever error it was given.
    EXPECT_EQ(calls.order, (QStringList{"settings", "settings", "add", "settings"}));
    ASSERT_EQ(calls.addedRequests.size(), 1u);
    const NotificationRequest &request = calls.addedRequests.front();
    EXPECT_EQ(request.identifier, downloadResults);
    EXPECT_EQ(request.content.title, QStringLiteral("Download finished"));
    // Markup characters have to arrive as written, neither escaped nor stripped.
    EXPECT_EQ(request.content.body, QStringLiteral("clip.mp4 <b>&</b>"));
    EXPECT_EQ(request.content.threadIdentifier, downloadResults);
    EXPECT_EQ(readState(), QByteArray(R"({"state":"allowed"})"));
}

// Values such as 5 and -1 neither ask nor post. The last status holds 2 in its low 32 bits, so
// narrowing it to 32 bits would turn it into a status that posts.
INSTANTIATE_TEST_SUITE_P(EveryStatus, StatusCommandTest,
                         ::testing::Values(StatusCase{0, true, false}, StatusCase{1, false, false},
                                           StatusCase{2, false, true}, StatusCase{3, false, true},
                                           StatusCase{4, false, false}, StatusCase{5, false, false},
                                           StatusCase{-1, false, false},
                                           StatusCase{(AuthorizationStatus{1} << 32) | 2, false, false}),
    statusName<StatusCase>);

TEST_F(CommandTest, EnableWhileUndecidedPublishesPendingThenTheAnswer)
{
    makeFolder();
    center->status = authorizationNotDetermined;
    writeCommand(R"({"action":"enable"})");
    consumeNotificationCommand();
    // The question is still open when the publication of the call is answered.
    center->answerWaiting();
    // The batch held the two queries of the call, both with the undecided snapshot. One wrote
    // pending, the other led to the authorisation request, which now waits for the next batch.
    EXPECT_EQ(readState(), QByteArray(R"({"state":"pending"})"));
    // Answering the request first sets the status to statusAfterAuthorization, authorized by
    // default, so the query that follows it reads the new value.
    center->answerAll();
    EXPECT_EQ(readState(), QByteArray(R"({"state":"allowed"})"));
}

TEST_F(CommandTest, EmptyTitleAndMessageArePostedAsTheyAre)
{
    makeFolder();
    // An empty string is still a string, so it passes where a missing or null one drops the
    // notification.
    writeCommand(R"({"action":"notify","title":"","message":""})");
    consumeNotificationCommand();
    center->answerAll();
    const auto calls = center->calls();
    ASSERT_EQ(calls.addedRequests.size(), 1u);
    EXPECT_TRUE(calls.addedRequests.front().content.title.isEmpty());
    EXPECT_TRUE(calls.addedRequests.front().content.body.isEmpty());
}

// Nothing survives a call: two notifications go out under the one identifier, and a "disable"
// leaves nothing that stops the next "notify".
TEST_F(CommandTest, CommandsInARowEachStandAlone)
{
    makeFolder();
    // Each command is answered in full before the next is written, while the center's record keeps
    // growing over all four.
    for (const char *command : {R"({"action":"notify","title":"first","message":"one"})",
                                R"({"action":"notify","title":"second","message":"two"})",
                                R"({"action":"disable"})",
                                R"({"action":"notify","title":"third","message":"three"})"}) {
        writeCommand(command);
        consumeNotificationCommand();
        center->answerAll();
    }
    const auto calls = center->calls();
    ASSERT_EQ(calls.addedRequests.size(), 3u);
    QStringList titles;
    for (const NotificationRequest &request : calls.addedRequests) {
        titles.append(request.content.title);
        EXPECT_EQ(request.identifier, downloadResults);
        EXPECT_EQ(request.content.threadIdentifier, downloadResults);
    }
    EXPECT_EQ(titles, (QStringList{"first", "second", "third"}));
    // A single entry, from the "disable": posting again under the same identifier removes nothing
    // first.
    EXPECT_EQ(calls.removedPending, std::vector<QStringList>{{downloadResults}});
    EXPECT_EQ(calls.removedDelivered, std::vector<QStringList>{{downloadResults}});
}

// The settings handlers keep the center and the notification's text until the center has
// called and dropped them, also when the call that made them is long over.
TEST_F(CommandTest, HandlersHoldWhatTheyUseUntilReleased)
{
    makeFolder();
    // The center has owners besides the handlers, so only the difference from this count means
    // anything.
    const long alone = center.use_count();
    writeCommand(R"({"action":"notify","title":"kept title","message":"kept message"})");
    consumeNotificationCommand();
    writeCommand(R"({"action":"enable"})");
    consumeNotificationCommand();
    // Each command made two queries, so four handlers wait, yet the count rises by two: a handler
    // that only writes the state has no need of the center.
    EXPECT_EQ(center.use_count(), alone + 2) << "one reference in each settings handler";

    center->answerAll();
    EXPECT_EQ(center->waitingHandlers(), 0u);
    // The count is exact here because answerAll has joined its threads; a handler kept anywhere
    // with its reference would still show.
    EXPECT_EQ(center.use_count(), alone);
    const auto calls = center->calls();
    ASSERT_EQ(calls.addedRequests.size(), 1u);
    EXPECT_EQ(calls.addedRequests.front().content.title, QStringLiteral("kept title"));
    EXPECT_EQ(calls.addedRequests.front().content.body, QStringLiteral("kept message"));
}

} // namespace
} // namespace quillmere
