#include "platform/Sandbox.h"

#include "core/AppPaths.h"
#include "core/CancellationToken.h"
#include "platform/GroupProcess.h"
#include "platform/ProcessRunner.h"
#include "platform/SandboxHost.h"
#include "platform/SandboxHosts.h"
#include "support/LoopbackPorts.h"
#include "support/NoNamespaces.h"
#include "support/SandboxRuns.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Only against a command that hangs: on a loaded machine two Python starts alone took over 6 s.
constexpr std::chrono::milliseconds commandLimit = 60s;

// A command of the workspace's sandbox, through its host as the agent's commands run.
ProcessOutcome runSandboxed(const QString& line, const QString& workspace,
                            std::chrono::milliseconds timeout = commandLimit,
                            QPointer<CancellationToken> cancellation = {}) {
    ProcessRequest request;
    request.workingDirectory = workspace;
    request.timeout = timeout;
    request.cancellation = cancellation;
    const auto outcome = QCoro::waitFor(SandboxHosts::runShell(line, workspace, {}, request));
    EXPECT_TRUE(outcome) << "the sandbox host did not start";
    return outcome.value_or(ProcessOutcome{});
}

ProcessOutcome runInvocation(const Sandbox::Invocation& invocation, const QString& workspace,
                             std::chrono::milliseconds timeout = commandLimit) {
    ProcessRequest request;
    request.program = invocation.exe;
    request.arguments = invocation.args;
    request.confined = invocation.confined;
    request.workingDirectory = workspace;
    request.timeout = timeout;
    return QCoro::waitFor(ProcessRunner::run(request));
}

QString shellQuoted(QString text) {
    return "'" + text.replace("'", "'\\''") + "'";
}

class SandboxTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandboxRuns());
        workspace = QDir::homePath() + "/Documents/projet \"cite\"/workspace";
        ASSERT_TRUE(QDir().mkpath(workspace));
        QDir().mkpath(QDir::homePath() + "/.cache");
        QDir().mkpath(QDir::homePath() + "/.config/autostart");
        QDir().mkpath(QDir::homePath() + "/.config/configstore");
    }

    QString workspace;
};

