#include "backends/github/RituelGitHub.h"

#include "backends/github/GitHubStandin.h"
#include "backends/mcp/MCPRegistry.h"
#include "store/KeychainStore.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Has to match the service name the flow stores its token under. With another name the checks that
// no token was kept would pass without proving anything.
const QString tokenService = QStringLiteral("com.korvu.github");

// The flow with its seconds shortened to `second`, against the GitHub stand-in.
class RituelGitHubTest : public testing::Test {
protected:
    // Sets the identifier, the configuration path and the shortened second before a flow can
    // start. The /user route is only a default: a test replaces it by routing the same path again.
    void SetUp() override {
        QSettings().setValue("githubClientID", "Iv1.client");
        registry.setConfigOverride(QDir::home().filePath("mcp-test/mcp.json"));
        rituel.setSecond(second);
        github.server.route("GET", "/user", StandinResponse::json(200, {{"login", "octo"}}));
        QObject::connect(&github.server, &StandinServer::requestReceived, &github.server,
                         [this](const StandinRequest& request) {
                             // Only polls are logged. Both lists grow together, so one index
                             // describes the same poll in each.
                             if (request.path == "/login/oauth/access_token") {
                                 pollTimes.append(clock.elapsed());
                                 pollCodes.append(
                                     GitHubStandin::form(request).queryItemValue("device_code"));
                             }
                         });
        // Poll times count from here, not from connecter(), so tests compare differences between
        // them.
        clock.start();
    }

    // Waits for the servers to stop, so that no child process started through the registry
    // outlives the test.
    void TearDown() override { registry.stopAllAndWait(); }

    // With the default interval of 0 only the flow's extra second remains between polls, 50 ms
    // here.
    void codeReply(const QString& device, qint64 interval = 0) {
        github.server.enqueue("POST", "/login/device/code",
                              StandinResponse::json(200, GitHubStandin::code(device, interval)));
    }

    void polls(const QList<StandinResponse>& answers) {
        for (const StandinResponse& answer : answers)
            github.server.enqueue("POST", "/login/oauth/access_token", answer);
    }

    // Runs a flow to its end.
    void connectAndWait() {
        rituel.connecter();
        // A fatal failure in a helper only leaves the helper, so after a timeout the test still
        // goes on to its own checks.
        ASSERT_TRUE(TestWait::until([&] { return !rituel.isRunning(); }));
    }

    // SetUp hands this to the flow and the timing checks multiply it. A test that calls setSecond
    // itself does not change this copy.
    std::chrono::milliseconds second = 50ms;
    GitHubStandin github;
    // Declared before the flow, which keeps a pointer to it: members are destroyed in reverse
    // order, so the flow goes first. The list of opened pages precedes the flow for the same
    // reason.
    MCPRegistry registry;
    QList<QUrl> opened;
    // The page opener only records the address, so no browser starts and the tests can check what
    // would have opened.
    RituelGitHub rituel{&registry, [this](const QUrl& url) { opened.append(url); }};
    QElapsedTimer clock;
    QList<qint64> pollTimes;
    QStringList pollCodes;
};

const StandinResponse pending = GitHubStandin::pollError("authorization_pending");

} // namespace

TEST_F(RituelGitHubTest, ASignInStoresTheTokenAndBringsUpGitHubsServer) {
    // A local server is running before: the sign-in restarts every server.
    writeFile(
        QDir::home().filePath("mcp-test/mcp.json"),
        QJsonDocument(
            QJsonObject{
                {"serveurs",
                 QJsonObject{
                     {"calc",
                      QJsonObject{{"command", QStandardPaths::findExecutable("python3")},
                                  {"args", QJsonArray{QStringLiteral(KORVU_MCP_FIXTURE)}}}}}}})
            .toJson());
    // The tool answers with its server's process id, which later shows whether that process was
    // replaced. Text that is not a number converts to 0, which the next line catches.
    const qint64 before = QCoro::waitFor(registry.call("calc/pid", {})).text.toLongLong();
    ASSERT_GT(before, 0);

    codeReply("dev");
    // Four answers make four polls and so three waits, measured below.
    polls({pending, GitHubStandin::pollError("slow_down"), pending,
           StandinResponse::json(200, {{"access_token", "gho_x"}})});
    connectAndWait();

    EXPECT_EQ(rituel.message(),
              QStringLiteral(
                  "GitHub connecte — octo — les outils du serveur officiel sont dans l'agent."));
    EXPECT_EQ(rituel.login(), QStringLiteral("octo"));
    EXPECT_EQ(rituel.pendingCode(), std::nullopt);
    EXPECT_EQ(KeychainStore::get(tokenService), QStringLiteral("gho_x"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://github.exemple/login/device")});
    // The old process disappearing is the proof that the local server was restarted. It may take a
    // moment to exit, hence the wait.
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(before); }));

    // The first poll goes at once; each wait is the interval plus one second, five more after
    // each slow_down, and the increases add up.
    ASSERT_EQ(pollTimes.size(), 4);
    // With an interval of 0 and a 50 ms second, the first wait is at least 50 ms. After slow_down
    // it is (0 + 1 + 5) × 50 = 300 ms. The third wait follows a plain "pending" and is still 300
    // ms, so the increase is kept.
    EXPECT_GE(pollTimes[1] - pollTimes[0], 1 * second.count());
    EXPECT_GE(pollTimes[2] - pollTimes[1], 6 * second.count());
    EXPECT_GE(pollTimes[3] - pollTimes[2], 6 * second.count());

    // GitHub's endpoint got the new token, and its tools are the agent's now.
    for (const StandinRequest& request : github.server.requests("/mcp/"))
        EXPECT_EQ(request.header("Authorization"), "Bearer gho_x");
    // The whole text is compared, so the order counts, and a tool without a description keeps its
    // colon and trailing space.
    EXPECT_EQ(QCoro::waitFor(registry.catalogue()), "- calc/echo : Renvoie ses arguments\n"
                                                    "- calc/additionner : Additionne a et b\n"
                                                    "- calc/lent : Repond apres rapide\n"
                                                    "- calc/rapide : \n"
                                                    "- github/issues : ");
}

