/*
 * Runs the agent's execute, lancer, journal and arreter tools on real shell commands and compares
 * their French answers, mostly to the letter. The fixture makes a fresh project per test and sends
 * each call through executeTool with the shared ProjectManager and that project id, which is how
 * journal and arreter find what lancer started. Because the manager outlives each test, background
 * commands are stopped at teardown. Two tables cover the verdicts of execute and the clamping of
 * its minutes; the remaining tests follow live processes by polling ports, logs or answers, since
 * output and process ends arrive asynchronously.
 */
#include "agent/tools/ShellTools.h"

#include "agent/ToolFrame.h"
#include "store/ProjectManager.h"
#include "support/LoopbackPorts.h"
#include "support/QtPrinters.h"
#include "support/SandboxRuns.h"
#include "support/Waiting.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// Expected from journal both when nothing was ever launched and after a command has ended or been
// stopped. It is compared whole, so a change of wording in the tool has to be repeated here.
const QString noBackground =
    QStringLiteral("Aucun processus de fond. Demarre-en un avec `lancer`.");

// Leaves everything but the tool name at its default, so it serves both the tools without
// arguments and an execute whose command was never set.
ToolCall call(const QString& tool) {
    ToolCall c;
    c.tool = tool;
    return c;
}

// Minutes are passed on unclamped, so 0, -3 or 40 reach the tool as given. Leaving them out lets
// the tool choose a budget from the command line.
ToolCall command(const QString& tool, const QString& line,
                 std::optional<qint64> minutes = std::nullopt) {
    ToolCall c = call(tool);
    c.command = line;
    c.minutes = minutes;
    return c;
}

// Opens a real TCP connection and waits up to 500 ms for it, so one probe can hold up a polling
// loop that long. The tests use it both to see a server come up and to see it gone.
bool accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

class ShellToolsTest : public testing::Test {
protected:
    // The setting is written before any command runs, so every test starts with it on, whatever an
    // earlier one left behind. The workspace is created here because commands run inside it;
    // mkpath also succeeds when the folder already exists.
    void SetUp() override {
        QSettings().setValue(QStringLiteral("sandboxCommands"), true);
        project = pm.createProject(QStringLiteral("Terminal"), QString())->id;
        workspace = pm.workspaceURL(project);
        QDir().mkpath(workspace);
    }
    // Runs even after a failed ASSERT, so a server or a `sleep 60` left by one test does not live
    // on into the next.
    void TearDown() override { pm.stopAllBackground(); }

    // Blocks until the coroutine has finished, which keeps the local context alive for as long as
    // the tool uses it. No cancellation token is set, so a test that has to stop a call midway
    // must build its own context.
    ToolResult run(const ToolCall& c) {
        ToolContext context;
        context.pm = &pm;
        context.projectId = project;
        return QCoro::waitFor(executeTool(c, context));
    }

    ProjectManager& pm = ProjectManager::shared();
    QString project;
    QString workspace;
};

// --- execute

struct ExecuteCase {
    // Becomes the suffix of the test name, so it must be unique in its table and made of letters
    // and digits.
    const char* name;
    QString line;
    // The complete answer, not an excerpt.
    QString output;
    bool isError;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the case type. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const ExecuteCase& c, std::ostream* os) {
    *os << c.name;
}

class ShellToolsExecute : public ShellToolsTest, public testing::WithParamInterface<ExecuteCase> {};

TEST_P(ShellToolsExecute, AnswersTheOutputAndTheVerdict) {
    const ToolResult result = run(command(QStringLiteral("execute"), GetParam().line));
    EXPECT_EQ(result.tool, QStringLiteral("execute"));
    EXPECT_EQ(result.label, GetParam().line);
    EXPECT_EQ(result.output, GetParam().output);
    EXPECT_EQ(result.isError, GetParam().isError);
    EXPECT_EQ(result.diff, std::nullopt);
}

