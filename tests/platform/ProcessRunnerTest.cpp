/*
 * Runs real shell commands through ProcessRunner::run and checks what comes back: output, status,
 * time-out flag and the fate of the processes left behind. Most commands go through shell(), and a
 * test that needs to know a process has the command write its pid to a temporary file, polls that
 * file with readPid, and then asks TestWait::processGone about it. The guarded tests also look up
 * the parent by name, since a guarded command runs under a keeper process. Two smaller groups
 * cover GroupProcess::retire and the UTF-8 decoding of captured bytes.
 */
#include "platform/ProcessRunner.h"

#include "platform/GroupProcess.h"
#include "platform/TextDecoding.h"
#include "support/Waiting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

namespace {

// The line is handed to zsh with -c, so tests can use pipes, redirections, background jobs and
// traps. Quotes inside the line are read by zsh, not by the runner.
ProcessRequest shell(const QString& line, std::chrono::milliseconds timeout = 10s) {
    ProcessRequest request;
    request.program = "/bin/zsh";
    request.arguments = {"-c", line};
    request.workingDirectory = QDir::tempPath();
    request.timeout = timeout;
    return request;
}

// Gone, or a zombie waiting for a reaper: either way it holds nothing any more.
qint64 readPid(const QString& path) {
    QFile file(path);
    // A missing file, an empty one and text that is no number all give 0, so callers poll for a
    // value above 0. The empty case does occur: the shell creates the file for the redirection
    // before echo writes the pid.
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.readAll().trimmed().toLongLong();
}

} // namespace

TEST(ProcessRunnerTest, CollectsBothStreamsAndTheStatus) {
    const auto outcome = QCoro::waitFor(ProcessRunner::run(shell("echo a; echo b >&2; exit 3")));
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.out, "a\n");
    EXPECT_EQ(outcome.err, "b\n");
    EXPECT_EQ(outcome.code, 3);
    EXPECT_FALSE(outcome.timedOut);
}

// cat reads until its input ends, so "done" appears within the 10 s limit only if the program
// finds end of file at once on standard input.
TEST(ProcessRunnerTest, StandardInputIsClosed) {
    const auto outcome = QCoro::waitFor(ProcessRunner::run(shell("cat; echo done")));
    EXPECT_EQ(outcome.out, "done\n");
}

TEST(ProcessRunnerTest, MissingProgramIsNotStarted) {
    // Under the guard another process becomes the program's parent, so the failed start has to be
    // reported through it and still read the same: not started, an error text, and code -1.
    for (const bool guarded : {false, true}) {
        ProcessRequest request;
        request.program = "/nonexistent/program";
        request.guarded = guarded;
        const auto outcome = QCoro::waitFor(ProcessRunner::run(request));
        EXPECT_FALSE(outcome.started) << guarded;
        EXPECT_FALSE(outcome.startError.isEmpty()) << guarded;
        EXPECT_EQ(outcome.code, -1) << guarded;
    }
}

// Under the guard, the program's streams and status read as without it.
TEST(ProcessRunnerTest, AGuardedProgramKeepsItsStreamsAndStatus) {
    struct Case {
        const char* line;
        QByteArray out;
        QByteArray err;
        int code;
    };
    // In the last two cases the shell signals itself, and the code is the bare signal number: 9
    // for SIGKILL, not the 137 (128 + 9) a shell would report.
    const Case cases[] = {{"echo a; echo b >&2; exit 3", "a\n", "b\n", 3},
                          {"cat; echo done", "done\n", "", 0},
                          {"kill -KILL $$", "", "", SIGKILL},
                          {"kill -TERM $$", "", "", SIGTERM}};
    for (const Case& c : cases) {
        ProcessRequest request = shell(c.line);
        request.guarded = true;
        const auto outcome = QCoro::waitFor(ProcessRunner::run(request));
        EXPECT_TRUE(outcome.started) << c.line;
        EXPECT_EQ(outcome.out, c.out) << c.line;
        EXPECT_EQ(outcome.err, c.err) << c.line;
        EXPECT_EQ(outcome.code, c.code) << c.line;
    }
}

TEST(ProcessRunnerTest, SignalNumberIsTheStatusOfAKilledProgram) {
    const auto outcome = QCoro::waitFor(ProcessRunner::run(shell("kill -KILL $$")));
    EXPECT_EQ(outcome.code, SIGKILL);
}

