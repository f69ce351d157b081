/*
 * Drives MCPServerConnection against a Python fixture server run as a real child process, and
 * checks the handshake, the replies, the time limits and the end of the process. Most cases take
 * their connection from ready(), which starts the program and completes the handshake, then block
 * on one request at a time through call(). Cases about overlap or sudden death keep the task
 * returned by connection->call() and wait on it later. The process id has to be read while the
 * server is up, because the checks that it is gone come after a shutdown, a kill or the release of
 * the connection.
 */
#include "backends/mcp/MCPServerConnection.h"

#include "backends/mcp/McpTestSupport.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A short time-out for the cases where one must pass; set once the server is up, since a
// loaded machine may take seconds to start it.
constexpr auto quick = 3s;
// Default options, hence the full reply time-out; a case that needs another limit changes its own
// copy or calls setReplyTimeout().
const MCPServerConnection::Options usual;

// Blocks until the program has started or failed to, and yields null on failure. No handshake is
// made, so the caller can still change the time-out first. The interpreter is located beforehand
// by McpTest::python(), since launch() does no PATH search.
std::shared_ptr<MCPServerConnection> launch(const QString& mode) {
    return QCoro::waitFor(MCPServerConnection::launch("farceur", McpTest::python(),
                                                      McpTest::fixtureArgs(mode), usual));
}

// Null stands for a failed start as well as a failed handshake, so one ASSERT_TRUE in the caller
// covers both.
std::shared_ptr<MCPServerConnection> ready(const QString& mode = QStringLiteral("normal")) {
    auto connection = launch(mode);
    if (connection && !QCoro::waitFor(connection->handshake())) connection.reset();
    return connection;
}

// Waits for the reply before returning, so two requests made through it can never overlap.
MCPCallResult call(const std::shared_ptr<MCPServerConnection>& connection, const QString& tool,
                   const QJsonObject& arguments = {}) {
    return QCoro::waitFor(connection->call(tool, arguments));
}

struct ReplyCase {
    const char* name;
    const char* tool;
    MCPCallResult result;
};

// googletest finds this by argument-dependent lookup and prints the row's name when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ServerReplies : public testing::TestWithParam<ReplyCase> {};

// One fixture mode with what it should lead to: the result of handshake(), and the tools known
// afterwards, which are compared even when the handshake fails.
struct ModeCase {
    const char* name;
    const char* mode;
    bool handshake;
    QList<MCPTool> tools;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class ServerHandshakes : public testing::TestWithParam<ModeCase> {};

// The order counts, since QList compares element by element. The empty description of "rapide" is
// part of the expectation.
const QList<MCPTool> fixtureTools{{"echo", "Renvoie ses arguments"},
                                  {"additionner", "Additionne a et b"},
                                  {"lent", "Repond apres rapide"},
                                  {"rapide", ""}};

} // namespace

TEST_P(ServerHandshakes, ReadsTheToolListWhateverSurroundsIt) {
    const auto connection = launch(GetParam().mode);
    ASSERT_TRUE(connection);
    // Only the silent server lets a request time out.
    if (!GetParam().handshake) connection->setReplyTimeout(quick);
    EXPECT_EQ(QCoro::waitFor(connection->handshake()), GetParam().handshake);
    // The failing modes expect an empty list here, so tools left over from a half-read answer
    // would show.
    EXPECT_EQ(connection->tools(), GetParam().tools);
    EXPECT_EQ(connection->diagnostic(), std::nullopt);
}

