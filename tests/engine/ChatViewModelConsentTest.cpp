/*
 * Checks the points where the engine stops to ask the user: permission before a command runs, and
 * a question with options. In both cases a coroutine waits until an answer, a stop or a cancelled
 * token resumes it, so the tests start the work, look at the pending state, answer, and only then
 * collect the result. Terminal commands go through a full turn with send, while requestPermission
 * and askUserQuestion are also called directly. The autonomous level is the other path: it answers
 * at once and nothing becomes pending.
 */
#include "EngineTestSupport.h"
#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"

#include <QFile>

namespace {

// The shell tool's family may not be in this build yet: the terminal mode then runs through
// a handler that hands the line to the store's sandboxed runner, as that family does.
QCoro::Task<ToolResult> runLine(ToolCall call, ToolContext context) {
    // The arguments are taken by value because the coroutine can suspend here; its frame then owns
    // them, where a reference could outlive what it refers to.
    const ExecResult result =
        co_await context.pm->execute(context.projectId, call.command.value_or(QString()), 60);
    // Only exit code 0 counts as success. The combined output goes into the card either way, so a
    // failing command still shows what it printed.
    co_return result.code == 0 ? ToolFrame::ok(call, result.combined())
                               : ToolFrame::fail(call, result.combined());
}

class ConsentTest : public EngineTest {
protected:
    // The base set-up runs first, as the fixture has to be ready. A handler already registered for
    // execute is kept, so the local one never replaces it.
    void SetUp() override {
        EngineTest::SetUp();
        if (!ToolRegistry::shared().find(QStringLiteral("execute")))
            ToolRegistry::shared().add(QStringLiteral("execute"), &runLine);
    }

    QString workspaceFile(const QString& name) const {
        return pm().workspaceURL(project.id) + QLatin1Char('/') + name;
    }

    // run waits for the store's coroutine to finish and hands back its list. Callers only test
    // whether a label is present, so they do not depend on the order.
    QStringList checkpointLabels() {
        QStringList labels;
        for (const Checkpoint& point : run(pm().checkpoints(project.id)))
            labels.append(point.label);
        return labels;
    }
};

TEST_F(ConsentTest, ATerminalCommandRunsAfterConsentInOneCardBetweenRestorePoints) {
    ASSERT_TRUE(pm().writeFile(project.id, QStringLiteral("avant.txt"), QStringLiteral("x")));
    // The spy exists before send, so the end of the turn is counted even if it comes early.
    // sendAndWait would not do here: the turn waits for the answer given further down.
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    // The command contains a pipe to show that the whole line reaches one shell: "hi" comes back
    // as output for the card and is also written to hi.txt.
    engine->send(QStringLiteral("echo hi | tee hi.txt"), project, conversationId, ChatMode::shell);

    ASSERT_TRUE(waitUntil([&] { return engine->hasPendingPermission(); }));
    EXPECT_EQ(engine->permissionTool(), QStringLiteral("execute"));
    EXPECT_EQ(engine->permissionLabel(), QStringLiteral("echo hi | tee hi.txt"));
    EXPECT_EQ(engine->permissionDetails(), QStringLiteral("echo hi | tee hi.txt"));
    EXPECT_EQ(engine->statusLine(), QStringLiteral("En attente d'autorisation..."));
    engine->acceptPermission();
    // The request is cleared by the accept itself, before the command has finished.
    EXPECT_FALSE(engine->hasPendingPermission());
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));

    ASSERT_EQ(engine->messages().size(), 2);
    const ChatMessage& answer = engine->messages().at(1);
    EXPECT_EQ(answer.role, QStringLiteral("assistant"));
    // The command's output lives in the card alone; the message text stays empty.
    EXPECT_EQ(answer.content, QString());
    ASSERT_TRUE(answer.tools);
    ASSERT_EQ(answer.tools->size(), 1);
    EXPECT_EQ(answer.tools->first().tool, QStringLiteral("execute"));
    EXPECT_TRUE(answer.tools->first().output.contains(QStringLiteral("hi")));
    EXPECT_FALSE(answer.tools->first().isError);
    EXPECT_EQ(engine->workspaceRevision(), 1);
    EXPECT_TRUE(QFile::exists(workspaceFile(QStringLiteral("hi.txt"))));
    const QStringList labels = checkpointLabels();
    // Two restore points frame the command, and both labels carry the full command line after
    // their prefix.
    EXPECT_TRUE(labels.contains(QStringLiteral("avant : echo hi | tee hi.txt")));
    EXPECT_TRUE(labels.contains(QStringLiteral("apres : echo hi | tee hi.txt")));
}

