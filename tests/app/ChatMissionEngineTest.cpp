// The command-line modes' engine over the real conversation engine: the stand-in model server,
// the real store with its git restore points, and the tests' scripted agent turn.

#include "app/ChatMissionEngine.h"

#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"
#include "support/ScriptedAgentTurn.h"
#include "support/Waiting.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class ChatMissionEngineTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
        models.addModel(QStringLiteral("gemma4:12b"), {"completion", "tools"}, 32768);
        project =
            *pm().createProject(QStringLiteral("Demo"), QString(), QStringLiteral("gemma4:12b"));
        conversationId = pm().createConversation(project.id).id;
        ChatViewModel::setAgentTurn(TestAgent::scriptedTurn());
    }
    // The agent turn is shared by all view models, so a test's own version must not stay installed
    // for the next test.
    void TearDown() override { ChatViewModel::setAgentTurn({}); }

    static ProjectManager& pm() { return ProjectManager::shared(); }

    // Blocks until the store has listed the project's restore points, then keeps their labels.
    QStringList checkpointLabels() const {
        QStringList labels;
        for (const Checkpoint& point : QCoro::waitFor(pm().checkpoints(project.id)))
            labels.append(point.label);
        return labels;
    }

    // The order of these members matters: `models` is built on `server`, and `engine`, declared
    // last, is destroyed first, while the server it talks to still exists.
    StandinServer server;
    ModelStandin models{server};
    Project project;
    QString conversationId;
    ChatMissionEngine engine;
};

TEST_F(ChatMissionEngineTest, ATurnRunsUntilItsClosingStepAlsoAfterAStop) {
    // A change made during the turn, which only its closing restore point records.
    const AgentTurnFunction scripted = TestAgent::scriptedTurn();
    // The wrapper writes a.txt before the scripted turn asks the model anything, so the change
    // exists when the stop comes. It holds `scripted` by copy because it stays installed until
    // TearDown, after the test's local variables are gone.
    ChatViewModel::setAgentTurn([scripted](std::shared_ptr<ChatViewModel> vm, Turn turn) {
        EXPECT_TRUE(pm().writeFile(turn.project.id, QStringLiteral("a.txt"), QStringLiteral("A")));
        return scripted(std::move(vm), std::move(turn));
    });
    // The model never answers, so the turn cannot finish by itself before it is stopped.
    models.queueChat(StandinResponse::silence());
    QSignalSpy changes(&engine, &MissionEngine::turnRunningChanged);
    engine.setAutoApprove(true);
    engine.send(QStringLiteral("Long travail"), project, conversationId);
    EXPECT_TRUE(engine.turnRunning());
    // Waiting for the request to arrive makes sure that the stop hits a turn already waiting on
    // the model.
    ASSERT_TRUE(TestWait::until([&] { return server.requests("/api/chat").size() == 1; }));

    engine.stop();

    // Stopped, but the closing step (restore point, save) has not run yet.
    EXPECT_TRUE(engine.turnRunning());
    EXPECT_TRUE(engine.messages().last().content.startsWith(u"Tache interrompue"));
    ASSERT_TRUE(TestWait::until([&] { return !engine.turnRunning(); }));
    // One change when the turn started and one when its closing step ended; the stop itself
    // announces none.
    EXPECT_EQ(changes.size(), 2);
    // The closing restore point is labelled "apres : " followed by the request's text.
    EXPECT_TRUE(checkpointLabels().contains(QStringLiteral("apres : Long travail")))
        << checkpointLabels().join('|').toStdString();
}

TEST_F(ChatMissionEngineTest, AFinishedTurnLeavesItsWorkAndAnswer) {
    // The replies are used in order: the first asks for the write, the second is the answer given
    // once the tool's result has gone back.
    models.queueChat(ModelStandin::stream(
        {ModelStandin::toolCallsLine(
             {{QStringLiteral("write"), QJsonObject{{"path", "a.txt"}, {"content", "A"}}}}),
         ModelStandin::doneLine()}));
    models.queueChat(
        ModelStandin::stream({ModelStandin::tokenLine("Fini."), ModelStandin::doneLine()}));

    engine.send(QStringLiteral("Ecris a.txt"), project, conversationId);
    ASSERT_TRUE(TestWait::until([&] { return !engine.turnRunning(); }));

    const QList<ChatMessage> messages = engine.messages();
    // The request, the assistant's message with its tool call, and the final answer. The size is
    // asserted first because the lines below index into the list.
    ASSERT_EQ(messages.size(), 3);
    ASSERT_TRUE(messages.at(1).tools);
    EXPECT_EQ(messages.at(1).tools->first().tool, QStringLiteral("write"));
    EXPECT_EQ(messages.last().content, QStringLiteral("Fini."));
    // Read back through the store: the conversation is already saved when the engine stops
    // reporting a running turn.
    EXPECT_EQ(pm().conversation(project.id, conversationId)->messages.size(), 3);
}