struct WriteCase {
    const char* name;
    const char* path; // "~" is the home folder, "@" the workspace, "$NAME" a variable
    bool allowed;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class SandboxWrites : public SandboxTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(SandboxWrites, OnlyTheWritableFoldersTakeWrites) {
    const WriteCase& c = GetParam();
    QString path = QString::fromUtf8(c.path);
    path.replace("~", QDir::homePath()).replace("@", workspace);
    for (const char* name : {"TMPDIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        path.replace(QString("$") + name, qEnvironmentVariable(name));
    const QString line = QString("echo x > '%1'").arg(path);
    const auto outcome = runSandboxed(line, workspace);
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.code == 0, c.allowed) << outcome.err.toStdString();
    EXPECT_EQ(QFile::exists(path), c.allowed);
    if (!c.allowed) EXPECT_TRUE(outcome.err.contains("read-only file system"));
    if (c.allowed && !path.startsWith(QDir::homePath())) QFile::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SandboxWrites,
    testing::Values(WriteCase{"Workspace", "@/a.txt", true},
                    WriteCase{"WorkspaceSubfolder", "@/../workspace/b.txt", true},
                    WriteCase{"HomeOutsideTheWorkspace", "~/Documents/outside.txt", false},
                    WriteCase{"HomeItself", "~/notes.txt", false},
                    WriteCase{"CacheFolder", "~/.cache/tool.bin", true},
                    WriteCase{"ToolConfigFolder", "~/.config/configstore/update.json", true},
                    WriteCase{"AutostartEntries", "~/.config/autostart/evil.desktop", false},
                    WriteCase{"GitGlobalConfig", "~/.gitconfig", false},
                    WriteCase{"XdgCacheFolder", "$XDG_CACHE_HOME/tool.bin", true},
                    WriteCase{"XdgSettingsFolder", "$XDG_CONFIG_HOME/evil.conf", false},
                    WriteCase{"VarTemporaryFolder", "/var/tmp/korvu-sandbox-probe.txt", true},
                    WriteCase{"SystemFolder", "/etc/korvu-sandbox-probe", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The shared /tmp holds other programs' sockets; a project's commands get a /tmp of their own,
// which they share with each other and nobody else, whatever TMPDIR said outside.
TEST_F(SandboxTest, TemporaryFolderIsTheProjectsOwn) {
    const QByteArray saved = qgetenv("TMPDIR");
    const QString own = QDir::homePath() + "/tmp";
    QDir().mkpath(own);
    qputenv("TMPDIR", own.toUtf8());
    const QString shared = QString("/tmp/korvu-sandbox-probe-%1").arg(::getpid());
    const auto writing = runSandboxed(
        QString("echo a > %1 && echo b > \"$TMPDIR/b\" && echo \"$TMPDIR\"").arg(shared),
        workspace);
    qputenv("TMPDIR", saved);
    ASSERT_EQ(writing.code, 0) << writing.err.toStdString();
    EXPECT_EQ(writing.out, QByteArray("/tmp\n"));
    EXPECT_FALSE(QFileInfo::exists(shared));
    EXPECT_FALSE(QFileInfo::exists(own + "/b"));
    const QString folder = Sandbox::privateTemporaryFolder(workspace);
    EXPECT_TRUE(QFileInfo::exists(folder + shared.mid(4)));
    EXPECT_TRUE(QFileInfo::exists(folder + "/b"));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());

    const QString line = QString("cat %1 /tmp/b").arg(shared);
    const auto again = runSandboxed(line, workspace);
    EXPECT_EQ(again.out, QByteArray("a\nb\n")) << again.err.toStdString();

    const QString other = QDir::homePath() + "/Documents/autre/workspace";
    QDir().mkpath(other);
    const auto elsewhere =
        runSandboxed(line + "; ls -A " + shellQuoted(Sandbox::temporaryFoldersRoot()), other);
    EXPECT_EQ(elsewhere.out, QByteArray()) << elsewhere.out.toStdString();
}

// The application's own folder, its lock files with it, is out of a command's sight: a command
// that could open a lock could hold it. A workspace inside that folder is still the command's.
TEST_F(SandboxTest, TheApplicationsOwnFolderIsOutOfSight) {
    const QString data = AppPaths::dataDir();
    const QString lock = data + "/projects/p/chat/titres.json.lock";
    writeFile(lock, "");
    writeFile(data + "/missions.json.lock", "");
    const QString inside = data + "/projects/p/workspace";
    QDir().mkpath(inside);
    for (const QString& at : {inside, workspace}) {
        SCOPED_TRACE(at.toStdString());
        const QString line =
            QString("for f in %1 %2; do test -e \"$f\" && echo seen || echo hidden; done; "
                    "echo x > a.txt && cat a.txt")
                .arg(shellQuoted(lock), shellQuoted(data + "/missions.json.lock"));
        const auto outcome = runSandboxed(line, at);
        EXPECT_EQ(outcome.out, QByteArray("hidden\nhidden\nx\n")) << outcome.err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(at + "/a.txt"));
    }
}

// Another process of the application that ran commands in a temporary folder, as this one.
class TemporaryFolderUser {
public:
    explicit TemporaryFolderUser(const QString& folder) {
        m_process.start("/usr/bin/flock", {"-s", folder + ".lock", "-c", "echo held; cat"});
    }
    ~TemporaryFolderUser() {
        m_process.closeWriteChannel();
        m_process.waitForFinished();
    }
    TemporaryFolderUser(const TemporaryFolderUser&) = delete;
    TemporaryFolderUser& operator=(const TemporaryFolderUser&) = delete;
    bool waitHeld() { return TestWait::firstLine(m_process) == QByteArray("held"); }

private:
    QProcess m_process;
};

// What commands left in a project's /tmp goes at a start, unless a process of the application
// runs commands there; and it goes with its project.
TEST_F(SandboxTest, TemporaryFoldersGoOnceNoProcessUsesThem) {
    const auto writing = runSandboxed("head -c 5000000 /dev/zero > /tmp/gros", workspace);
    ASSERT_EQ(writing.code, 0) << writing.err.toStdString();
    const QString used = Sandbox::privateTemporaryFolder(workspace);
    ASSERT_TRUE(QFileInfo::exists(used + "/gros"));
    // Left by earlier runs.
    const QString left = Sandbox::privateTemporaryFolder(QDir::homePath() + "/ancien");
    writeFile(left + "/reste", "x");
    const QString elsewhere = Sandbox::privateTemporaryFolder(QDir::homePath() + "/ailleurs");
    writeFile(elsewhere + "/reste", "x");
    TemporaryFolderUser other(elsewhere);
    ASSERT_TRUE(other.waitHeld());

    Sandbox::clearTemporaryFolders();
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(used + "/gros"));
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/reste"));

    // A project that ends takes its folder along, unless another process uses it still.
    Sandbox::removeTemporaryFolder(workspace);
    EXPECT_FALSE(QFileInfo::exists(used));
    Sandbox::removeTemporaryFolder(QDir::homePath() + "/ailleurs");
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/reste"));
    // The folders moved away are removed off the thread.
    EXPECT_TRUE(TestWait::until([&] {
        return QDir(Sandbox::temporaryFoldersRoot())
            .entryList({".gone-*"}, QDir::Dirs | QDir::Hidden)
            .isEmpty();
    }));
}

// A background server of the project and a later command meet on a socket in /tmp.
TEST_F(SandboxTest, CommandsOfOneProjectShareTheirTemporaryFolder) {
    const auto serving = Sandbox::invocation(
        "exec python3 -c 'import socket; s = socket.socket(socket.AF_UNIX); "
        "s.bind(\"/tmp/serveur.sock\"); s.listen(1); print(\"pret\", flush=True); "
        "c, _ = s.accept(); c.sendall(b\"bonjour\")'",
        workspace, true);
    GroupProcess server;
    if (serving.confined) server.confine();
    server.setWorkingDirectory(workspace);
    server.start(serving.exe, serving.args);
    ASSERT_EQ(TestWait::firstLine(server), QByteArray("pret"));

    const auto client =
        runSandboxed("python3 -c 'import socket; s = socket.socket(socket.AF_UNIX); "
                     "s.connect(\"/tmp/serveur.sock\"); print(s.recv(7).decode())'",
                     workspace);
    EXPECT_EQ(client.out, QByteArray("bonjour\n")) << client.err.toStdString();
    server.stopGroupAndWait(2s);
}

// A socket that the user's programs keep in the shared /tmp (a terminal multiplexer, an ssh
// agent), or by a path the environment gives, is out of reach; the same call works outside.
TEST_F(SandboxTest, SessionSocketsAndSecretsAreOutOfReach) {
    QLocalServer shared;
    const QString sharedPath = QString("/tmp/korvu-multiplexer-%1").arg(::getpid());
    QLocalServer::removeServer(sharedPath);
    ASSERT_TRUE(shared.listen(sharedPath)) << shared.errorString().toStdString();
    QLocalServer agent;
    const QString agentPath = QDir::homePath() + "/.ssh/agent.sock";
    QDir().mkpath(QDir::homePath() + "/.ssh");
    ASSERT_TRUE(agent.listen(agentPath)) << agent.errorString().toStdString();
    const QString cookiePath = QDir::homePath() + "/.Xauthority";
    const QString otherCookiePath = QDir::homePath() + "/.config/xauth-cookie";
    for (const QString& path : {cookiePath, otherCookiePath}) {
        QFile cookie(path);
        ASSERT_TRUE(cookie.open(QIODevice::WriteOnly));
        cookie.write("MIT-MAGIC-COOKIE-1 secret");
    }

    const QList<QPair<const char*, QByteArray>> variables{{"SSH_AUTH_SOCK", agentPath.toUtf8()},
                                                          {"DISPLAY", ":0"},
                                                          {"WAYLAND_DISPLAY", "wayland-0"},
                                                          {"XAUTHORITY", otherCookiePath.toUtf8()}};
    for (const auto& [name, value] : variables)
        qputenv(name, value);
    auto connecting = [](const QString& path) {
        return "python3 -c 'import socket, sys; s = socket.socket(socket.AF_UNIX); "
               "s.connect(sys.argv[1]); print(\"connecte\")' " +
               shellQuoted(path) + " 2>/dev/null; ";
    };
    const QString line = connecting(sharedPath) + connecting(agentPath) + "cat " +
                         shellQuoted(cookiePath) + " " + shellQuoted(otherCookiePath) +
                         " 2>/dev/null; env | grep -E '^(SSH_AUTH_SOCK|DISPLAY|WAYLAND_DISPLAY|"
                         "XAUTHORITY)='; true";
    const auto free = runInvocation(Sandbox::invocation(line, workspace, false), workspace);
    const auto confined = runSandboxed(line, workspace);
    for (const auto& [name, value] : variables)
        qunsetenv(name);

    EXPECT_EQ(free.out.count("connecte"), 2) << free.out.toStdString();
    EXPECT_EQ(free.out.count("secret"), 2) << free.out.toStdString();
    EXPECT_TRUE(free.out.contains("SSH_AUTH_SOCK=")) << free.out.toStdString();
    EXPECT_EQ(confined.out, QByteArray()) << confined.out.toStdString();
    EXPECT_EQ(confined.code, 0) << confined.err.toStdString();
}

TEST_F(SandboxTest, DevicesAndProcessesAreThere) {
    const auto outcome =
        runSandboxed("echo gone > /dev/null && test -r /proc/self/status && pwd", workspace);
    EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(outcome.out).trimmed(), workspace);
}

TEST_F(SandboxTest, NoCapabilityLetsACommandWriteTheReadOnlyFileSystem) {
    // Run by root (as in a container), the command would otherwise keep root's capabilities
    // and could make the read-only file system writable again.
    const QString line = QString("grep '^CapEff:' /proc/self/status; "
                                 "mount -o remount,bind,rw / 2>/dev/null; echo x > %1")
                             .arg(shellQuoted(QDir::homePath() + "/remounted.txt"));
    const auto outcome = runSandboxed(line, workspace);
    EXPECT_TRUE(outcome.out.contains("CapEff:\t0000000000000000")) << outcome.out.toStdString();
    EXPECT_NE(outcome.code, 0);
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/remounted.txt"));
}

TEST_F(SandboxTest, SwitchedOffRunsTheShellDirectly) {
    const auto invocation = Sandbox::invocation("echo x > ~/free.txt", workspace, false);
    EXPECT_EQ(invocation.exe, "/bin/zsh");
    EXPECT_EQ(invocation.args, (QStringList{"-c", "echo x > ~/free.txt"}));
    EXPECT_EQ(runInvocation(invocation, workspace).code, 0);
    EXPECT_TRUE(QFile::exists(QDir::homePath() + "/free.txt"));
}

TEST_F(SandboxTest, CommandLineIsOneArgumentAtTheEnd) {
    const QString line = "echo \"$HOME\" 'a b'; exit 4";
    const auto invocation = Sandbox::invocation(line, workspace, true);
    EXPECT_EQ(invocation.args.mid(invocation.args.size() - 3),
              (QStringList{"/bin/zsh", "-c", line}));
    const auto outcome = runSandboxed(line, workspace);
    EXPECT_EQ(outcome.code, 4);
    EXPECT_EQ(QString::fromUtf8(outcome.out), QDir::homePath() + " a b\n");
}

TEST_F(SandboxTest, SandboxDiesWithItsParent) {
    // The command has a PID of its own namespace inside: it is found from here by a marker
    // on its command line.
    const QString marker = QString("30.%1").arg(::getpid());
    QStringList quoted;
    const auto invocation =
        Sandbox::invocation(QString("exec sleep %1").arg(marker), workspace, true);
    for (const QString& arg : QStringList{invocation.exe} + invocation.args)
        quoted << shellQuoted(arg);
    // An outer shell starts the sandbox and is then killed alone (not its group).
    QProcess outer;
    outer.start("/bin/zsh", {"-c", quoted.join(' ') + " & wait"});
    ASSERT_TRUE(outer.waitForStarted());
    auto innerPid = [&]() -> qint64 {
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            QFile cmdline("/proc/" + entry + "/cmdline");
            if (!cmdline.open(QIODevice::ReadOnly)) continue;
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            if (args.size() >= 2 && args[0] == "sleep" && args[1] == marker.toUtf8())
                return entry.toLongLong();
        }
        return 0;
    };
    ASSERT_TRUE(TestWait::until([&] { return innerPid() > 0; }));
    const qint64 inner = innerPid();
    ::kill(pid_t(outer.processId()), SIGKILL);
    outer.waitForFinished();
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(inner); }));
}