// The limit goes into the request; atMost bounds the whole call as measured from outside.
struct TimeoutCase {
    const char* name;
    const char* line;
    std::chrono::milliseconds limit;
    std::chrono::milliseconds atMost;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcessRunnerTimeout : public testing::TestWithParam<TimeoutCase> {};

TEST_P(ProcessRunnerTimeout, ReturnsSoonAfterTheLimit) {
    const TimeoutCase& c = GetParam();
    QElapsedTimer clock;
    clock.start();
    const auto outcome = QCoro::waitFor(ProcessRunner::run(shell(c.line, c.limit)));
    EXPECT_TRUE(outcome.timedOut);
    // Both bounds matter: the lower one shows the call was not cut short before its limit, the
    // upper one that it did not wait for the program or for a child holding the pipe.
    EXPECT_GE(clock.elapsed(), c.limit.count());
    EXPECT_LT(clock.elapsed(), c.atMost.count());
}

// Each program outlives its limit by far more than the bound, so that a loaded machine's delays
// never reach the bound while a runner that waits for the program still does.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessRunnerTimeout,
    testing::Values(TimeoutCase{"PlainSleep", "sleep 60", 1s, 30000ms},
                    TimeoutCase{"BackgroundChildKeepsThePipe", "sleep 90 & sleep 60", 1s, 30000ms},
                    TimeoutCase{"ChildInItsOwnSessionKeepsThePipe", "setsid sleep 90 & sleep 60",
                                1s, 30000ms},
                    // Ignored termination: the kill after the grace ends it.
                    TimeoutCase{"IgnoresTermination", "trap '' TERM; sleep 60", 500ms, 30000ms}),
    [](const auto& info) { return std::string(info.param.name); });

// The detached sleep inherits the shell's output pipe, so end of file comes after 90 s at the
// earliest. That is still below the 120 s limit, so a runner waiting for end of file would return
// with timedOut false; the elapsed time is what tells the two apart.
TEST(ProcessRunnerTest, ExitedShellDoesNotWaitForAChildHoldingItsOutput) {
    QElapsedTimer clock;
    clock.start();
    const auto outcome = QCoro::waitFor(
        ProcessRunner::run(shell("echo started; setsid sleep 90 & echo done", 120s)));
    // Far below the child's 90 s, whatever the machine's load.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.out.startsWith("started\n"));
}

TEST(ProcessRunnerTest, TimeOutStopsTheWholeGroup) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("child.pid");
    // $! is the pid of the background sleep, and wait keeps the shell alive so that the limit
    // finds both of them running.
    const QString line = QString("sleep 30 & echo $! > '%1'; wait").arg(pidFile);
    // The limit must fall after the shell has started its child and named it; a loaded machine
    // may not get that far within a short one, so a longer limit is tried then.
    qint64 child = 0;
    for (const auto limit : {500ms, 4000ms, 30000ms}) {
        const auto outcome = QCoro::waitFor(ProcessRunner::run(shell(line, limit)));
        EXPECT_TRUE(outcome.timedOut);
        child = readPid(pidFile);
        if (child > 0) break;
    }
    // Stops here if no attempt yielded a pid, since 0 names no child to check below.
    ASSERT_GT(child, 0);
    // The background child was in the group, so it went with the shell.
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(child); }));
}

TEST(ProcessRunnerTest, AStopEndsTheWholeGroupWithoutCountingAsATimeOut) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("child.pid");
    CancellationToken stop;
    ProcessRequest request =
        shell(QString("echo ready; sleep 60 & echo $! > '%1'; wait").arg(pidFile), 120s);
    // The request holds the token's address. The token is declared before the running task, so it
    // is destroyed after it.
    request.cancellation = &stop;
    auto running = ProcessRunner::run(request);
    // The pid file shows that the command is under way before the stop. As "ready" is echoed ahead
    // of the pid, it has been written by then too, which makes the exact output check below
    // possible.
    ASSERT_TRUE(TestWait::until([&] { return readPid(pidFile) > 0; }));

    stop.cancel();
    const auto outcome = QCoro::waitFor(std::move(running));
    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.out, "ready\n");
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(readPid(pidFile)); }));
}