// The error stream follows the output stream after an added newline: "a\n" and "b\n" give
// "a\n\nb\n". A non-zero status sets isError but appears in the text only when the command printed
// nothing, as with `exit 2`. An unknown program is not a special case: the answer is zsh's own
// message, marked as an error.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellToolsExecute,
    testing::Values(
        ExecuteCase{"Output", "echo hi", "hi\n", false},
        ExecuteCase{"BothStreamsAndStatus", "echo a; echo b >&2; exit 3", "a\n\nb\n", true},
        ExecuteCase{"SilentSuccess", "true", "(aucune sortie, code 0)", false},
        ExecuteCase{"SilentFailure", "exit 2", "(aucune sortie, code 2)", true},
        ExecuteCase{"RunsInTheWorkspaceWithZsh",
                    "echo $ZSH_NAME; [[ $PWD == */workspace ]] && echo ici", "zsh\nici\n", false},
        ExecuteCase{"UnknownProgram", "programme-inexistant-korvu",
                    "zsh:1: command not found: programme-inexistant-korvu\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A command never set and a null string must get the same error, rather than starting a shell with
// nothing to do.
TEST_F(ShellToolsTest, ExecuteWithoutCommandRunsNothing) {
    for (const ToolCall& c :
         {call(QStringLiteral("execute")), command(QStringLiteral("execute"), QString())}) {
        const ToolResult result = run(c);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.output, QStringLiteral("Parametre 'command' manquant."));
    }
}

TEST_F(ShellToolsTest, ExecuteRunsInsideTheSandbox) {
    // Stops here when the sandbox cannot run, because the second command below could then really
    // write into the home folder.
    ASSERT_TRUE(sandboxRuns());
    const ToolResult inside =
        run(command(QStringLiteral("execute"), QStringLiteral("echo x > dedans.txt")));
    EXPECT_FALSE(inside.isError) << inside.output.toStdString();
    EXPECT_TRUE(QFile::exists(workspace + QStringLiteral("/dedans.txt")));

    // The home folder lies outside the workspace, so this write has to be refused while the one
    // above succeeds.
    const QString outside = QDir::homePath() + QStringLiteral("/dehors.txt");
    const ToolResult refused =
        run(command(QStringLiteral("execute"), QStringLiteral("echo x > '") + outside + "'"));
    EXPECT_TRUE(refused.isError);
    // The message shows that the file system refused the write, and not that the command failed
    // for some other reason.
    EXPECT_TRUE(refused.output.contains(QStringLiteral("read-only file system")))
        << refused.output.toStdString();
    EXPECT_FALSE(QFile::exists(outside));
}

struct BudgetCase {
    const char* name;
    QString line;
    // Empty means that the call names no budget, which is different from 0.
    std::optional<qint64> minutes;
    qint64 budget;
};

void PrintTo(const BudgetCase& c, std::ostream* os) {
    *os << c.name;
}

// Needs no project or workspace: the budget is computed from the call alone and no command is run.
class ShellToolsBudget : public testing::TestWithParam<BudgetCase> {};

TEST_P(ShellToolsBudget, IsClamped) {
    EXPECT_EQ(ShellTools::budgetMinutes(
                  command(QStringLiteral("execute"), GetParam().line, GetParam().minutes)),
              GetParam().budget);
}

// Given minutes are held between 1 and 15: 0 and -3 become 1, 40 becomes 15. Without them the
// budget is 2, or 10 when the line holds the marker of a long job, even in the middle as in `cd
// app && npm run build`. A given value beats the marker, so `npm run build` with 3 stays at 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellToolsBudget,
    testing::Values(BudgetCase{"Default", "ls", std::nullopt, 2},
                    BudgetCase{"LongBuild", "cd app && npm run build", std::nullopt, 10},
                    BudgetCase{"LongEncode", "ffmpeg -i a.mov -c:v libx264 b.mp4", std::nullopt,
                               10},
                    BudgetCase{"Transcription", "whisper a.wav", std::nullopt, 10},
                    BudgetCase{"MarkerIsCaseSensitive", "NPM RUN BUILD", std::nullopt, 2},
                    BudgetCase{"GivenWins", "npm run build", 3, 3}, BudgetCase{"Zero", "ls", 0, 1},
                    BudgetCase{"Negative", "ls", -3, 1}, BudgetCase{"TooLong", "ls", 40, 15},
                    BudgetCase{"Largest", "ls", 15, 15}),
    [](const auto& info) { return std::string(info.param.name); });

// The smallest budget is a minute: this case waits that long.
TEST_F(ShellToolsTest, ExecuteStopsACommandThatOutlivesItsBudget) {
    // The 0 is raised to the minimum of 1, and the answer below reports that clamped value.
    const ToolResult result =
        run(command(QStringLiteral("execute"), QStringLiteral("echo debut; sleep 300"), 0));
    EXPECT_TRUE(result.isError);
    // What the command printed before the stop is kept ahead of the interruption notice, so the
    // reader of the answer does not lose it.
    EXPECT_EQ(result.output,
              QStringLiteral("debut\n\n[interrompu: delai depasse]\n\nINTERROMPUE apres 1 min. "
                             "Pour une commande legitimement longue, relance avec "
                             "{\"tool\":\"execute\",\"command\":\"...\",\"minutes\":10} (max 15). "
                             "Pour un serveur, utilise lancer."));
}