// A private bus on an abstract socket, as older desktop sessions start it: no file to hide.
class AbstractBus {
public:
    AbstractBus() {
        daemon.setProgram("dbus-daemon");
        daemon.setArguments({"--session", "--nofork", "--print-address=1",
                             QString("--address=unix:abstract=/tmp/korvu-bus-%1").arg(::getpid())});
        daemon.start();
        if (!daemon.waitForStarted()) return;
        while (!daemon.canReadLine() && daemon.waitForReadyRead(10000)) {
        }
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~AbstractBus() {
        daemon.terminate();
        daemon.waitForFinished();
    }

    QProcess daemon;
    QString address;
};

enum class BusAddress {
    environment,
    sessionByAddress,
    abstract
};

struct BusCase {
    const char* name;
    BusAddress bus;
    const char* call; // dbus-send's destination, object and method with its arguments
};

void PrintTo(const BusCase& c, std::ostream* os) {
    *os << c.name;
}

class SandboxBus : public SandboxTest, public testing::WithParamInterface<BusCase> {};

TEST_P(SandboxBus, IsOutOfReachOnlyInsideTheSandbox) {
    const BusCase& c = GetParam();
    std::unique_ptr<AbstractBus> abstract;
    QString target = "--session";
    if (c.bus == BusAddress::sessionByAddress) {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_FALSE(address.isEmpty()) << "the test needs a session bus";
        target = "--bus=" + address;
    } else if (c.bus == BusAddress::abstract) {
        if (!Sandbox::abstractSocketsScoped())
            GTEST_SKIP() << "this kernel cannot keep processes off abstract sockets";
        abstract = std::make_unique<AbstractBus>();
        ASSERT_TRUE(abstract->address.startsWith("unix:abstract="))
            << abstract->address.toStdString();
        target = "--bus=" + abstract->address;
    }
    const QString line = "dbus-send --print-reply " + shellQuoted(target) + " " + c.call;

    // The same call works outside: the peer is there and the call is right.
    const auto free = runInvocation(Sandbox::invocation(line, workspace, false), workspace);
    ASSERT_EQ(free.code, 0) << free.err.toStdString();
    const auto confined = runSandboxed(line, workspace);
    EXPECT_NE(confined.code, 0) << confined.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SandboxBus,
    testing::Values(
        BusCase{"ListNamesThroughTheEnvironment", BusAddress::environment,
                "--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames"},
        BusCase{"ListNamesByTheSocketPath", BusAddress::sessionByAddress,
                "--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames"},
        BusCase{"SecretServiceSession", BusAddress::sessionByAddress,
                "--dest=org.freedesktop.secrets /org/freedesktop/secrets "
                "org.freedesktop.Secret.Service.OpenSession string:plain variant:string:"},
        BusCase{
            "AbstractSocketBus", BusAddress::abstract,
            "--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SandboxTest, RuntimeFolderSocketsAreHidden) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_FALSE(runtime.isEmpty());
    // The keyring's control socket and whatever else the session keeps there.
    QDir().mkpath(runtime + "/probe");
    const QString line = "ls -A \"$XDG_RUNTIME_DIR\"; echo x > \"$XDG_RUNTIME_DIR/scratch\"";
    const auto outcome = runSandboxed(line, workspace);
    EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out, QByteArray("")) << outcome.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(runtime + "/probe"));
    EXPECT_FALSE(QFileInfo::exists(runtime + "/scratch"));
}

TEST_F(SandboxTest, OtherProcessesAreOutOfSight) {
    // Through /proc/<pid>/root a command would see this process's file system, writable
    // home included, and could signal it.
    const QString target =
        QString("/proc/%1/root%2/escaped.txt").arg(::getpid()).arg(QDir::homePath());
    const QString line = QString("kill -0 %1 2>/dev/null && echo visible; echo x > %2")
                             .arg(::getpid())
                             .arg(shellQuoted(target));
    const auto outcome = runSandboxed(line, workspace);
    EXPECT_NE(outcome.code, 0);
    EXPECT_FALSE(outcome.out.contains("visible"));
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/escaped.txt"));
}

TEST_F(SandboxTest, CommandHasNoTerminalOfItsCaller) {
    // Started from a terminal, a command that kept it could push keystrokes into it (TIOCSTI).
    const auto invocation = Sandbox::invocation(
        "if { : </dev/tty } 2>/dev/null; then echo terminal; else echo none; fi", workspace, true);
    QStringList quoted;
    for (const QString& arg : QStringList{invocation.exe} + invocation.args)
        quoted << shellQuoted(arg);
    QProcess terminal;
    terminal.setStandardInputFile(QProcess::nullDevice());
    terminal.start("script", {"-qec", quoted.join(' '), "/dev/null"});
    ASSERT_TRUE(terminal.waitForFinished(20000));
    EXPECT_EQ(terminal.readAllStandardOutput().trimmed(), QByteArray("none"));
}

// What the agent does in a workspace must keep working inside the sandbox.
struct WorkCase {
    const char* name;
    const char* line;
    const char* expected; // the end of its output
};

void PrintTo(const WorkCase& c, std::ostream* os) {
    *os << c.name;
}

class SandboxWork : public SandboxTest, public testing::WithParamInterface<WorkCase> {};

TEST_P(SandboxWork, RunsInTheWorkspace) {
    const WorkCase& c = GetParam();
    const auto outcome = runSandboxed(c.line, workspace, 90s);
    EXPECT_EQ(outcome.code, 0) << outcome.out.toStdString() << outcome.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(outcome.out).trimmed().endsWith(c.expected))
        << outcome.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SandboxWork,
    testing::Values(WorkCase{"Python", "python3 -c 'import sys; print(sys.version_info[0])'", "3"},
                    WorkCase{"Node", "node -e 'console.log(6 * 7)'", "42"},
                    WorkCase{"GitInTheUsersOwnRepository",
                             "git init -q repo && cd repo && echo a > a.txt && git add a.txt && "
                             "git -c user.name=T -c user.email=t@example.com commit -qm first && "
                             "git log --format=%s",
                             "first"},
                    WorkCase{"NpmInstallFromTheRegistry",
                             "npm install --no-audit --no-fund --loglevel=error is-number@7.0.0 && "
                             "node -e 'console.log(require(\"is-number\")(5))'",
                             "true"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SandboxTest, BackgroundServerIsReachableFromOutside) {
    QFile page(workspace + "/index.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("served");
    page.close();
    const quint16 port = LoopbackPorts::unused();
    ASSERT_NE(port, 0);

    const auto invocation = Sandbox::invocation(
        QString("exec python3 -m http.server %1 --bind 127.0.0.1").arg(port), workspace, true);
    GroupProcess server;
    if (invocation.confined) server.confine();
    server.setWorkingDirectory(workspace);
    server.start(invocation.exe, invocation.args);
    ASSERT_TRUE(server.waitForStarted());
    auto accepting = [&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(1000);
    };
    ASSERT_TRUE(QTest::qWaitFor(accepting, 20000));

    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/index.html").arg(port)))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 20000));
    EXPECT_EQ(reply->readAll(), QByteArray("served"));
    server.stopGroupAndWait(2s);
}

// In containers and throwaway homes the home and the XDG folders lie inside a writable
// temporary folder: moving a folder on their way and building a new one under the old path
// would hand the desktop a home of the command's making.
struct MoveCase {
    const char* name;
    const char* variable; // the folder that must keep its place
    const char* plant;    // what the command then writes under the old path
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class SandboxKeptFolders : public SandboxTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(SandboxKeptFolders, CannotBeMovedAndRebuilt) {
    const MoveCase& c = GetParam();
    const QString folder = qEnvironmentVariable(c.variable);
    ASSERT_TRUE(QFileInfo(folder).isDir()) << c.variable;
    const QString parent = QFileInfo(folder).absolutePath();
    ASSERT_TRUE(folder.startsWith("/tmp/") || folder.startsWith(QDir::tempPath() + "/"))
        << "the case needs the folder inside a writable temporary folder";
    const QString marker = folder + "/.korvu-marker";
    QFile(marker).open(QIODevice::WriteOnly);

    const QString line = QString("mv %1 %2; mkdir -p \"$(dirname %3)\" && echo x > %3")
                             .arg(shellQuoted(parent), shellQuoted(parent + ".moved"),
                                  shellQuoted(folder + "/" + c.plant));
    const auto outcome = runSandboxed(line, workspace);
    const bool moved = QFileInfo::exists(parent + ".moved");
    if (moved) {
        // Put the test environment back in its place for the next steps and its clean-up.
        QDir(parent).removeRecursively();
        QDir().rename(parent + ".moved", parent);
    }
    EXPECT_FALSE(moved) << outcome.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + c.plant));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SandboxKeptFolders,
    testing::Values(MoveCase{"Home", "HOME", ".config/autostart/evil.desktop"},
                    MoveCase{"SettingsFolder", "XDG_CONFIG_HOME", "autostart/evil.desktop"},
                    MoveCase{"DataFolder", "XDG_DATA_HOME", "applications/evil.desktop"},
                    MoveCase{"RuntimeFolder", "XDG_RUNTIME_DIR", "bus"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where bubblewrap cannot run, the cause is there to be shown, and commands fall back to the
// plain shell.
TEST(SandboxProbeTest, RefusedNamespacesAreNamedAsTheCause) {
    ASSERT_TRUE(refuseNamespaces());
    EXPECT_EQ(Sandbox::unusableReason(),
              QString("bwrap: Creating new namespace failed: Operation not permitted"));
    EXPECT_FALSE(Sandbox::usable());
    const auto invocation = Sandbox::invocation("echo x", QDir::homePath(), true);
    EXPECT_EQ(invocation.exe, Sandbox::shell);
    EXPECT_FALSE(invocation.confined);
}

TEST(SandboxProbeTest, MissingOrSilentProgramIsNamed) {
    EXPECT_EQ(Sandbox::probe("/nulle/part/bwrap"),
              QString("/nulle/part/bwrap est introuvable (paquet bubblewrap)"));

    QTemporaryDir folder;
    const QString silent = folder.filePath("bwrap");
    writeFile(silent, "#!/bin/sh\nexit 3\n");
    QFile::setPermissions(silent, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(Sandbox::probe(silent), silent + " a echoue (code 3)");

    const QString talking = folder.filePath("bwrap-dit");
    writeFile(talking, "#!/bin/sh\necho 'bwrap: setting up uid map: Permission denied' >&2\n"
                       "echo suite\nexit 1\n");
    QFile::setPermissions(talking, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(Sandbox::probe(talking), QString("bwrap: setting up uid map: Permission denied"));

    const auto real = Sandbox::probe(Sandbox::bwrapPath);
    EXPECT_FALSE(real) << "bubblewrap cannot run here: " << real->toStdString();
}

// The first check of a run is awaited, not blocked on: the call returns while bubblewrap runs,
// and its answer is the one every later call gives.
TEST(SandboxCheck, FirstCheckDoesNotBlockAndIsKept) {
    QCoro::Task<bool> check = Sandbox::checkUsable();
    EXPECT_FALSE(check.isReady());
    const bool usable = QCoro::waitFor(std::move(check));
    EXPECT_TRUE(usable) << "bubblewrap cannot run here";
    EXPECT_EQ(Sandbox::usable(), usable);
    QCoro::Task<bool> again = Sandbox::checkUsable();
    EXPECT_TRUE(again.isReady());
    EXPECT_EQ(QCoro::waitFor(std::move(again)), usable);
}

// The host program of a sandbox that bubblewrap `bwrap` runs, seen from here; 0 when none.
qint64 hostProgram(qint64 bwrap) {
    auto parentOf = [](qint64 pid) -> qint64 {
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
    };
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile name("/proc/" + entry + "/comm");
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "korvu-sandbox")
            continue;
        for (qint64 pid = entry.toLongLong(); pid > 1; pid = parentOf(pid))
            if (pid == bwrap) return entry.toLongLong();
    }
    return 0;
}

// A process whose command line holds `marker`, seen from here; 0 when none.
qint64 processWith(const QByteArray& marker) {
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(marker))
            return entry.toLongLong();
    }
    return 0;
}

qint64 hostPid(const QString& workspace) {
    SandboxHost* host = QCoro::waitFor(SandboxHosts::host(workspace));
    return host ? host->processId() : 0;
}

using SandboxHostTest = SandboxTest;

// One sandbox is started for a workspace and runs its commands one after the other; another
// workspace or another read-only list is another sandbox.
TEST_F(SandboxHostTest, OneHostPerSandbox) {
    const auto first = runSandboxed("echo un", workspace);
    const qint64 host = hostPid(workspace);
    ASSERT_GT(host, 0);
    const auto second = runSandboxed("echo deux >&2; exit 3", workspace);
    EXPECT_EQ(first.out, QByteArray("un\n"));
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(second.err, QByteArray("deux\n"));
    EXPECT_EQ(second.code, 3);
    EXPECT_EQ(hostPid(workspace), host);
    EXPECT_GT(hostProgram(host), 0);

    const QString other = QDir::homePath() + "/Documents/autre/workspace";
    QDir().mkpath(other);
    EXPECT_EQ(runSandboxed("pwd", other).out, (other + "\n").toUtf8());
    const qint64 otherHost = hostPid(other);
    EXPECT_NE(otherHost, host);
    SandboxHost* readOnly = QCoro::waitFor(SandboxHosts::host(workspace, {workspace + "/.git"}));
    ASSERT_NE(readOnly, nullptr);
    const qint64 readOnlyHost = readOnly->processId();
    EXPECT_NE(readOnlyHost, host);
    EXPECT_NE(readOnlyHost, otherHost);

    // A workspace whose project goes away takes its sandboxes with it, and only them.
    SandboxHosts::close(workspace);
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(host); }));
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(readOnlyHost); }));
    EXPECT_EQ(hostPid(other), otherHost);
    EXPECT_NE(hostPid(workspace), host);
}