// The token is already cancelled when run is called, so no later change of state will announce the
// stop. The outcome still counts as started, and the 30 s bound is half of what the sleep would
// take.
TEST(ProcessRunnerTest, AStopBeforeTheStartEndsTheProgramAtOnce) {
    CancellationToken stop;
    stop.cancel();
    ProcessRequest request = shell("sleep 60", 120s);
    request.cancellation = &stop;
    QElapsedTimer clock;
    clock.start();
    const auto outcome = QCoro::waitFor(ProcessRunner::run(request));
    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_LT(clock.elapsed(), 30'000);
}

TEST(ProcessRunnerTest, OutputBeyondTheCapIsReadAndDropped) {
    // The 5,000,000 bytes far exceed what a pipe holds. If reading stopped at the cap, tr would
    // block on a full pipe and the shell would not reach the second echo, so code 0 and "end" show
    // that the rest was drained. The two cut flags are separate: a full standard output leaves
    // standard error whole.
    const auto outcome = QCoro::waitFor(
        ProcessRunner::run(shell("head -c 5000000 /dev/zero | tr '\\0' x; echo end >&2")));
    EXPECT_EQ(outcome.code, 0);
    EXPECT_GE(outcome.out.size(), 2'000'000);
    EXPECT_LT(outcome.out.size(), 2'000'000 + 1'000'000);
    EXPECT_TRUE(outcome.outCut);
    EXPECT_EQ(outcome.err, "end\n");
    EXPECT_FALSE(outcome.errCut);
}

TEST(ProcessRunnerTest, MergedChannelsShareOneBuffer) {
    ProcessRequest request = shell("echo a; echo b >&2");
    request.mergeChannels = true;
    // A Qt message handler is a plain function pointer, so its lambda cannot capture; a static
    // list is reachable without capture. It outlives the test, hence the clear for repeated runs.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages.append(text); });
    const auto outcome = QCoro::waitFor(ProcessRunner::run(request));
    // Put back before the checks, so that a failing one does not leave the test's handler
    // installed.
    qInstallMessageHandler(previous);
    EXPECT_EQ(outcome.out, "a\nb\n");
    EXPECT_TRUE(outcome.err.isEmpty());
    // Nothing said on this program's own standard error about the merged stream.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST(GroupProcessTest, RetireStopsAGroupThatIgnoresTermination) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("child.pid");
    // Allocated with new and given to retire below; the test neither uses nor deletes it after
    // that.
    auto* process = new GroupProcess;
    // A signal ignored by the shell stays ignored in the programs it starts, so the sleep
    // disregards SIGTERM as well. Ending it takes the stronger signal after the 200 ms grace.
    process->start("/bin/zsh",
                   {"-c", QString("trap '' TERM; sleep 30 & echo $! > '%1'; wait").arg(pidFile)});
    ASSERT_TRUE(process->waitForStarted());
    ASSERT_TRUE(TestWait::until([&] { return readPid(pidFile) > 0; }));
    const qint64 child = readPid(pidFile);
    GroupProcess::retire(process, 200ms);
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(child); }));
}

// The cut flag tells the decoder that the bytes were shortened, which decides how an incomplete
// last character is treated.
struct DecodingCase {
    const char* name;
    QByteArray bytes;
    bool cut;
    QString text;
};

void PrintTo(const DecodingCase& c, std::ostream* os) {
    *os << c.name;
}

class TextDecodingCases : public testing::TestWithParam<DecodingCase> {};

TEST_P(TextDecodingCases, Decodes) {
    const DecodingCase& c = GetParam();
    EXPECT_EQ(TextDecoding::lenientUtf8(c.bytes, c.cut), c.text);
}

// The euro sign is the three bytes e2 82 ac. With cut set, a trailing e2 82 is dropped and "ok"
// remains, while the complete character stays. Without cut, a trailing e2 becomes U+FFFD, as does
// the stray ff in the middle of a text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextDecodingCases,
    testing::Values(
        DecodingCase{"Plain", "caf\xc3\xa9\n", false, QString::fromUtf8("café\n")},
        DecodingCase{"InvalidByteKeepsTheRest", "a\xffz", false, QString::fromUtf8("a\uFFFDz")},
        DecodingCase{"CutCharacterIsDropped", "ok\xe2\x82", true, "ok"},
        DecodingCase{"CutAfterWholeCharacterKeepsIt", "ok\xe2\x82\xac", true,
                     QString::fromUtf8("ok€")},
        DecodingCase{"UncutIncompleteEndIsMarked", "ok\xe2", false, QString::fromUtf8("ok\uFFFD")}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// The name of the process's parent, as the kernel keeps it.
QByteArray parentName(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself hold spaces or parentheses, so the search is for the last
    // one. Four characters on, past ") S ", the parent's pid begins: "42 (sh) S 17 42" gives "17
    // 42", and so 17.
    const qint64 parent = line.mid(line.lastIndexOf(')') + 4).split(' ').value(0).toLongLong();
    QFile name(QString("/proc/%1/comm").arg(parent));
    if (!name.open(QIODevice::ReadOnly)) return {};
    return name.readAll().trimmed();
}

} // namespace