// Uses its own context because run() sets no token and returns only once the command is over.
TEST_F(ShellToolsTest, AStoppedTurnStopsItsCommand) {
    const quint16 port = LoopbackPorts::unused();
    // The context holds a pointer to this token, so it has to outlive the running call.
    CancellationToken stop;
    ToolContext context;
    context.pm = &pm;
    context.projectId = project;
    context.cancellation = &stop;
    // Kept instead of awaited, so that the test can act while the command is still running.
    auto running =
        executeTool(command(QStringLiteral("execute"),
                            QStringLiteral("python3 -m http.server %1 --bind 127.0.0.1").arg(port)),
                    context);
    // Cancelling before the server answers would not show that a running process gets stopped.
    ASSERT_TRUE(TestWait::until([&] { return accepts(port); }));

    stop.cancel();
    const ToolResult result = QCoro::waitFor(std::move(running));
    EXPECT_TRUE(result.isError);
    // The expected text comes from ToolFrame, so this test follows a change of its wording. It is
    // built from a call without a command, so the answer must not depend on the command line.
    EXPECT_EQ(result.output, ToolFrame::interruptedAnswer(call(QStringLiteral("execute"))).output);
    // A closed port shows that the server process itself has ended, not just the call. It is
    // polled because the process may go a little after the answer.
    EXPECT_TRUE(TestWait::until([&] { return !accepts(port); }));
}

// --- lancer, journal, arreter

TEST_F(ShellToolsTest, LancerAnswersTheAnnouncedAddress) {
    // No server listens here: the address is taken from the printed text alone. The sleep keeps
    // the command alive so that the answer says it is still active.
    const QString line = QStringLiteral("echo 'Local: http://localhost:5173/'; sleep 60");
    const ToolResult result = run(command(QStringLiteral("lancer"), line));
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.label, line);
    EXPECT_EQ(result.output,
              QStringLiteral("Processus demarre et toujours actif.\nURL annoncee : "
                             "http://localhost:5173/ — verifie-la avec "
                             "{\"tool\":\"check\",\"path\":\"http://localhost:5173/\"}\n\nLocal: "
                             "http://localhost:5173/"));
}

TEST_F(ShellToolsTest, ARealServerIsStartedReadAndStopped) {
    const quint16 port = LoopbackPorts::unused();
    const QString line = QStringLiteral("python3 -m http.server %1 --bind 127.0.0.1").arg(port);
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    const ToolResult started = run(command(QStringLiteral("lancer"), line));
    EXPECT_FALSE(started.isError) << started.output.toStdString();
    // A loaded machine may announce the address after the start has answered.
    const QString running = QStringLiteral("Processus demarre et toujours actif.\n");
    // The answer has two valid forms. With an address, its line follows the status line; without
    // one, a blank line does, which is why the other branch expects a second newline.
    if (started.output.contains(QStringLiteral("URL annoncee")))
        EXPECT_TRUE(started.output.startsWith(
            running + QStringLiteral("URL annoncee : ") + address +
            QStringLiteral(" — verifie-la avec {\"tool\":\"check\",\"path\":\"") + address +
            QStringLiteral("\"}\n\n")))
            << started.output.toStdString();
    else
        EXPECT_TRUE(started.output.startsWith(running + QStringLiteral("\n")))
            << started.output.toStdString();
    ASSERT_TRUE(TestWait::until([&] { return accepts(port); }));

    // What the server printed, once it has printed it.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(5000));
    // The request for a page that does not exist makes the server log its name, a text that could
    // not be in the journal before. The blank line ends the request.
    client.write("GET /absent.html HTTP/1.0\r\n\r\n");
    client.waitForBytesWritten(5000);
    ASSERT_TRUE(TestWait::until([&] {
        return run(call(QStringLiteral("journal"))).output.contains(QStringLiteral("absent.html"));
    }));
    // Read again after the wait to check the heading: the command line, its state, then the log
    // from its first line.
    const ToolResult journal = run(call(QStringLiteral("journal")));
    EXPECT_FALSE(journal.isError);
    EXPECT_TRUE(journal.output.startsWith(QStringLiteral("Processus : ") + line +
                                          QStringLiteral(" (actif)\n\nServing HTTP on 127.0.0.1")))
        << journal.output.toStdString();

    const ToolResult stopped = run(call(QStringLiteral("arreter")));
    EXPECT_FALSE(stopped.isError);
    EXPECT_EQ(stopped.output, QStringLiteral("Processus arrete."));
    EXPECT_TRUE(TestWait::until([&] { return !accepts(port); }));
    // Once stopped, the command is forgotten by the project: journal answers as if nothing had
    // been launched and arreter finds nothing to stop.
    EXPECT_EQ(run(call(QStringLiteral("journal"))).output, noBackground);
    EXPECT_EQ(run(call(QStringLiteral("arreter"))).output,
              QStringLiteral("Aucun processus a arreter."));
}