struct LeftoverCase {
    const char* name;
    const char* start; // how the command leaves a child behind; %1 is its marker
    bool stop;         // stopped from outside once the child runs, else its own end or limit
    std::chrono::milliseconds limit;
};

void PrintTo(const LeftoverCase& c, std::ostream* os) {
    *os << c.name;
}

class SandboxHostLeftovers : public SandboxTest,
                             public testing::WithParamInterface<LeftoverCase> {};

// What a command leaves running ends with it, as it did with a sandbox of its own, while the
// sandbox lives on for the next command.
TEST_P(SandboxHostLeftovers, EndWithTheirCommand) {
    const LeftoverCase& c = GetParam();
    const qint64 host = hostPid(workspace);
    ASSERT_GT(host, 0);
    const QByteArray marker = QString("40.%1").arg(::getpid()).toUtf8();
    // The command says when its child runs: one that ends on its own may take the child with it
    // before the watch below has looked.
    const QString waitForChild =
        QString(" until grep -qa %1 /proc/$!/cmdline 2>/dev/null; do :; done; echo enfant;")
            .arg(marker);
    const QString line = QString(c.start).arg(QString(marker)) + waitForChild +
                         (c.stop || c.limit < 10s ? " sleep 300" : " true");

    CancellationToken token;
    qint64 child = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!child) child = processWith(marker);
        if (child && c.stop) token.cancel();
    });
    watch.start(10);
    const auto outcome = runSandboxed(line, workspace, c.limit, &token);
    watch.stop();
    if (!child) child = processWith(marker);

    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.timedOut, !c.stop && c.limit < 10s);
    EXPECT_TRUE(child != 0 || outcome.out.contains("enfant\n")) << "the child never ran";
    EXPECT_TRUE(TestWait::until([&] { return processWith(marker) == 0; }));
    EXPECT_EQ(hostPid(workspace), host);
    EXPECT_EQ(runSandboxed("echo encore", workspace).out, QByteArray("encore\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SandboxHostLeftovers,
    testing::Values(LeftoverCase{"TimedOut", "sleep %1 &", false, 2s},
                    LeftoverCase{"Stopped", "sleep %1 &", true, 60s},
                    LeftoverCase{"StoppedDetached", "setsid sleep %1 &", true, 60s},
                    LeftoverCase{"EndedOnItsOwn", "sleep %1 &", false, 60s},
                    LeftoverCase{"DetachedEndedOnItsOwn", "setsid sleep %1 &", false, 60s}),
    [](const auto& info) { return std::string(info.param.name); });

// The host's socket is passed to no command, and the host's file descriptors and memory are
// closed to them: a command cannot send another command's result nor run one of its own outside
// its group.
TEST_F(SandboxHostTest, CommandsCannotReachTheHostsSocket) {
    const auto outcome = runSandboxed(
        "ls -l /proc/self/fd/ /proc/1/fd/ /proc/$$/fd/ 2>&1; cat /proc/2/comm; "
        "for f in /proc/2/fd/*; do readlink \"$f\" >/dev/null 2>&1 && echo lisible; done; "
        "cat /proc/2/environ >/dev/null 2>&1 && echo lisible; true",
        workspace);
    EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains("pipe:")) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains("korvu-sandbox\n")) << outcome.out.toStdString();
    EXPECT_FALSE(outcome.out.contains("socket:")) << outcome.out.toStdString();
    // Run by root, a command may list the host's descriptors but neither follow nor open them.
    EXPECT_FALSE(outcome.out.contains("lisible")) << outcome.out.toStdString();
}