// The token and login are good and only the MCP endpoint refuses. The account stays linked and the
// token stays stored; just the message and the registry's failure reason tell of the refusal.
TEST_F(RituelGitHubTest, ARefusedGitHubServerStillLinksTheAccount) {
    github.mcpStatus = 401;
    codeReply("dev");
    polls({StandinResponse::json(200, {{"access_token", "gho_x"}})});
    connectAndWait();
    EXPECT_EQ(rituel.message(),
              QStringLiteral("Compte relie — octo, mais le serveur MCP officiel de GitHub n'a pas "
                             "repondu. Les reglages de l'app en affichent la raison ; les autres "
                             "fonctions GitHub restent disponibles."));
    EXPECT_EQ(KeychainStore::get(tokenService), QStringLiteral("gho_x"));
    EXPECT_TRUE(
        registry.failureReason("github")->startsWith("Acces refuse par GitHub (HTTP 401)."));
}

TEST_F(RituelGitHubTest, WithoutLoginTheTextLosesIt) {
    // Replaces the default answer from SetUp. The failed lookup does not fail the sign-in: the
    // name and its dash just drop out of the message.
    github.server.route("GET", "/user", StandinResponse::text(500, "oups"));
    codeReply("dev");
    polls({StandinResponse::json(200, {{"access_token", "gho_x"}})});
    connectAndWait();
    EXPECT_EQ(
        rituel.message(),
        QStringLiteral("GitHub connecte — les outils du serveur officiel sont dans l'agent."));
    EXPECT_EQ(rituel.login(), std::nullopt);
}

TEST_F(RituelGitHubTest, AnExpiredCodeEndsTheFlowWithoutToken) {
    codeReply("dev");
    polls({pending, GitHubStandin::pollError("expired_token")});
    connectAndWait();
    EXPECT_EQ(rituel.message(), QStringLiteral("Le code a expire — relance la connexion."));
    EXPECT_EQ(rituel.pendingCode(), std::nullopt);
    EXPECT_EQ(KeychainStore::get(tokenService), std::nullopt);
}

TEST_F(RituelGitHubTest, PassingIncidentsShowFromTheThird) {
    const StandinResponse odd = StandinResponse::text(200, "<html>portail</html>", "text/html");
    const QString oddText =
        "GitHub a repondu quelque chose d'inattendu (proxy ou portail captif ?).";
    codeReply("dev");
    // Two incidents, then the third of a new run: the count starts again after "pending".
    polls({odd, odd, pending, odd, odd, odd, pending});
    // Takes over after the seven queued answers, so the flow keeps polling instead of running out
    // of replies.
    github.server.route("POST", "/login/oauth/access_token", pending);
    rituel.connecter();
    ASSERT_TRUE(TestWait::until([&] { return pollTimes.size() >= 5; }));
    // Polls 1 and 2 count two incidents, poll 3 resets the count, and polls 4 and 5 bring it back
    // to two, one short of showing the text.
    EXPECT_EQ(rituel.message(), std::nullopt);
    ASSERT_TRUE(TestWait::until([&] { return pollTimes.size() >= 6; }));
    // A poll is logged when its request arrives, before the flow has read the answer, so the text
    // may come slightly after the sixth entry.
    EXPECT_TRUE(TestWait::until([&] { return rituel.message() == oddText; }));
    // Polling goes on, the code still shown, and a later "pending" leaves the text.
    ASSERT_TRUE(TestWait::until([&] { return pollTimes.size() >= 8; }));
    // The eighth poll is sent only after the seventh answer, a "pending", has been handled, so
    // this reads the state after it.
    EXPECT_EQ(rituel.message(), oddText);
    EXPECT_TRUE(rituel.pendingCode().has_value());
    EXPECT_TRUE(rituel.isRunning());
}