// A stop of a guarded command reaches what left its group: a daemon detached with setsid and a
// child that ignores termination requests.
TEST(ProcessRunnerTest, AStopOfAGuardedCommandEndsWhatLeftTheGroup) {
    QTemporaryDir dir;
    const QString daemonFile = dir.filePath("daemon.pid");
    const QString stubbornFile = dir.filePath("stubborn.pid");
    CancellationToken stop;
    // The single quotes keep the outer zsh from expanding $$, so each inner sh writes its own pid.
    // exec then turns that sh into the sleep under the same pid, and the ignored TERM carries
    // over.
    ProcessRequest request =
        shell(QString("setsid -f sh -c 'echo $$ > \"%1\"; exec sleep 60'; "
                      "sh -c 'trap \"\" TERM; echo $$ > \"%2\"; exec sleep 60' & wait")
                  .arg(daemonFile, stubbornFile),
              120s);
    request.guarded = true;
    request.cancellation = &stop;
    auto running = ProcessRunner::run(request);
    ASSERT_TRUE(
        TestWait::until([&] { return readPid(daemonFile) > 0 && readPid(stubbornFile) > 0; }));
    stop.cancel();
    const auto outcome = QCoro::waitFor(std::move(running));
    EXPECT_FALSE(outcome.timedOut);
    for (const qint64 pid : {readPid(daemonFile), readPid(stubbornFile)}) {
        EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(pid); }));
        ::kill(pid_t(pid), SIGKILL);
    }
}

// A command that ends by itself leaves its detached daemon running, as without the guard, but in
// the guard's keeping: it ends with the application.
TEST(ProcessRunnerTest, AGuardedCommandsDaemonOutlivesItInTheGuardsKeeping) {
    QTemporaryDir dir;
    const QString daemonFile = dir.filePath("daemon.pid");
    // There is no wait here: setsid -f returns at once and the shell ends with status 0 while the
    // sleep runs on.
    ProcessRequest request =
        shell(QString("setsid -f sh -c 'echo $$ > \"%1\"; exec sleep 60'").arg(daemonFile));
    request.guarded = true;
    const auto outcome = QCoro::waitFor(ProcessRunner::run(request));
    EXPECT_EQ(outcome.code, 0);
    ASSERT_TRUE(TestWait::until([&] { return readPid(daemonFile) > 0; }));
    const qint64 daemon = readPid(daemonFile);
    EXPECT_FALSE(TestWait::processGone(daemon));
    // When a parent ends, Linux gives its children to the nearest ancestor marked to adopt them,
    // or else to init. Finding the keeper's name here shows that it adopted the daemon.
    EXPECT_EQ(parentName(daemon), "korvu-keeper");
    ::kill(pid_t(daemon), SIGKILL);
}

// What the application holds open without a close-on-exec mark (a descriptor it inherited from
// whatever started it) is not handed on to a guarded command.
TEST(ProcessRunnerTest, AGuardedCommandGetsNoDescriptorOfTheApplication) {
    const int base = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(base, 0);
    // F_DUPFD gives a copy without the mark, as an inherited descriptor comes.
    const int stray = ::fcntl(base, F_DUPFD, 100);
    ::close(base);
    ASSERT_GE(stray, 100);
    // test is built into zsh, so /proc/self is the shell the guard started, and the path exists
    // there only if the descriptor was inherited. Asking for 100 or above keeps the number clear
    // of the low ones the shell uses.
    ProcessRequest request =
        shell(QString("test -e /proc/self/fd/%1 && echo kept || echo closed").arg(stray));
    request.guarded = true;
    const auto outcome = QCoro::waitFor(ProcessRunner::run(request));
    ::close(stray);
    EXPECT_EQ(outcome.out, "closed\n");
}

// A keeper killed outright takes its command and the command's group with it.
TEST(ProcessRunnerTest, AKilledKeeperLeavesNoCommandRunning) {
    QTemporaryDir dir;
    const QString keeperFile = dir.filePath("keeper.pid");
    const QString commandFile = dir.filePath("command.pid");
    const QString childFile = dir.filePath("child.pid");
    // $PPID in the command's shell is the keeper. The arguments fill %1, %2 and %3 by number,
    // although %3 stands before %2 in the text.
    ProcessRequest request =
        shell(QString("echo $PPID > \"%1\"; sh -c 'echo $$ > \"%3\"; exec sleep 60' & "
                      "echo $$ > \"%2\"; wait")
                  .arg(keeperFile, commandFile, childFile),
              120s);
    request.guarded = true;
    auto running = ProcessRunner::run(request);
    ASSERT_TRUE(TestWait::until([&] {
        return readPid(keeperFile) > 0 && readPid(commandFile) > 0 && readPid(childFile) > 0;
    }));
    const qint64 keeper = readPid(keeperFile);
    // Checked before the kill, because without a keeper $PPID would be this test program itself.
    ASSERT_EQ(parentName(readPid(commandFile)), "korvu-keeper");
    ::kill(pid_t(keeper), SIGKILL);
    const auto outcome = QCoro::waitFor(std::move(running));
    EXPECT_FALSE(outcome.timedOut);
    for (const qint64 pid : {readPid(commandFile), readPid(childFile)}) {
        EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(pid); })) << pid;
        ::kill(pid_t(pid), SIGKILL);
    }
}