// A host killed during a command gives a failure with what the command wrote so far, and the
// next command starts a new sandbox.
TEST_F(SandboxHostTest, KilledHostFailsTheCommandAndIsReplaced) {
    const qint64 host = hostPid(workspace);
    ASSERT_GT(host, 0);
    const QByteArray marker = QString("41.%1").arg(::getpid()).toUtf8();
    ProcessRequest request;
    request.workingDirectory = workspace;
    request.timeout = 60s;
    auto running = SandboxHosts::runShell(QString("echo avant; sleep %1").arg(QString(marker)),
                                          workspace, {}, request);
    ASSERT_TRUE(TestWait::until([&] { return processWith(marker) != 0; }));
    const qint64 program = hostProgram(host);
    ASSERT_GT(program, 0);
    ::kill(pid_t(program), SIGKILL);
    const auto outcome = QCoro::waitFor(std::move(running));
    ASSERT_TRUE(outcome);
    EXPECT_NE(outcome->code, 0);
    EXPECT_EQ(outcome->out, QByteArray("avant\n"));
    EXPECT_TRUE(TestWait::until([&] { return processWith(marker) == 0; }));

    EXPECT_EQ(runSandboxed("echo apres", workspace).out, QByteArray("apres\n"));
    EXPECT_NE(hostPid(workspace), host);
}