// The last argument turns the row's name into the test's suffix, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    MCPServerConnection, ServerHandshakes,
    testing::Values(ModeCase{"Normal", "normal", true, fixtureTools},
                    // Plain text, a notification, an empty line and an array come first.
                    ModeCase{"TextBeforeReplies", "bavard", true, fixtureTools},
                    ModeCase{"CarriageReturns", "crlf", true, fixtureTools},
                    // An error in answer to "initialize" does not stop the handshake.
                    ModeCase{"InitializeError", "init-erreur", true, fixtureTools},
                    ModeCase{"OddToolEntries", "liste-etrange", true, {{"a", ""}, {"b", "B"}}},
                    ModeCase{"BrokenToolList", "liste-cassee", false, {}},
                    ModeCase{"SilentServer", "muet", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each row gets a server of its own, so its call is the third request and carries id 3. That is
// why the text "3" in the StringIdentifier row differs from the awaited id by type alone, and the
// row ends when the three seconds run out.
TEST_P(ServerReplies, EndToEnd) {
    const auto connection = ready();
    ASSERT_TRUE(connection);
    connection->setReplyTimeout(quick);
    EXPECT_EQ(call(connection, GetParam().tool), GetParam().result);
}

// The flag and the text are compared together: an image alone still counts as success with a
// placeholder text, two texts are joined by a line feed, and an error object without a message is
// shown as compact JSON.
INSTANTIATE_TEST_SUITE_P(
    MCPServerConnection, ServerReplies,
    testing::Values(ReplyCase{"ImageOnly", "image", {true, "(reponse vide)"}},
                    ReplyCase{"FlaggedError", "erreur", {false, "x"}},
                    ReplyCase{"TwoTexts", "deux", {true, "a\nb"}},
                    ReplyCase{"ServerError", "refus", {false, "Erreur du serveur : x"}},
                    ReplyCase{"ServerErrorWithoutMessage",
                              "refusbrut",
                              {false, R"(Erreur du serveur : {"code":7})"}},
                    ReplyCase{"NoResult", "sansresultat", {false, "Reponse MCP sans resultat."}},
                    // A reply whose id is the string "3" answers nobody.
                    ReplyCase{"StringIdentifier",
                              "idtexte",
                              {false, "Le serveur MCP « farceur » ne repond pas."}},
                    // Half a line, a pause, the other half.
                    ReplyCase{"SplitReply", "coupe", {true, "coupe"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MCPServerConnection, ArgumentsReachTheToolUnchanged) {
    const auto connection = ready();
    ASSERT_TRUE(connection);
    const QJsonObject arguments{{"texte", "é « x »"}, {"n", 3}, {"liste", QJsonArray{1, true}}};
    // QJsonObject keeps its keys sorted, so the expected text is
    // {"liste":[1,true],"n":3,"texte":"é « x »"}, whatever the order written above. Accents and
    // guillemets must come back as plain UTF-8, not as escapes.
    EXPECT_EQ(call(connection, "echo", arguments),
              (MCPCallResult{true, QString::fromUtf8(
                                       QJsonDocument(arguments).toJson(QJsonDocument::Compact))}));
}

TEST(MCPServerConnection, IdentifiersCountFromTheHandshake) {
    const auto connection = ready();
    ASSERT_TRUE(connection);
    // "initialize" was 1 and "tools/list" 2; the notification took none.
    EXPECT_EQ(call(connection, "ident").text, "3");
    // A second call on the same connection must move the counter by exactly one.
    EXPECT_EQ(call(connection, "ident").text, "4");
}

TEST(MCPServerConnection, RepliesInAnotherOrderAndInOneReadReachTheirOwnCallers) {
    const auto connection = ready();
    ASSERT_TRUE(connection);
    // The server holds "lent" until "rapide" comes, then writes both replies at once, the
    // later request's first.
    auto slow = connection->call("lent", {});
    // This request has to go out before anything waits on the first one: the server would
    // otherwise hold "lent" until its time-out.
    auto fast = connection->call("rapide", {});
    // Waiting on the later request first shows that replies are matched by id and not by order of
    // arrival.
    EXPECT_EQ(QCoro::waitFor(std::move(fast)), (MCPCallResult{true, "rapide"}));
    EXPECT_EQ(QCoro::waitFor(std::move(slow)), (MCPCallResult{true, "lent"}));
}

TEST(MCPServerConnection, ALongReplyInManyReadsArrivesAndAnOverlongOneDropsTheServer) {
    MCPServerConnection::Options capped = usual;
    // The cap is 524,288 bytes. The first reply carries 409,600 letters and fits with its JSON
    // wrapping; the second carries 614,400 and cannot.
    capped.maxLineBytes = 512 * 1024;
    auto connection = QCoro::waitFor(MCPServerConnection::launch(
        "farceur", McpTest::python(), McpTest::fixtureArgs("normal"), capped));
    ASSERT_TRUE(connection);
    ASSERT_TRUE(QCoro::waitFor(connection->handshake()));
    // The pipe hands a reply this long over in several reads.
    const QString near(400 * 1024, u'x');
    EXPECT_EQ(call(connection, "echo", {{"t", near}}),
              (MCPCallResult{true, "{\"t\":\"" + near + "\"}"}));
    // The text is the same as for a time-out, so the isAlive() check below is what shows that the
    // server was dropped.
    EXPECT_EQ(call(connection, "echo", {{"t", QString(600 * 1024, u'y')}}),
              (MCPCallResult{false, "Le serveur MCP « farceur » ne repond pas."}));
    EXPECT_FALSE(connection->isAlive());
}

// Keeps the default time-out on purpose, so this case takes about twenty seconds. The lower bound
// leaves half a second of slack for timer precision.
TEST(MCPServerConnection, ASilentCallEndsAfterTwentySeconds) {
    const auto connection = ready();
    ASSERT_TRUE(connection);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(call(connection, "muet"),
              (MCPCallResult{false, "Le serveur MCP « farceur » ne repond pas."}));
    EXPECT_GE(clock.elapsed(), 19'500);
    // The server still answers what comes next.
    EXPECT_EQ(call(connection, "additionner", {{"a", 2}, {"b", 3}}), (MCPCallResult{true, "5"}));
}

TEST(MCPServerConnection, AKilledServerAnswersAtOnce) {
    const auto connection = ready();
    ASSERT_TRUE(connection);
    const qint64 pid = connection->processId();
    // Guards the kill below: on POSIX, pid 0 would signal the test's own process group and -1
    // every process it may signal.
    ASSERT_GT(pid, 0);
    QElapsedTimer clock;
    clock.start();
    // The call is started but not awaited, so it is still pending when the process dies.
    auto waiting = connection->call("muet", {});
    ::kill(pid_t(pid), SIGKILL);
    EXPECT_EQ(QCoro::waitFor(std::move(waiting)),
              (MCPCallResult{false, "Le serveur MCP « farceur » ne repond pas."}));
    // Well before the 20-second time-out, and so is every later call.
    EXPECT_LT(clock.elapsed(), 15'000);
    EXPECT_FALSE(connection->isAlive());
    // Timed afresh, so that the call made on a dead server is held to the bound by itself.
    clock.restart();
    EXPECT_EQ(call(connection, "echo"),
              (MCPCallResult{false, "Le serveur MCP « farceur » ne repond pas."}));
    EXPECT_LT(clock.elapsed(), 15'000);
}

// Here the program ends by itself while handling the request, with no signal from the test; the
// caller sees the same failure.
TEST(MCPServerConnection, AServerThatExitsMidCallAnswersAtOnce) {
    const auto connection = ready();
    ASSERT_TRUE(connection);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(call(connection, "mourir"),
              (MCPCallResult{false, "Le serveur MCP « farceur » ne repond pas."}));
    EXPECT_LT(clock.elapsed(), 15'000);
    EXPECT_FALSE(connection->isAlive());
}

// A line that never ends would take all memory: past the cap the server is stopped, and the
// call ends before its time-out.
TEST(MCPServerConnection, ALineWithoutAnEndPastTheCapStopsTheServer) {
    MCPServerConnection::Options options;
    // 1 << 20 is 1,048,576 bytes. The tool's output has to pass this before the default time-out,
    // or the elapsed check below fails.
    options.maxLineBytes = 1 << 20;
    const auto connection = QCoro::waitFor(
        MCPServerConnection::launch("farceur", McpTest::python(), McpTest::fixtureArgs(), options));
    ASSERT_TRUE(connection && QCoro::waitFor(connection->handshake()));
    const qint64 pid = connection->processId();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(call(connection, "sansfin"),
              (MCPCallResult{false, "Le serveur MCP « farceur » ne repond pas."}));
    EXPECT_LT(clock.elapsed(), 15'000);
    EXPECT_FALSE(connection->isAlive());
    // Polled, because the process may take a moment to disappear after the connection reports it
    // dead.
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(pid); }));
}

TEST(MCPServerConnection, ProgramsAreTakenAsPathsNeverLookedUp) {
    // A bare name is looked for in the current folder only, never on PATH.
    EXPECT_FALSE(
        QCoro::waitFor(MCPServerConnection::launch("p", "python3", {"-c", "pass"}, usual)));
    EXPECT_FALSE(
        QCoro::waitFor(MCPServerConnection::launch("p", "/nonexistent/server", {}, usual)));
    // The line feed must make the start fail; stripping it would turn this into the path of a real
    // interpreter.
    EXPECT_FALSE(QCoro::waitFor(MCPServerConnection::launch("p", "/usr/bin/\npython3", {}, usual)));

    // The current folder belongs to the whole process. It is put back before the first ASSERT that
    // could leave the test, so later cases are not affected.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QFileInfo(McpTest::fixture()).path());
    // The fixture is itself the program here, named by its bare file name, so it must be
    // executable and is found through the current folder.
    auto relative = QCoro::waitFor(MCPServerConnection::launch(
        "p", QFileInfo(McpTest::fixture()).fileName(), {"normal"}, usual));
    QDir::setCurrent(previous);
    ASSERT_TRUE(relative);
    EXPECT_TRUE(QCoro::waitFor(relative->handshake()));
}

TEST(MCPServerConnection, ShutdownClosesInputAndEndsTheProgram) {
    const auto connection = ready();
    ASSERT_TRUE(connection);
    const qint64 pid = connection->processId();
    connection->shutdown();
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(pid); }));
    EXPECT_FALSE(connection->isAlive());
    EXPECT_EQ(call(connection, "echo"),
              (MCPCallResult{false, "Le serveur MCP « farceur » ne repond pas."}));
}

// Measures from shutdown() to the disappearance of the process. An end sooner than 1.5 seconds
// would mean the server was not given its grace period.
TEST(MCPServerConnection, AStubbornServerIsKilledAfterTheGrace) {
    const auto connection = ready(QStringLiteral("tetu"));
    ASSERT_TRUE(connection);
    const qint64 pid = connection->processId();
    QElapsedTimer clock;
    clock.start();
    connection->shutdown();
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(pid); }));
    // It ignored both the end of its input and the termination request.
    EXPECT_GE(clock.elapsed(), 1'500);
}

TEST(MCPServerConnection, TheLastMomentsWaitForStubbornServers) {
    auto connection = ready(QStringLiteral("tetu"));
    ASSERT_TRUE(connection);
    const qint64 pid = connection->processId();
    connection->shutdown();
    // Released while the server is still stopping, so finishStopping() has to know of it without
    // any connection object.
    connection.reset();
    MCPServerConnection::finishStopping(500ms);
    // Checked once without polling: the process must already be gone when finishStopping()
    // returns.
    EXPECT_TRUE(TestWait::processGone(pid));
}

TEST(MCPServerConnection, ADroppedConnectionStopsItsProgram) {
    auto connection = ready();
    ASSERT_TRUE(connection);
    const qint64 pid = connection->processId();
    // No shutdown() beforehand: releasing the last shared pointer must be enough to end the
    // program.
    connection.reset();
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(pid); }));
}

