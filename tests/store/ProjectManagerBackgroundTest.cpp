#include "store/ProjectManager.h"
#include "support/LoopbackPorts.h"
#include "support/QtPrinters.h"
#include "support/Waiting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

bool accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

class BackgroundTest : public testing::Test {
protected:
    void SetUp() override {
        project = pm.createProject("Serveur", "")->id;
        QDir().mkpath(ProjectManager::rootDir() + "/" + project + "/workspace");
    }
    void TearDown() override { pm.stopAllBackground(); }

    ProjectManager::BackgroundStart start(const QString& command, const QString& id = {}) {
        return QCoro::waitFor(pm.startBackground(id.isEmpty() ? project : id, command));
    }

    ProjectManager& pm = ProjectManager::shared();
    QString project;
};

TEST_F(BackgroundTest, WebServerAnnouncesItsAddressAndStopsWithItsChildren) {
    const quint16 port = LoopbackPorts::unused();
    const QString address = QString("http://127.0.0.1:%1/").arg(port);
    // The server runs as a child of the shell and ignores the termination request: only a
    // stop of the whole group, with its kill after the grace, frees the port.
    const auto started = start(
        QString("trap '' TERM; python3 -m http.server %1 --bind 127.0.0.1; echo ended").arg(port));
    EXPECT_TRUE(started.running);
    // The start waits about 4 s for the announcement: enough on an idle machine, while a loaded
    // one may announce later. Either way the answer agrees with its log.
    if (started.url) EXPECT_EQ(started.url, address);
    EXPECT_EQ(started.url.has_value(), started.log.contains(address)) << started.log.toStdString();

    const auto background = pm.backgroundProcess(project);
    ASSERT_TRUE(background);
    ASSERT_TRUE(TestWait::until([&] { return background->announcedURL() == address; }));
    ASSERT_TRUE(TestWait::until([&] { return accepts(port); }));

    pm.stopBackground(project);
    EXPECT_FALSE(pm.backgroundProcess(project));
    EXPECT_TRUE(TestWait::until([&] { return !accepts(port); }));
}

TEST_F(BackgroundTest, ServerOutputKeepsArrivingAfterTheStart) {
    const quint16 port = LoopbackPorts::unused();
    start(QString("python3 -m http.server %1 --bind 127.0.0.1").arg(port));
    ASSERT_TRUE(TestWait::until([&] { return accepts(port); }));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write("GET /missing.html HTTP/1.0\r\n\r\n");
    client.waitForBytesWritten(1000);
    const auto background = pm.backgroundProcess(project);
    ASSERT_TRUE(background);
    EXPECT_TRUE(
        TestWait::until([&] { return background->log().join('\n').contains("missing.html"); }));
}

TEST_F(BackgroundTest, CommandThatExitsAtOnceReturnsAfterTheFirstPause) {
    // The start pauses 400 ms at a time for up to ten pauses. Once the command has ended it must
    // return at the end of the pause under way, not run out the others. The command marks its
    // end with a file; from then on a 400 ms tick of the test's own counts the pauses. Timers
    // fire in the order they are due however loaded the machine is, so the count does not
    // depend on its speed: one pause, or two when the end is noticed just after a pause, against
    // up to nine when the start waits its full time.
    const QString ended = ProjectManager::rootDir() + "/" + project + "/workspace/fini";
    QTimer watch;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    int pausesAfterTheEnd = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&] { ++pausesAfterTheEnd; });
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!QFileInfo::exists(ended)) return;
        watch.stop();
        ticks.start(400);
    });
    watch.start(5);
    const auto started = start("echo bonjour; echo erreur >&2; : > fini; exit 2");
    const bool endWasSeen = watch.isActive() == false;
    ticks.stop();
    watch.stop();
    EXPECT_TRUE(endWasSeen);
    EXPECT_LE(pausesAfterTheEnd, 3);
    EXPECT_FALSE(started.running);
    EXPECT_EQ(started.log, "bonjour\nerreur");
    EXPECT_FALSE(started.url);
    // A finished command stays registered until the first lookup.
    EXPECT_FALSE(pm.backgroundProcess(project));
    EXPECT_FALSE(pm.backgroundProcess(project));
}

TEST_F(BackgroundTest, SecondStartReplacesTheFirst) {
    const QString other = pm.createProject("Autre", "")->id;
    QDir().mkpath(ProjectManager::rootDir() + "/" + other + "/workspace");
    start("echo port 4100; sleep 30");
    start("echo port 4200; sleep 30", other);
    const auto first = pm.backgroundProcess(project);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->announcedURL(), "http://localhost:4100");

    const auto replaced = start("echo port 4300; sleep 30");
    EXPECT_EQ(replaced.url, "http://localhost:4300");
    EXPECT_FALSE(first->isRunning());
    EXPECT_EQ(pm.backgroundProcess(project)->command, "echo port 4300; sleep 30");
    // The other project's command is untouched.
    ASSERT_TRUE(pm.backgroundProcess(other));
    EXPECT_EQ(pm.backgroundProcess(other)->announcedURL(), "http://localhost:4200");
}