TEST_F(ConsentTest, ARefusedCommandRunsNothingAndShowsTheRefusedCard) {
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->send(QStringLiteral("touch ran.txt"), project, conversationId, ChatMode::shell);
    ASSERT_TRUE(waitUntil([&] { return engine->hasPendingPermission(); }));
    engine->refusePermission();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));

    const ChatMessage& answer = engine->messages().last();
    ASSERT_TRUE(answer.tools);
    const ToolInvocation& card = answer.tools->first();
    EXPECT_EQ(card.tool, QStringLiteral("execute"));
    // The card still names the refused command, so the user can see afterwards what was turned
    // down.
    EXPECT_EQ(card.label, QStringLiteral("touch ran.txt"));
    EXPECT_EQ(card.output, QStringLiteral("Refuse par l'utilisateur."));
    EXPECT_TRUE(card.isError);
    // No change is counted here: in terminal mode the refused command leaves the revision where it
    // was.
    EXPECT_EQ(engine->workspaceRevision(), 0);
    EXPECT_FALSE(QFile::exists(workspaceFile(QStringLiteral("ran.txt"))));
}

TEST_F(ConsentTest, TheAutonomousLevelRunsWithoutAsking) {
    engine->setAutoApprove(true);
    // The spy watches every change of the pending state, so 0 also rules out a request that
    // appeared and was answered straight away.
    QSignalSpy asked(engine.get(), &ChatViewModel::pendingPermissionChanged);
    sendAndWait(QStringLiteral("echo hi"), ChatMode::shell);
    EXPECT_EQ(asked.size(), 0);
    ASSERT_TRUE(engine->messages().last().tools);
    EXPECT_EQ(engine->messages().last().tools->size(), 1);
    EXPECT_EQ(engine->workspaceRevision(), 1);
}

TEST_F(ConsentTest, AStopWithdrawsTheRequestAndALateClickRunsNothing) {
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->send(QStringLiteral("touch ran.txt"), project, conversationId, ChatMode::shell);
    ASSERT_TRUE(waitUntil([&] { return engine->hasPendingPermission(); }));
    // A copy is needed, since stop clears the engine's request while the sheet may still hold its
    // own callbacks.
    const PermissionRequest stale = *engine->pendingPermission();

    engine->stop();
    EXPECT_FALSE(engine->hasPendingPermission());
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    // Both late paths are tried: the engine's accept, which finds nothing pending, and the
    // callback kept from the withdrawn request.
    engine->acceptPermission();
    stale.onAccept(); // the sheet's own button, still on screen
    // Lets the event loop run once, so work the late click might have queued would happen before
    // the checks below.
    QTest::qWait(0);

    EXPECT_FALSE(QFile::exists(workspaceFile(QStringLiteral("ran.txt"))));
    // A stopped request leaves no card at all, unlike a refused one, which leaves a card marked as
    // an error.
    for (const ChatMessage& message : engine->messages())
        EXPECT_FALSE(message.tools) << message.content.toStdString();
    EXPECT_EQ(engine->workspaceRevision(), 0);
}

TEST_F(ConsentTest, TheRequestShowsEveryArgumentOfTheCall) {
    // requestPermission is called without a turn around it, so the engine has to be given its
    // project and conversation by hand.
    engine->bind(project, conversationId);
    ToolCall call;
    call.tool = QStringLiteral("mcp");
    call.name = QStringLiteral("forge.creer_ticket");
    // Long enough to show that the details carry an argument in full and do not shorten it.
    const QString body(300, QLatin1Char('b'));
    call.arguments = JSONValue::fromJson(QJsonObject{{"titre", "Panne"}, {"corps", body}});
    auto cancel = std::make_shared<CancellationToken>();

    // The task starts running at the call and suspends on the user's answer, which is why the
    // request is already pending on the next line. It must be kept and finished with run.
    QCoro::Task<bool> asking = engine->requestPermission(call, cancel);
    ASSERT_TRUE(engine->hasPendingPermission());
    EXPECT_EQ(engine->permissionLabel(), QStringLiteral("forge.creer_ticket"));
    EXPECT_TRUE(engine->permissionDetails().contains(QStringLiteral("name : forge.creer_ticket")));
    EXPECT_TRUE(engine->permissionDetails().contains(body));
    EXPECT_TRUE(engine->permissionDetails().contains(QStringLiteral("Panne")));
    engine->refusePermission();
    EXPECT_FALSE(run(std::move(asking)));
}