TEST_F(RituelGitHubTest, TheDeadlineEndsTheFlow) {
    // Shortens the 600-second limit to 600 × 5 ms = 3 s of real time; the fixture's 50 ms would
    // make it 30 s.
    rituel.setSecond(5ms);
    codeReply("dev");
    github.server.route("POST", "/login/oauth/access_token", pending);
    connectAndWait();
    EXPECT_EQ(rituel.message(), QStringLiteral("Delai depasse — relance la connexion."));
    EXPECT_EQ(rituel.pendingCode(), std::nullopt);
    // 600 of its seconds, not one poll more than the waits allow.
    EXPECT_GE(clock.elapsed(), 600 * 5);
}

TEST_F(RituelGitHubTest, AFailedRequestShowsItsText) {
    QSettings().remove("githubClientID");
    connectAndWait();
    EXPECT_TRUE(
        rituel.message()->startsWith("L'application OAuth GitHub de Korvu n'est pas configuree."));
    // The flow fails before it has a code, so there is no page to open.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(RituelGitHubTest, ANewFlowStopsTheOneWaiting) {
    codeReply("premier");
    codeReply("second");
    github.server.route("POST", "/login/oauth/access_token", pending);
    rituel.connecter();
    // Makes sure the first flow has its code and is polling before it is replaced.
    ASSERT_TRUE(TestWait::until([&] { return pollCodes.contains("premier"); }));
    rituel.connecter();
    ASSERT_TRUE(TestWait::until([&] { return pollCodes.contains("second"); }));
    EXPECT_EQ(rituel.pendingCode()->deviceCode, "second");

    // The first flow polls no more; the second signs in.
    const qsizetype firstPolls = pollCodes.count("premier");
    github.server.route("POST", "/login/oauth/access_token",
                        StandinResponse::json(200, {{"access_token", "gho_y"}}));
    ASSERT_TRUE(TestWait::until([&] { return !rituel.isRunning(); }));
    // One more poll is allowed, for a request that was already on its way when the count was
    // taken.
    EXPECT_LE(pollCodes.count("premier"), firstPolls + 1);
    EXPECT_EQ(KeychainStore::get(tokenService), QStringLiteral("gho_y"));
    EXPECT_EQ(rituel.message(),
              QStringLiteral(
                  "GitHub connecte — octo — les outils du serveur officiel sont dans l'agent."));
}

// The first flow is replaced at once, before it has polled. Codes are handed out in the order of
// the requests, so the second flow gets "2" only if the first one's request still took "1".
TEST_F(RituelGitHubTest, AThirdFlowStillStopsTheSecond) {
    codeReply("1");
    codeReply("2");
    codeReply("3");
    github.server.route("POST", "/login/oauth/access_token", pending);
    rituel.connecter();
    rituel.connecter();
    ASSERT_TRUE(TestWait::until([&] { return pollCodes.contains("2"); }));
    rituel.connecter();
    ASSERT_TRUE(TestWait::until([&] { return pollCodes.contains("3"); }));
    const qsizetype secondPolls = pollCodes.count("2");
    // Three polls of the third flow leave the second one time to poll again, if it were still
    // running.
    ASSERT_TRUE(TestWait::until([&] { return pollCodes.count("3") >= 3; }));
    EXPECT_LE(pollCodes.count("2"), secondPolls + 1);
    EXPECT_EQ(rituel.pendingCode()->deviceCode, "3");
}

TEST_F(RituelGitHubTest, ARefusedSecretStoreStillRestartsTheServers) {
    writeFile(
        QDir::home().filePath("mcp-test/mcp.json"),
        QJsonDocument(
            QJsonObject{
                {"serveurs",
                 QJsonObject{
                     {"calc",
                      QJsonObject{{"command", QStandardPaths::findExecutable("python3")},
                                  {"args", QJsonArray{QStringLiteral(KORVU_MCP_FIXTURE)}}}}}}})
            .toJson());
    const qint64 before = QCoro::waitFor(registry.call("calc/pid", {})).text.toLongLong();
    ASSERT_GT(before, 0);
    // Without a session bus the Secret Service cannot be reached.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    codeReply("dev");
    polls({StandinResponse::json(200, {{"access_token", "gho_x"}})});
    connectAndWait();
    // The token was granted but could not be kept, so the flow ends with this explanation instead
    // of a success.
    EXPECT_EQ(rituel.message(),
              QStringLiteral("GitHub a valide la connexion, mais le trousseau du systeme a refuse "
                             "d'enregistrer le jeton. Deverrouille le trousseau de ta session et "
                             "relance Korvu, puis reconnecte-toi."));
    EXPECT_EQ(rituel.pendingCode(), std::nullopt);
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(before); }));
    // With no token stored, the restart brings back the local servers but does not contact
    // GitHub's endpoint.
    EXPECT_TRUE(github.server.requests("/mcp/").isEmpty());
}