TEST_F(ChatMissionEngineTest, ARequestThatStartsNoTurnIsNeverRunning) {
    QSignalSpy changes(&engine, &MissionEngine::turnRunningChanged);
    // A request of nothing but white space counts as empty: it adds no message and sends no
    // signal.
    engine.send(QStringLiteral(" \n"), project, conversationId);
    engine.approvePlan(); // no plan waits
    EXPECT_FALSE(engine.turnRunning());
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_TRUE(engine.messages().isEmpty());
}

TEST_F(ChatMissionEngineTest, AnApprovedPlanIsCarriedOutByTheNextTurn) {
    // Holds the approval flag as each turn found it at its start. The turn below captures it by
    // reference, which works because the test waits for both turns to end.
    QList<bool> approvedAtStart;
    ChatViewModel::setAgentTurn([&](std::shared_ptr<ChatViewModel> vm, Turn) -> QCoro::Task<> {
        approvedAtStart.append(vm->planApprovedNext);
        // The turn that reads the approval uses it up, so that it does not carry over to a later
        // one.
        vm->planApprovedNext = false;
        // The first turn proposes a plan and waits for its approval.
        if (approvedAtStart.size() == 1) vm->setPendingPlanApproval(true);
        co_return;
    });
    engine.setPlanFirst(true);
    engine.send(QStringLiteral("Fais un plan"), project, conversationId);
    engine.approvePlan(); // a turn runs: nothing yet
    ASSERT_TRUE(TestWait::until([&] { return !engine.turnRunning(); }));
    ASSERT_TRUE(engine.pendingPlanApproval());

    engine.approvePlan();

    // Approving takes effect before the call returns: the plan no longer waits and the next turn
    // already counts as running.
    EXPECT_FALSE(engine.pendingPlanApproval());
    EXPECT_TRUE(engine.turnRunning());
    ASSERT_TRUE(TestWait::until([&] { return !engine.turnRunning(); }));
    // Exactly two turns ran: the first without approval, the second with it. The approval sent too
    // early started no turn of its own.
    EXPECT_EQ(approvedAtStart, QList<bool>({false, true}));
    EXPECT_EQ(engine.messages().last().content,
              QStringLiteral("Plan approuve. Execute-le maintenant, etape par etape, en avancant "
                             "le plan a chaque etape terminee, puis verifie et conclus."));
}

// One outcome of the title request that follows a turn.
struct TitleCase {
    const char* name;
    bool answered; // else the model keeps the title's reply back
    std::chrono::milliseconds limit;
    QString title; // what the conversation is titled on disk afterwards
};

void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.name;
}

class ChatMissionEngineTitleTest : public ChatMissionEngineTest,
                                   public testing::WithParamInterface<TitleCase> {};

// The title is asked once the turn has closed; the run waits for it before it lets the engine
// go, but no longer than its limit.
TEST_P(ChatMissionEngineTitleTest, IsWaitedForWithinItsLimit) {
    models.queueChat(
        ModelStandin::stream({ModelStandin::tokenLine("Bonjour !"), ModelStandin::doneLine()}));
    // The title's reply is tied to words of its own prompt, so it is kept apart from the answer
    // queued for the turn.
    models.queueChatWhen(QStringLiteral("Donne un titre"),
                         GetParam().answered ? ModelStandin::onceReply(QStringLiteral("Salut"))
                                             : StandinResponse::silence(),
                         false);
    engine.send(QStringLiteral("Dis bonjour"), project, conversationId);
    ASSERT_TRUE(TestWait::until([&] { return !engine.turnRunning(); }));

    // The result tells whether the title came in time: true when the model answered, false once
    // the limit ran out.
    EXPECT_EQ(QCoro::waitFor(engine.waitForTitles(GetParam().limit)), GetParam().answered);

    QString stored;
    // Loaded from the store rather than asked of the engine. A conversation without a title leaves
    // `stored` empty, which is what the "keptBack" case expects.
    for (const Conversation& c : pm().loadConversations(project.id))
        if (c.id == conversationId) stored = c.titre.value_or(QString());
    EXPECT_EQ(stored, GetParam().title);
}

// The reply in "keptBack" never comes, so a longer limit than 200 ms would only slow the test
// down.
INSTANTIATE_TEST_SUITE_P(
    Titles, ChatMissionEngineTitleTest,
    testing::Values(TitleCase{"answered", true, TestWait::readyLimit, QStringLiteral("Salut")},
                    TitleCase{"keptBack", false, std::chrono::milliseconds(200), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