TEST_F(ConsentTest, ConsentWithoutARequestOrUnderAutonomy) {
    // Accepting or refusing with nothing pending has no effect, so a stray click is harmless to
    // the state.
    engine->acceptPermission();
    engine->refusePermission();
    EXPECT_FALSE(engine->hasPendingPermission());

    engine->setAutoApprove(true);
    ToolCall call;
    call.tool = QStringLiteral("delete");
    call.path = QStringLiteral("a.txt");
    QSignalSpy asked(engine.get(), &ChatViewModel::pendingPermissionChanged);
    // The answer is true without any wait. The token may be null on this path.
    EXPECT_TRUE(run(engine->requestPermission(call, nullptr)));
    EXPECT_EQ(asked.size(), 0);
}

// One call to askUserQuestion and what must come of it. The cases below fill the fields by
// position, so a field added or moved here has to be matched in each of them.
struct QuestionCase {
    const char* name;
    std::optional<QString> content;
    std::optional<QString> objectif;
    std::optional<QStringList> options;
    std::optional<QString> recommande;
    bool autoApprove = false;
    // The card's answer; none: the turn is stopped instead.
    std::optional<QStringList> answer;
    // This and recommendedIndex are compared only while a question is pending; cases that are
    // settled at once leave both empty.
    QStringList shown;
    std::optional<int> recommendedIndex;
    QString output;
    bool isError = false;
    QString label;
    friend void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }
};

// Closes the output when the user has chosen. The autonomous, rejected and interrupted outputs end
// differently.
const QString tail =
    QStringLiteral(". Continue la tache avec ce choix, sans le remettre en question.");

class QuestionTest : public EngineTest, public testing::WithParamInterface<QuestionCase> {};

TEST_P(QuestionTest, TheQuestionIsAskedAndAnswered) {
    const QuestionCase& c = GetParam();
    engine->setAutoApprove(c.autoApprove);
    ToolCall call;
    call.tool = QStringLiteral("question");
    call.content = c.content;
    call.objectif = c.objectif;
    call.options = c.options;
    call.recommande = c.recommande;
    // Set for all cases, so that the one with two answers is allowed to give both.
    call.multiple = true;
    auto cancel = std::make_shared<CancellationToken>();

    QCoro::Task<ToolResult> asking = engine->askUserQuestion(call, cancel);
    // Not every case gets here with a question: too few real options or the autonomous level
    // complete the task at the call, and run below just collects the result.
    if (engine->hasPendingQuestion()) {
        EXPECT_EQ(engine->questionOptions(), c.shown);
        EXPECT_EQ(engine->pendingQuestion()->recommendedIndex, c.recommendedIndex);
        EXPECT_TRUE(engine->questionMultiple());
        EXPECT_EQ(engine->statusLine(), QStringLiteral("Question posee — en attente de ton choix"));
        if (c.answer) {
            engine->answerQuestion(*c.answer);
            // The second answer comes too late and must change nothing; "trop tard" would
            // otherwise show up in the output.
            engine->answerQuestion({QStringLiteral("trop tard")});
        } else {
            // Without an answer the token is cancelled, which wakes the waiting task and gives
            // "(question interrompue)".
            cancel->cancel();
        }
    }
    const ToolResult result = run(std::move(asking));
    EXPECT_FALSE(engine->hasPendingQuestion());
    EXPECT_EQ(result.tool, QStringLiteral("question"));
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.isError, c.isError);
    // The label comes from content, then from objectif, then from the fixed "Que choisis-tu ?". It
    // is cut to 70 characters, so a question of 100 keeps its first 70.
    EXPECT_EQ(result.label, c.label);
}

// The order matters to the cases: "Vert" must be at index 1, and "Rouge" must be first because it
// is the choice taken when no recommendation matches.
const QStringList three{QStringLiteral("Rouge"), QStringLiteral("Vert"), QStringLiteral("Bleu")};