// Run by the next case in a process of its own: starts a server, prints its process id, and
// waits to be killed.
TEST(MCPServerConnection, ChildThatStartsAServer) {
    // In an ordinary run the variable is unset and the case is skipped; otherwise it would block
    // for minutes.
    if (qEnvironmentVariable("KORVU_MCP_CHILD") != "1") GTEST_SKIP() << "helper of the next case";
    // A server that ignores the end of its input and termination requests.
    const auto connection = ready(QStringLiteral("tetu"));
    ASSERT_TRUE(connection);
    std::printf("%lld\n", static_cast<long long>(connection->processId()));
    // Standard output is block-buffered on a pipe, and a killed process never flushes it, so the
    // id would not reach the parent without this.
    std::fflush(stdout);
    // Holds the connection open until the kill; the five minutes bound the wait if no kill comes.
    TestWait::until([] { return false; }, std::chrono::minutes(5));
}

// Runs this same test binary as a child, restricted to the case above, so there is an application
// to kill other than the test itself.
TEST(MCPServerConnection, ServersDieWithTheApplication) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KORVU_MCP_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=MCPServerConnection.ChildThatStartsAServer"});
    qint64 server = 0;
    // The child also prints googletest's own lines. Those fail to convert and set server back to
    // 0, so the loop goes on to the line that is a bare number. If the output ends without one,
    // the assertion below fails.
    while (const auto line = TestWait::firstLine(child)) {
        bool number = false;
        server = line->toLongLong(&number);
        if (number && server > 0) break;
    }
    ASSERT_GT(server, 0);
    // Shows that the server was running before the kill; without it, the final check could pass
    // for a server that had ended earlier.
    ASSERT_FALSE(TestWait::processGone(server));
    // Killed: no chance to stop anything itself.
    child.kill();
    child.waitForFinished();
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(server); }));
}
