/*
 * Runs real command lines, file searches and text searches in a project's workspace and checks
 * what comes back. The fixture creates a new project for each test on the shared manager, and its
 * run helper waits for the coroutine to finish, so the assertions see a complete result. Tables of
 * cases cover streams, exit status and time limits, and single tests cover the output cap, the
 * working folder, the sandbox and hostile search patterns. Tests that depend on the sandbox write
 * the sandboxCommands setting before their first command.
 */
#include "AwaitedRestorePoints.h"
#include "platform/SandboxHost.h"
#include "platform/SandboxHosts.h"
#include "store/CommandRunner.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"
#include "support/SandboxRuns.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

class CommandsTest : public testing::Test {
protected:
    void SetUp() override {
        project = pm.createProject("Commandes", "")->id;
        // The folder on disk is named by the project's id, not by its title, so the path can be
        // built here. It does not hold for a project created with a folder of its own.
        workspace = ProjectManager::rootDir() + "/" + project + "/workspace";
    }

    // The timeout is in seconds: TimeoutCases passes 1 and expects at least 950 ms to go by.
    ExecResult run(const QString& line, double timeout = 10) {
        return QCoro::waitFor(pm.execute(project, line, timeout));
    }

    ProjectManager& pm = ProjectManager::shared();
    // Must stay below pm: members are initialised in declaration order, and this one is built from
    // that reference.
    AwaitedRestorePoints saved{pm};
    QString project;
    QString workspace;
};

