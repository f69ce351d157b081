/*
 * Checks how OllamaServerState merges model names, relaunches a local server and publishes what it
 * finds. A relaunch calls the launch function once, then pauses and checks in turn until the
 * server answers or the checks run out, and ends with a refresh. Launch and pause are passed in,
 * so most tests count the calls without waiting and act at a chosen check. One test uses the real
 * launcher with a shell script as the server program. PATH, OLLAMA_HOST, QSettings and the
 * keychain are inputs that live outside the objects under test.
 */
#include "models/OllamaServerState.h"

#include "fixtures/TestCertificate.h"
#include "models/ModelTestSupport.h"
#include "models/OllamaLauncher.h"
#include "store/KeychainStore.h"
#include "support/LoopbackPorts.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QCoroAbstractSocket>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>

namespace {

using namespace std::chrono_literals;

// Names of the models offered to the user

struct MergeCase {
    const char* name;
    QStringList local;
    QStringList cloud;
    QStringList expected;
};

void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

class MergedModelsTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergedModelsTest, AreOneSortedListWithoutDuplicates) {
    EXPECT_EQ(OllamaServerState::mergedModels(GetParam().local, GetParam().cloud),
              GetParam().expected);
}

// A name found in both lists appears once. Names are compared by character code and not by
// language rules, so "Qwen" comes before "gemma".
INSTANTIATE_TEST_SUITE_P(
    Cases, MergedModelsTest,
    ::testing::Values(
        MergeCase{"LocalAndCloudShareAName", {"b", "a"}, {"a", "c:cloud"}, {"a", "b", "c:cloud"}},
        MergeCase{"NoLocalModel", {}, {"z:cloud", "glm:cloud"}, {"glm:cloud", "z:cloud"}},
        MergeCase{"NothingAtAll", {}, {}, {}},
        MergeCase{"PlainComparisonPutsCapitalsFirst", {"gemma", "Qwen"}, {}, {"Qwen", "gemma"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the server is looked for

TEST(OllamaLauncherTest, SearchPathFollowsTheInheritedOne) {
    // The inherited folders come first, so a program found there wins over the usual places.
    // Repeated folders are not removed: /usr/bin appears twice.
    EXPECT_EQ(OllamaLauncher::searchPath(QString("/usr/bin")),
              "/usr/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
    EXPECT_EQ(OllamaLauncher::searchPath(std::nullopt),
              "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
}

TEST(OllamaLauncherTest, ServerProgramIsAnExecutableInAnAbsoluteFolder) {
    QTemporaryDir first, second;
    writeFile(first.filePath("ollama"), "not executable");
    writeFile(second.filePath("ollama"), "#!/bin/sh\n");
    // The owner's execute permission is what sets this file apart from the one in `first`, which
    // has to be passed over.
    QFile(second.filePath("ollama")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    // The working folder now holds a program that could be run, so accepting "." or an empty entry
    // would return it and fail the next check.
    QDir::setCurrent(second.path());

    // A relative entry or an empty one would run whatever the working folder holds.
    EXPECT_EQ(OllamaLauncher::serverProgram(":.::" + first.path()), QString());
    // The folders are tried in order: the first has a file that cannot be executed, so the search
    // goes on to the second.
    EXPECT_EQ(OllamaLauncher::serverProgram(first.path() + ":" + second.path()),
              second.filePath("ollama"));
}

// Relaunch and refresh

/// A local model server address where nothing listens yet, and a client for it.
class RelaunchTest : public ::testing::Test {
protected:
    // The variable must be set before the client is made, because localBaseURL() reads it to find
    // the port.
    void SetUp() override {
        port = LoopbackPorts::unused();
        qputenv("OLLAMA_HOST", QByteArray("127.0.0.1:") + QByteArray::number(port));
        client = std::make_unique<OllamaClient>(OllamaClient::localBaseURL());
    }
    void TearDown() override { qunsetenv("OLLAMA_HOST"); }

    // A pause that counts the checks and runs `before` ahead of each one.
    OllamaServerState::Pause countingPause(std::function<void(int)> before = {}) {
        // Nothing is awaited here, so the checks follow each other at once. `before` is copied
        // into the closure, which may outlive the call that made it.
        return [this, before](int check) -> QCoro::Task<> {
            pauses.append(check);
            if (before) before(check);
            co_return;
        };
    }

    quint16 port = 0;
    std::unique_ptr<OllamaClient> client;
    // The numbers of the checks in the order they were announced, starting at 1.
    QList<int> pauses;
    int launches = 0;
};

TEST_F(RelaunchTest, ServerThatNeverAnswersIsCheckedTwelveTimes) {
    bool launchingDuringChecks = true;
    // The pause refers to `state` while it is still being constructed, but reads it only once
    // relaunch() runs.
    OllamaServerState state(
        *client, [this] { ++launches; }, countingPause([&](int) {
            // A single false sticks, so the flag stays true only if every pause saw the launching
            // state.
            launchingDuringChecks = launchingDuringChecks && state.ollamaLaunching();
        }));

    QCoro::waitFor(state.relaunch());

    EXPECT_EQ(launches, 1);
    EXPECT_EQ(pauses, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(launchingDuringChecks);
    EXPECT_FALSE(state.ollamaLaunching());
    EXPECT_FALSE(state.ollamaOnline());
    EXPECT_TRUE(state.availableModels().isEmpty());
}

TEST_F(RelaunchTest, ServerComingUpDuringTheThirdWaitEndsAfterTheThirdCheck) {
    StandinServer server;
    ModelStandin models(server);
    models.addModel("gemma4:12b");
    OllamaServerState state(
        *client, [this] { ++launches; }, countingPause([&](int check) {
            // Opening the port inside the third pause makes the first two checks fail and the
            // third succeed. A failed ASSERT here leaves only the lambda, not the test.
            if (check == 3) ASSERT_TRUE(server.listen(port));
        }));

    QCoro::waitFor(state.relaunch());

    EXPECT_EQ(pauses, QList<int>({1, 2, 3}));
    // The third check, then the one refresh that follows it.
    EXPECT_EQ(server.requests("/api/tags").size(), 2);
    EXPECT_TRUE(state.ollamaOnline());
    EXPECT_EQ(state.availableModels(), QStringList({"gemma4:12b"}));
    EXPECT_FALSE(state.ollamaLaunching());
}

TEST_F(RelaunchTest, SecondRequestDuringARelaunchIsIgnored) {
    OllamaServerState state(
        *client, [this] { ++launches; }, countingPause([&](int check) {
            if (check == 1) {
                state.relaunchOllama(); // two quick clicks on the offline badge
                state.relaunchOllama();
            }
        }));

    QCoro::waitFor(state.relaunch());

    EXPECT_EQ(launches, 1);
    // The two clicks were dropped and not queued: they added neither a launch nor a check.
    EXPECT_EQ(pauses.size(), OllamaServerState::maxChecks);
    // Once the first has ended, a new click starts a new relaunch.
    QCoro::waitFor(state.relaunch());
    // The pause clicks twice during this second relaunch as well, and the count still rises by one
    // only.
    EXPECT_EQ(launches, 2);
}

// The acceptance: a stand-in `ollama` first on PATH brings the stand-in model server up.
TEST_F(RelaunchTest, LauncherBringsTheOfflineServerOnlineWithinTwelveChecks) {
    QTemporaryDir bin;
    writeFile(bin.filePath("script.json"),
              R"({"models": [{"name": "gemma4:12b"}, {"name": "qwen3:8b"}]})");
    writeFile(bin.filePath("ollama"),
              QString("#!/bin/sh\n"
                      "[ \"$1\" = serve ] && [ $# -eq 1 ] || exit 2\n"
                      "echo $$ > '%1/serve.pid'\n"
                      "printf %s \"$PATH\" > '%1/serve.path'\n"
                      "exec '%2' model --port \"${OLLAMA_HOST##*:}\" --script '%1/script.json'\n")
                  .arg(bin.path(), KORVU_STANDIN_PATH)
                  .toUtf8());
    // Without the execute permission the launcher would pass over the script.
    QFile(bin.filePath("ollama"))
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The temporary folder goes first so that the script wins over an installed program; the rest
    // of PATH is kept behind it.
    const QByteArray inheritedPath = bin.path().toUtf8() + ":" + qgetenv("PATH");
    qputenv("PATH", inheritedPath);

    // Each pause lasts until the port accepts connections, or a minute at most.
    const quint16 serverPort = port;
    OllamaServerState state(*client, OllamaServerState::defaultLaunch(),
                            [&](int check) -> QCoro::Task<> {
                                pauses.append(check);
                                const QDeadlineTimer limit(TestWait::readyLimit);
                                while (!limit.hasExpired()) {
                                    QTcpSocket probe;
                                    probe.connectToHost(QHostAddress::LocalHost, serverPort);
                                    if (co_await qCoro(probe).waitForConnected(1000)) co_return;
                                    // A refused connection returns at once, and without this wait
                                    // the loop would spin until the server is up.
                                    co_await QCoro::sleepFor(50ms);
                                }
                            });

    QCoro::waitFor(state.relaunch());

    // The exact number depends on how fast the process starts, so only the limits are checked.
    EXPECT_GE(pauses.size(), 1);
    EXPECT_LE(pauses.size(), OllamaServerState::maxChecks);
    EXPECT_TRUE(state.ollamaOnline());
    EXPECT_EQ(state.availableModels(), QStringList({"gemma4:12b", "qwen3:8b"}));
    // The server receives the extended search path, not just the inherited PATH.
    EXPECT_EQ(contentOf(bin.filePath("serve.path")),
              inheritedPath + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");

    // The server is not a child of ours: stop it by its process id.
    const qint64 pid = contentOf(bin.filePath("serve.pid")).trimmed().toLongLong();
    // kill() with 0 or a negative number would signal a whole group of processes, so an unreadable
    // id must stop the test here.
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // kill() only sends the signal; the end of the process has to be awaited.
    EXPECT_TRUE(TestWait::until([pid] { return TestWait::processGone(pid); }));
}

TEST_F(RelaunchTest, LaunchWithoutAnyServerProgramDoesNothing) {
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toUtf8());
    // Only the usual folders remain, and none of them has `ollama` here.
    ASSERT_EQ(OllamaLauncher::serverProgram(OllamaLauncher::searchPath(empty.path())), QString());
    // Called directly first, then once more through defaultLaunch() in the relaunch: with no
    // program to start, both calls simply return and the checks run to their limit.
    OllamaLauncher::launch();
    OllamaServerState state(*client, OllamaServerState::defaultLaunch(), countingPause());
    QCoro::waitFor(state.relaunch());
    EXPECT_FALSE(state.ollamaOnline());
    EXPECT_EQ(pauses.size(), OllamaServerState::maxChecks);
}

// The refresh publishes the local models and the cloud catalogue together.
class RefreshTest : public LocalModelServerTest {
protected:
    // The certificate must be trusted before the client makes a TLS connection to the account
    // server. The setting comes last because the address is known only once that server listens.
    void SetUp() override {
        ASSERT_TRUE(TestCertificate::shared().isValid());
        TestCertificate::trustInProcess();
        LocalModelServerTest::SetUp();
        ASSERT_TRUE(account.listenTls(TestCertificate::shared()));
        QSettings().setValue("korvuServerURL", account.baseUrl().toString());
    }
    void TearDown() override {
        // The keychain item and the setting are stored outside the test and would be found by the
        // next one.
        KeychainStore::deleteItem("com.korvu.account");
        QSettings().remove("korvuServerURL");
        LocalModelServerTest::TearDown();
    }

    StandinServer account;
};

TEST_F(RefreshTest, PublishesLocalAndCloudModelsTogether) {
    // The value comes first and the service name second; TearDown deletes the item by that same
    // service name.
    ASSERT_TRUE(KeychainStore::set("jeton-de-session", "com.korvu.account"));
    models.addModel("b");
    models.addModel("a");
    account.route("GET", "/api/cloud/models",
                  StandinResponse::json(200, {{"models", QJsonArray{"a", "c"}}}));
    OllamaServerState state(*client, [] {});
    int onlineChanges = 0;
    QObject::connect(&state, &OllamaServerState::ollamaOnlineChanged, [&] { ++onlineChanges; });

    QCoro::waitFor(state.refresh());

    EXPECT_TRUE(state.ollamaOnline());
    EXPECT_EQ(onlineChanges, 1);
    // The catalogue sends plain names and the suffix is added on arrival. The local "a" and the
    // cloud "a" therefore become two entries, "a" and "a:cloud", and are not merged.
    EXPECT_EQ(state.availableModels(), QStringList({"a", "a:cloud", "b", "c:cloud"}));
}

TEST_F(RefreshTest, OfflineServerLeavesTheCloudModelsAlone) {
    ASSERT_TRUE(KeychainStore::set("jeton-de-session", "com.korvu.account"));
    account.route("GET", "/api/cloud/models",
                  StandinResponse::json(200, {{"models", QJsonArray{"glm-5.3"}}}));
    // Only the local server goes away. The account server still answers, so its models must be
    // published even though the state is offline.
    server.close();
    OllamaServerState state(*client, [] {});

    QCoro::waitFor(state.refresh());

    EXPECT_FALSE(state.ollamaOnline());
    EXPECT_EQ(state.availableModels(), QStringList({"glm-5.3:cloud"}));
}

} // namespace