TEST_F(BackgroundTest, SilentCommandRunsOnWithoutAddress) {
    QElapsedTimer clock;
    clock.start();
    const auto started = start("sleep 30");
    EXPECT_GE(clock.elapsed(), 3500);
    EXPECT_TRUE(started.running);
    EXPECT_FALSE(started.url);
    EXPECT_TRUE(started.log.isEmpty());
}

TEST_F(BackgroundTest, CharacterSplitBetweenReadsIsKept) {
    // The command prints the first bytes of "é", then waits until the test, having read them,
    // lets it go on: the character is always cut between two reads.
    const QString go = ProjectManager::rootDir() + "/" + project + "/workspace/suite";
    std::shared_ptr<BackgroundProcess> background;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!background) background = pm.backgroundProcess(project);
        // Whatever the first read made of its bytes: the check comes once all is read.
        if (!background || background->log().isEmpty()) return;
        watch.stop();
        QFile file(go);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    });
    watch.start(5);
    start("printf 'caf\\303'; while [ ! -e suite ]; do sleep 0.05; done; "
          "printf '\\251 ouvert\\n'; printf 'bad \\377 byte\\n'");
    ASSERT_TRUE(TestWait::until([&] { return background && !background->isRunning(); }));
    // Each read is split on its own, but the character cut between them is not lost.
    EXPECT_EQ(background->log().join('\n'), QString::fromUtf8("caf\né ouvert\nbad \uFFFD byte"));
}

TEST_F(BackgroundTest, LaunchFailureIsReportedAndNotRegistered) {
    QSettings().setValue("sandboxCommands", false);
    QDir(ProjectManager::rootDir() + "/" + project + "/workspace").removeRecursively();
    const auto started = start("echo never");
    EXPECT_TRUE(started.log.startsWith("Impossible de lancer : ")) << started.log.toStdString();
    EXPECT_FALSE(started.running);
    EXPECT_FALSE(pm.backgroundProcess(project));
}

TEST(BackgroundLogTest, KeepsTheLast400Lines) {
    BackgroundProcess background("x", new GroupProcess);
    for (int i = 1; i <= 450; ++i)
        background.append(QString("line %1\n").arg(i));
    ASSERT_EQ(background.log().size(), 400);
    EXPECT_EQ(background.log().first(), "line 51");
    EXPECT_EQ(background.log().last(), "line 450");
}

TEST(BackgroundLogTest, ChunkIsSplitOnItsOwnWithoutEmptyLines) {
    BackgroundProcess background("x", new GroupProcess);
    background.append("a\n\nb");
    background.append("c\n");
    EXPECT_EQ(background.log(), (QStringList{"a", "b", "c"}));
}

struct AddressCase {
    const char* name;
    QStringList lines;
    std::optional<QString> url;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressCases : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressCases, FindsTheLatestAnnouncement) {
    BackgroundProcess background("x", new GroupProcess);
    for (const QString& line : GetParam().lines)
        background.append(line);
    EXPECT_EQ(background.announcedURL(), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressCases,
    testing::Values(
        AddressCase{"FullAddress",
                    {"  ➜  Local:   http://localhost:5173/app?x=1"},
                    "http://localhost:5173/app?x=1"},
        AddressCase{"PortMention", {"Server listening on port 3000"}, "http://localhost:3000"},
        AddressCase{"PortWordInAnyCase", {"PORT 8080 ready"}, "http://localhost:8080"},
        AddressCase{"LongPortGivesFiveDigits", {"port 1234567"}, "http://localhost:12345"},
        AddressCase{"AddressWinsOverPortInOneLine",
                    {"port 1 https://x.test:8443/ port 9999"},
                    "https://x.test:8443/"},
        AddressCase{"LaterLineWins",
                    {"http://localhost:3000", "moved to port 4000"},
                    "http://localhost:4000"},
        AddressCase{"QuoteEndsTheAddress",
                    {"url=\"http://127.0.0.1:9000/a\" ok"},
                    "http://127.0.0.1:9000/a"},
        AddressCase{"SentencePunctuationIsNotPartOfIt",
                    {"Serving HTTP on 0.0.0.0 port 8000 (http://0.0.0.0:8000/) ..."},
                    "http://0.0.0.0:8000/"},
        AddressCase{"BalancedParenthesisStays", {"see http://w.test/a_(b)"}, "http://w.test/a_(b)"},
        AddressCase{"Nothing", {"compiling...", "done"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