TEST_F(ShellToolsTest, LancerOfACommandThatEndsAtOnce) {
    // A bare `port 8080` is enough for an address on localhost to be announced, even though the
    // command has already ended. The final newline of the output is dropped.
    const ToolResult result = run(
        command(QStringLiteral("lancer"), QStringLiteral("echo bonjour; echo port 8080; exit 1")));
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output,
              QStringLiteral("Le processus s'est ARRETE aussitot :\nURL annoncee : "
                             "http://localhost:8080 — verifie-la avec "
                             "{\"tool\":\"check\",\"path\":\"http://localhost:8080\"}\n\nbonjour\n"
                             "port 8080"));

    // Status 0 is an error here too, because lancer is meant for commands that stay alive.
    const ToolResult silent = run(command(QStringLiteral("lancer"), QStringLiteral("exit 0")));
    EXPECT_TRUE(silent.isError);
    EXPECT_EQ(
        silent.output,
        QStringLiteral("Le processus s'est ARRETE aussitot :\n\n(aucune sortie pour l'instant)"));
    // The ended command is forgotten at the first look.
    EXPECT_EQ(run(call(QStringLiteral("journal"))).output, noBackground);
    // Having nothing to stop is not an error for arreter, whereas journal without a command is
    // one.
    const ToolResult nothing = run(call(QStringLiteral("arreter")));
    EXPECT_FALSE(nothing.isError);
    EXPECT_EQ(nothing.output, QStringLiteral("Aucun processus a arreter."));
}

TEST_F(ShellToolsTest, LancerWithoutCommandStartsNothing) {
    const ToolResult result = run(command(QStringLiteral("lancer"), QString()));
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output, QStringLiteral("Parametre 'command' manquant."));
    // The refusal must leave no process registered for the project.
    EXPECT_FALSE(pm.backgroundProcess(project));
}

TEST_F(ShellToolsTest, JournalWithoutBackgroundCommand) {
    const ToolResult result = run(call(QStringLiteral("journal")));
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output, noBackground);
    EXPECT_EQ(run(call(QStringLiteral("arreter"))).output,
              QStringLiteral("Aucun processus a arreter."));
}

TEST_F(ShellToolsTest, JournalShowsTheLastSixtyLines) {
    // The sleep is needed because a command that has ended is forgotten, and its journal with it.
    const QString line = QStringLiteral("seq -f 'ligne %g' 1 100; sleep 60");
    run(command(QStringLiteral("lancer"), line));
    // Lines arrive piecemeal, so the test waits until the log holds all 100. The log keeps them
    // all; only the journal answer is cut.
    ASSERT_TRUE(TestWait::until([&] {
        const auto background = pm.backgroundProcess(project);
        return background && background->log().size() == 100;
    }));
    QStringList expected;
    // The last 60 of 100 lines run from 41 to 100.
    for (int i = 41; i <= 100; ++i)
        expected.append(QStringLiteral("ligne %1").arg(i));
    EXPECT_EQ(run(call(QStringLiteral("journal"))).output, QStringLiteral("Processus : ") + line +
                                                               QStringLiteral(" (actif)\n\n") +
                                                               expected.join(u'\n'));
}

TEST_F(ShellToolsTest, JournalOfASilentCommand) {
    const QString line = QStringLiteral("sleep 60");
    run(command(QStringLiteral("lancer"), line));
    EXPECT_EQ(run(call(QStringLiteral("journal"))).output,
              QStringLiteral("Processus : sleep 60 (actif)\n\n(aucune sortie)"));
}

// The command ends by itself, with no call to arreter. Polling goes on until journal no longer
// knows it, and arreter must then agree.
TEST_F(ShellToolsTest, JournalAfterTheCommandEnded) {
    run(command(QStringLiteral("lancer"), QStringLiteral("echo fini; sleep 5")));
    ASSERT_TRUE(TestWait::until(
        [&] { return run(call(QStringLiteral("journal"))).output == noBackground; }));
    EXPECT_EQ(run(call(QStringLiteral("arreter"))).output,
              QStringLiteral("Aucun processus a arreter."));
}

} // namespace