struct ExecCase {
    const char* name;
    const char* line;
    double timeout;
    // Filled in the order stdout, stderr, code, timedOut, so {"a\n", "b\n", 3, false} is a command
    // that wrote to both streams and exited with 3.
    ExecResult expected;
    QString combined;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type. Without it a failing case is shown as raw bytes.
void PrintTo(const ExecCase& c, std::ostream* os) {
    *os << c.name;
}

class ExecCases : public CommandsTest, public testing::WithParamInterface<ExecCase> {};

TEST_P(ExecCases, GivesStreamsStatusAndCombinedText) {
    const ExecCase& c = GetParam();
    const ExecResult result = run(c.line, c.timeout);
    EXPECT_EQ(result.stdout, c.expected.stdout);
    EXPECT_EQ(result.stderr, c.expected.stderr);
    EXPECT_EQ(result.code, c.expected.code);
    EXPECT_EQ(result.timedOut, c.expected.timedOut);
    EXPECT_EQ(result.combined(), c.combined);
}

// The combined text puts a newline between the parts that are not empty: "a\n" and "b\n" give
// "a\n\nb\n", while errors alone come without a separator. A time-out adds its notice as one more
// part and reports SIGTERM as the code. In StandardInputIsEmpty, cat must meet the end of input at
// once, or echo would not run before the limit. In InvalidByteKeepsTheRest, octal 377 is the byte
// 0xFF, which no UTF-8 text contains, so it becomes one U+FFFD and its neighbours survive.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecCases,
    testing::Values(
        ExecCase{"Echo", "echo hi", 10, {"hi\n", "", 0, false}, "hi\n"},
        ExecCase{"BothStreamsAndStatus",
                 "echo a; echo b >&2; exit 3",
                 10,
                 {"a\n", "b\n", 3, false},
                 "a\n\nb\n"},
        ExecCase{"OnlyErrors", "echo oops >&2; exit 1", 10, {"", "oops\n", 1, false}, "oops\n"},
        ExecCase{"SilentTimeOut",
                 "sleep 5",
                 0.3,
                 {"", "", SIGTERM, true},
                 "[interrompu: delai depasse]"},
        // Time enough for the line to be printed before the limit, even on a loaded machine.
        ExecCase{"OutputThenTimeOut",
                 "echo partial; sleep 60",
                 3,
                 {"partial\n", "", SIGTERM, true},
                 "partial\n\n[interrompu: delai depasse]"},
        ExecCase{"RunsInTheWorkspace",
                 "basename $PWD",
                 10,
                 {"workspace\n", "", 0, false},
                 "workspace\n"},
        ExecCase{"StandardInputIsEmpty", "cat; echo end", 10, {"end\n", "", 0, false}, "end\n"},
        ExecCase{"InvalidByteKeepsTheRest",
                 "printf 'ok\\377ok\\n'",
                 10,
                 {QString::fromUtf8("ok\uFFFDok\n"), "", 0, false},
                 QString::fromUtf8("ok\uFFFDok\n")}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimeoutCase {
    const char* name;
    const char* line;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeoutCases : public CommandsTest, public testing::WithParamInterface<TimeoutCase> {};

TEST_P(TimeoutCases, ReturnsAfterAboutASecond) {
    QElapsedTimer clock;
    clock.start();
    const ExecResult result = run(GetParam().line, 1);
    EXPECT_TRUE(result.timedOut);
    // 50 ms of slack, so that a timer firing slightly early still passes.
    EXPECT_GE(clock.elapsed(), 950);
    // Far below the minute the command asks for, so a loaded machine stays well inside.
    EXPECT_LT(clock.elapsed(), 30'000);
}

// In the last two cases a background child inherits the output pipe and would keep it open for 90
// seconds, so waiting for the end of the output is not enough to return on time. With setsid the
// child is also in a session of its own, where a signal sent to the shell's process group does not
// reach it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeoutCases,
    testing::Values(TimeoutCase{"Sleep", "sleep 60"},
                    TimeoutCase{"BackgroundChildHoldsThePipe", "sleep 90 & sleep 60"},
                    TimeoutCase{"DetachedChildHoldsThePipe", "setsid sleep 90 & sleep 60"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, OutputIsCappedButTheCommandRunsToItsEnd) {
    const ExecResult result = run("head -c 5000000 /dev/zero | tr '\\0' y; echo done > end.txt");
    EXPECT_EQ(result.code, 0);
    EXPECT_GE(result.stdout.size(), 2'000'000);
    EXPECT_LT(result.stdout.size(), 3'000'000);
    EXPECT_TRUE(QFile::exists(workspace + "/end.txt"));
}

TEST_F(CommandsTest, CapCuttingACharacterKeepsTheText) {
    // 3-byte characters: 2,000,000 is not a multiple of 3, so the cap may cut one.
    const ExecResult result = run("python3 -c \"import sys; sys.stdout.write('€' * 1500000)\"");
    // The size counts UTF-16 units, one for each €. 2,000,000 bytes hold 666,666 whole characters
    // with 2 bytes over, so 600,000 is a floor just under that. Decoding those 2 stray bytes as
    // they are would leave a U+FFFD at the end.
    EXPECT_GE(result.stdout.size(), 600'000);
    EXPECT_FALSE(result.stdout.contains(QChar(0xFFFD)));
    EXPECT_TRUE(result.stdout.startsWith(QString::fromUtf8("€€€")));
}

// The folder has to be made again before the shell starts, since a process cannot start in a
// directory that does not exist.
TEST_F(CommandsTest, MissingWorkspaceIsCreated) {
    QDir(workspace).removeRecursively();
    EXPECT_EQ(run("pwd").code, 0);
    EXPECT_TRUE(QFileInfo(workspace).isDir());
}

TEST_F(CommandsTest, CustomWorkspaceIsTheWorkingFolder) {
    const QString folder = QDir::homePath() + "/code/site";
    QDir().mkpath(folder);
    const QString id =
        pm.createProject("Site", "", ProjectManager::defaultModel(), std::nullopt, folder)->id;
    EXPECT_EQ(QCoro::waitFor(pm.execute(id, "pwd", 10)).stdout, folder + "\n");
}

TEST_F(CommandsTest, SandboxKeepsWritesInTheWorkspace) {
    // A false answer fails the test here; it does not skip it.
    ASSERT_TRUE(sandboxRuns());
    QSettings().setValue("sandboxCommands", true);
    const ExecResult inside = run("echo x > inside.txt");
    EXPECT_EQ(inside.code, 0) << inside.stderr.toStdString();
    EXPECT_TRUE(QFile::exists(workspace + "/inside.txt"));

    const QString outside = QDir::homePath() + "/outside.txt";
    const ExecResult refused = run("echo x > '" + outside + "'");
    EXPECT_NE(refused.code, 0);
    // Checks the reason as well as the status, so that an unrelated failure does not pass for a
    // refusal. The lower-case wording is that of zsh.
    EXPECT_TRUE(refused.stderr.contains("read-only file system")) << refused.stderr.toStdString();
    EXPECT_FALSE(QFile::exists(outside));
}

TEST_F(CommandsTest, SandboxKeepsTheRestorePointRepositoryReadOnly) {
    ASSERT_TRUE(sandboxRuns());
    QSettings().setValue("sandboxCommands", true);
    writeFile(workspace + "/page.html", "<p>v1</p>");
    // The page is written first so that the checkpoint has content to record. The repository it
    // leaves is what the commands below try to change.
    saved.checkpoint(project, "avant : test");
    ASSERT_TRUE(ProjectManager::holdsAppOwnedRepo(workspace));
    const QByteArray config = [&] {
        QFile file(workspace + "/.git/config");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // A filter written into the repository's configuration would run, unsandboxed, at the
    // next restore point.
    const ExecResult rewrite = run("git config filter.x.clean 'touch /tmp/escaped'");
    // Moving the folder aside would make room for a writable .git without touching the protected
    // one, so the rename itself has to be refused.
    const ExecResult replace = run("mv .git .git-old && mkdir .git");
    // The counterpart of the two refusals: only the repository is read-only, and the files beside
    // it can still be edited.
    const ExecResult edit = run("echo changed > page.html");

    EXPECT_NE(rewrite.code, 0);
    EXPECT_NE(replace.code, 0);
    EXPECT_EQ(edit.code, 0) << edit.stderr.toStdString();
    QFile file(workspace + "/.git/config");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), config);
    EXPECT_TRUE(ProjectManager::holdsAppOwnedRepo(workspace));
}

// The commands of a project run in one sandbox started for it, which ends with the project.
TEST_F(CommandsTest, SandboxIsSharedByCommandsAndEndsWithTheProject) {
    ASSERT_TRUE(sandboxRuns());
    QSettings().setValue("sandboxCommands", true);
    // Gives the process id of the workspace's sandbox, or 0 when there is none, which the check on
    // first rejects. The same id before and after a second command shows that no new sandbox was
    // started for it.
    auto host = [&] {
        SandboxHost* found =
            QCoro::waitFor(SandboxHosts::host(workspace, CommandRunner::readOnlyInside(workspace)));
        return found ? found->processId() : 0;
    };
    ASSERT_EQ(run("echo un").stdout, "un\n");
    const qint64 first = host();
    ASSERT_GT(first, 0);
    ASSERT_EQ(run("echo deux").stdout, "deux\n");
    EXPECT_EQ(host(), first);

    EXPECT_FALSE(pm.deleteProject(*pm.project(project)));
    // Polls for the end of the process, so it need not be gone at the moment deleteProject
    // returns.
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(first); }));
}

TEST_F(CommandsTest, SandboxSwitchedOffWritesAnywhere) {
    QSettings().setValue("sandboxCommands", false);
    // With the setting off, the line goes to the shell unwrapped, as a single argument after -c.
    // The write to the home folder that the sandbox refuses in the test above then succeeds.
    const auto invocation = ProjectManager::sandboxedInvocation("echo x", workspace);
    EXPECT_EQ(invocation.exe, "/bin/zsh");
    EXPECT_EQ(invocation.args, (QStringList{"-c", "echo x"}));
    const QString outside = QDir::homePath() + "/outside.txt";
    EXPECT_EQ(run("echo x > '" + outside + "'").code, 0);
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(CommandsTest, GlobFindsFilesByNameOrPath) {
    for (const char* file : {"a.js", "src/b.js", "src/deep/c.js", "src/d.ts", "node_modules/x/e.js",
                             "dist/f.js", ".hidden.js", "notes.txt"})
        writeFile(workspace + "/" + file, "x");
    QDir().mkpath(workspace + "/folder.js");

    QStringList byName = QCoro::waitFor(pm.glob(project, "*.js"));
    byName.sort();
    EXPECT_EQ(byName, (QStringList{".hidden.js", "a.js", "src/b.js", "src/deep/c.js"}));

    QStringList byPath = QCoro::waitFor(pm.glob(project, "src/*.js"));
    byPath.sort();
    EXPECT_EQ(byPath, (QStringList{"src/b.js", "src/deep/c.js"}));

    EXPECT_TRUE(QCoro::waitFor(pm.glob(project, "*.rb")).isEmpty());
}

TEST_F(CommandsTest, GlobPatternNeverRunsACommand) {
    writeFile(workspace + "/it's.txt", "x");
    const QString marker = workspace + "/pwned";
    // Each pattern would create the marker if it were pasted into a shell line, by closing a quote
    // or by command substitution. The last one has a slash, to cover path patterns too.
    for (const QString pattern : {QString("x'; touch pwned; echo '"), QString("$(touch pwned)"),
                                  QString("`touch pwned`"), QString("a/'; touch pwned #")})
        QCoro::waitFor(pm.glob(project, pattern));
    EXPECT_FALSE(QFile::exists(marker));
    // An apostrophe must still match as an ordinary character, so refusing such patterns would not
    // be enough.
    EXPECT_EQ(QCoro::waitFor(pm.glob(project, "it's.txt")), QStringList{"it's.txt"});
}

// The searched text is neither a regular expression nor an option: "a ? b" matches its question
// mark, and "-v" is looked for and not taken as a flag. Line numbers start at 1, and files under
// node_modules are left out.
TEST_F(CommandsTest, GrepSearchesTheExactText) {
    writeFile(workspace + "/src/a.js", "first\nlet x = a ? b : c\nit's here\n-v flag\n");
    writeFile(workspace + "/node_modules/m/index.js", "it's hidden\n");
    // The length is given because the text holds a zero byte, where a plain conversion would stop:
    // 4 + 1 + 6 = 11. That byte makes the file binary, so its "it's" is not reported.
    writeFile(workspace + "/image.bin", QByteArray("it's\0binary", 11));

    EXPECT_EQ(QCoro::waitFor(pm.grep(project, "it's")),
              (QList<ProjectManager::GrepMatch>{{"src/a.js", 3, "it's here"}}));
    EXPECT_EQ(QCoro::waitFor(pm.grep(project, "a ? b")),
              (QList<ProjectManager::GrepMatch>{{"src/a.js", 2, "let x = a ? b : c"}}));
    EXPECT_EQ(QCoro::waitFor(pm.grep(project, "-v")),
              (QList<ProjectManager::GrepMatch>{{"src/a.js", 4, "-v flag"}}));
    EXPECT_TRUE(QCoro::waitFor(pm.grep(project, "'; touch pwned; echo '")).isEmpty());
    EXPECT_FALSE(QFile::exists(workspace + "/pwned"));
}

// Colons after the second belong to the text, which keeps "a ? b : c" whole. A leading "./" is
// removed and lines with fewer than two colons are dropped. A line number that is not a number
// becomes 0, and the match is kept even when its text is empty.
TEST(GrepOutputTest, SplitsAtTheFirstTwoColons) {
    using Match = ProjectManager::GrepMatch;
    EXPECT_EQ(ProjectManager::parseGrepOutput("./src/a.js:12:let x = a ? b : c\n"
                                              "no colon\n"
                                              "one:colon\n"
                                              "f.txt:x:text\n"
                                              "g.txt::\n"),
              (QList<Match>{
                  {"src/a.js", 12, "let x = a ? b : c"}, {"f.txt", 0, "text"}, {"g.txt", 0, ""}}));
}

} // namespace