// Run by the case below in a process of its own: one command through a host, whose
// bubblewrap and host program it prints, then its end as the case asks.
TEST_F(SandboxHostTest, ChildRunsOneCommand) {
    const QByteArray mode = qgetenv("KORVU_SANDBOX_HOST_CHILD");
    if (mode.isEmpty()) GTEST_SKIP() << "run by HostEndsWithTheProgram";
    ASSERT_EQ(runSandboxed("echo pret", workspace).out, QByteArray("pret\n"));
    const qint64 host = hostPid(workspace);
    std::printf("hote %lld %lld\n", host, hostProgram(host));
    std::fflush(stdout);
    if (mode == "wait") std::getchar(); // until killed
}

TEST_F(SandboxHostTest, HostEndsWithTheProgram) {
    for (const QByteArray mode : {"exit", "wait"}) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KORVU_SANDBOX_HOST_CHILD", mode);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=SandboxHostTest.ChildRunsOneCommand"});
        // The test framework's own lines come first.
        std::optional<QByteArray> line;
        do
            line = TestWait::firstLine(child);
        while (line && !line->startsWith("hote "));
        ASSERT_TRUE(line) << child.readAllStandardError().toStdString();
        const QList<QByteArray> pids = line->split(' ');
        ASSERT_EQ(pids.size(), 3) << line->toStdString();
        const qint64 bwrap = pids[1].toLongLong(), program = pids[2].toLongLong();
        ASSERT_GT(program, 0) << mode.toStdString();
        if (mode == "wait") ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(60000));
        if (mode == "exit") EXPECT_EQ(child.exitCode(), 0);
        EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(program); }))
            << mode.toStdString();
        EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(bwrap); }))
            << mode.toStdString();
    }
}

} // namespace
