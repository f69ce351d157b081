#include "platform/Sandbox.h"

#include "platform/GroupProcess.h"
#include "platform/ProcessRunner.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

namespace {

ProcessOutcome runInvocation(const Sandbox::Invocation& invocation, const QString& workspace) {
    ProcessRequest request;
    request.program = invocation.exe;
    request.arguments = invocation.args;
    request.workingDirectory = workspace;
    request.timeout = 10s;
    return QCoro::waitFor(ProcessRunner::run(request));
}

class SandboxTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Sandbox::usable()) << "bubblewrap cannot run here";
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
    const char* path; // "~" is the home folder, "@" the workspace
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
    const QString line = QString("echo x > '%1'").arg(path);
    const auto outcome = runInvocation(Sandbox::invocation(line, workspace, true), workspace);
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
                    WriteCase{"SystemTemporaryFolder", "/tmp/korvu-sandbox-probe.txt", true},
                    WriteCase{"SystemFolder", "/etc/korvu-sandbox-probe", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SandboxTest, OwnTemporaryFolderInsideTheHomeStaysWritable) {
    const QByteArray saved = qgetenv("TMPDIR");
    const QString own = QDir::homePath() + "/tmp";
    QDir().mkpath(own);
    qputenv("TMPDIR", own.toUtf8());
    const auto outcome = runInvocation(
        Sandbox::invocation("echo x > \"$TMPDIR/scratch\" && ! echo x > ~/scratch 2>/dev/null",
                            workspace, true),
        workspace);
    qputenv("TMPDIR", saved);
    EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
    EXPECT_TRUE(QFile::exists(own + "/scratch"));
    EXPECT_FALSE(QFile::exists(QDir::homePath() + "/scratch"));
}

TEST_F(SandboxTest, DevicesAndProcessesAreThere) {
    const auto outcome = runInvocation(
        Sandbox::invocation("echo gone > /dev/null && test -r /proc/self/status && pwd", workspace,
                            true),
        workspace);
    EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(outcome.out).trimmed(), workspace);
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
    const auto outcome = runInvocation(invocation, workspace);
    EXPECT_EQ(outcome.code, 4);
    EXPECT_EQ(QString::fromUtf8(outcome.out), QDir::homePath() + " a b\n");
}

TEST_F(SandboxTest, SandboxDiesWithItsParent) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("inner.pid");
    // An outer shell starts the sandbox and is then killed alone (not its group).
    QStringList quoted;
    const auto invocation =
        Sandbox::invocation(QString("echo $$ > '%1'; exec sleep 30").arg(pidFile), workspace, true);
    for (QString arg : QStringList{invocation.exe} + invocation.args)
        quoted << "'" + arg.replace("'", "'\\''") + "'";
    QProcess outer;
    outer.start("/bin/zsh", {"-c", quoted.join(' ') + " & wait"});
    ASSERT_TRUE(outer.waitForStarted());
    auto innerPid = [&] {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    };
    ASSERT_TRUE(TestWait::until([&] { return innerPid() > 0; }));
    const qint64 inner = innerPid();
    ::kill(pid_t(outer.processId()), SIGKILL);
    outer.waitForFinished();
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(inner); }));
}

} // namespace