// Blank options are dropped before they are counted, so "Rouge" and " " leave one, fewer than the
// two required, and the model is told to ask again. A recommendation must match exactly: "vert"
// marks nothing among Rouge, Vert and Bleu, so no index is set. Under autonomy an unmatched
// "violet" falls back to the first option, "Rouge".
INSTANTIATE_TEST_SUITE_P(
    Cases, QuestionTest,
    testing::Values(
        QuestionCase{"blankOptionLeftOut",
                     "Couleur ?",
                     {},
                     QStringList{"Rouge", "  \t", "Bleu"},
                     {},
                     false,
                     QStringList{"Bleu"},
                     QStringList{"Rouge", "Bleu"},
                     {},
                     "Choix de l'utilisateur : Bleu" + tail,
                     false,
                     "Couleur ?"},
        QuestionCase{"oneRealOption",
                     "Couleur ?",
                     {},
                     QStringList{"Rouge", " "},
                     {},
                     false,
                     {},
                     {},
                     {},
                     "Fournis 'options' : 2 a 4 choix concrets. Repose ta question.",
                     true,
                     "Couleur ?"},
        QuestionCase{"twoChoicesInOptionOrder",
                     "Couleur ?",
                     {},
                     three,
                     "Vert",
                     false,
                     QStringList{"Rouge", "Bleu"},
                     three,
                     1,
                     "Choix de l'utilisateur : Rouge ; Bleu" + tail,
                     false,
                     "Couleur ?"},
        QuestionCase{"autonomousTakesRecommended",
                     "Couleur ?",
                     {},
                     three,
                     "Vert",
                     true,
                     {},
                     {},
                     {},
                     "Personne ne surveille cette mission : ton option recommandee est retenue "
                     "— « Vert ». Continue avec ce choix.",
                     false,
                     "Couleur ?"},
        QuestionCase{"recommendationDiffersByCase",
                     "Couleur ?",
                     {},
                     three,
                     "vert",
                     false,
                     QStringList{"Vert"},
                     three,
                     {},
                     "Choix de l'utilisateur : Vert" + tail,
                     false,
                     "Couleur ?"},
        QuestionCase{"autonomousWithoutRecommendation",
                     "Couleur ?",
                     {},
                     three,
                     "violet",
                     true,
                     {},
                     {},
                     {},
                     "Personne ne surveille cette mission : ton option recommandee est retenue "
                     "— « Rouge ». Continue avec ce choix.",
                     false,
                     "Couleur ?"},
        QuestionCase{"stoppedWhileWaiting",
                     {},
                     "Objectif ?",
                     three,
                     {},
                     false,
                     {},
                     three,
                     {},
                     "(question interrompue)",
                     true,
                     "Objectif ?"},
        QuestionCase{"noTextAtAll",
                     {},
                     {},
                     three,
                     {},
                     false,
                     QStringList{"Rouge"},
                     three,
                     {},
                     "Choix de l'utilisateur : Rouge" + tail,
                     false,
                     "Que choisis-tu ?"},
        QuestionCase{"longQuestionLabel",
                     QString(100, QLatin1Char('q')),
                     {},
                     three,
                     {},
                     false,
                     QStringList{"Rouge"},
                     three,
                     {},
                     "Choix de l'utilisateur : Rouge" + tail,
                     false,
                     QString(70, QLatin1Char('q'))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsentTest, StopAnswersAPendingQuestionAsInterrupted) {
    engine->bind(project, conversationId);
    ToolCall call;
    call.tool = QStringLiteral("question");
    call.content = QStringLiteral("Laquelle ?");
    call.options = three;
    // The token is created in place and the test keeps no hold on it, so the interruption below
    // can only come from stop itself.
    QCoro::Task<ToolResult> asking =
        engine->askUserQuestion(call, std::make_shared<CancellationToken>());
    ASSERT_TRUE(engine->hasPendingQuestion());
    engine->stop();
    EXPECT_FALSE(engine->hasPendingQuestion());
    // The task still has to be finished after the stop: it returns an error result instead of
    // being left suspended.
    const ToolResult result = run(std::move(asking));
    EXPECT_EQ(result.output, QStringLiteral("(question interrompue)"));
    EXPECT_TRUE(result.isError);
}

} // namespace
