/*
 * Drives whole agent turns against queued model replies and checks what the engine does with the
 * tool calls in them: refuse them for a mode, run them together, answer them from an earlier call,
 * ask the user, or send the model back to work. Each test queues its replies before the turn that
 * consumes them starts. What the model was told about its calls is read back from request 1, the
 * one that follows the reply holding them. The user's side of the same turn is read from the
 * engine: cards, notes, statuses, plan state and the workspace revision.
 */
#include "AgentTurnSupport.h"

#include <QFile>

namespace {

// One mode and the exact text its refused calls must be answered with. When planFirst is false the
// test turns read-only on instead, so exactly one of the two modes is active in each case.
struct Restriction {
    const char* name;
    bool planFirst;
    QString refusal;
};

// gtest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Restriction& c, std::ostream* out) {
    *out << c.name;
}

class RestrictionTest : public AgentTurnTest, public ::testing::WithParamInterface<Restriction> {};

// What changes stored data or runs something is held back, with no sheet asking for it first:
// the workspace-changing tools, the background server, a restore, the user's memory replaced, a
// new project, a tool of an MCP server and a file the desktop may run. The rest runs: reading,
// listing the restore points, the memory read and the page pilot.
TEST_P(RestrictionTest, OnlyWhatWritesOrRunsIsRefused) {
    const Restriction& r = GetParam();
    engine->setPlanFirst(r.planFirst);
    engine->setReadOnly(!r.planFirst);
    // A script by its name, and one whose name says document but whose first line runs it.
    ASSERT_TRUE(
        pm().writeFile(project.id, QStringLiteral("run.sh"), QStringLiteral("touch x\n")).ok());
    ASSERT_TRUE(pm().writeFile(project.id, QStringLiteral("notes.txt"),
                               QStringLiteral("#!/bin/sh\ntouch x\n"))
                    .ok());
    // Every sheet is answered yes, and counted.
    engine->setAutoApprove(false);
    QStringList asked;
    // The signal also fires when a request goes away, so the guard skips those calls. The tool
    // name is noted before the accept, because accepting clears the pending request.
    QObject::connect(engine.get(), &ChatViewModel::pendingPermissionChanged, engine.get(), [&] {
        if (!engine->hasPendingPermission()) return;
        asked.append(engine->permissionTool());
        engine->acceptPermission();
    });
    // One set of arguments serves all the changing tools. Its values name what a call that got
    // through would leave behind: x.txt in the workspace and a project called intrus, both looked
    // for at the end.
    const QJsonObject writing{{"path", "x.txt"},
                              {"content", "x"},
                              {"command", "ls"},
                              {"objectif", "faire"},
                              {"name", "intrus"}};
    const QStringList changing{"write",   "edit",    "mkdir",    "delete",     "move",
                               "execute", "base",    "document", "historique", "blender",
                               "lancer",  "memoire", "projet",   "mcp"};
    QList<std::pair<QString, std::optional<QJsonObject>>> calls;
    for (const QString& tool : changing)
        calls.append({tool, writing});
    calls.append(native("open", {{"path", "run.sh"}}));
    calls.append(native("open", {{"path", "notes.txt"}}));
    // Everything queued so far must be refused: 14 changing tools and 2 opens, so refused is 16.
    // From index 16 on, calls must run. A new refused call belongs above this line and a new
    // permitted one below it.
    const qsizetype refused = calls.size();
    // historique and memoire stand in both lists, since their arguments decide. memoire with a
    // content is refused and without one is a read; historique passes when bare or with "voir" as
    // its target.
    const QList<std::pair<QString, std::optional<QJsonObject>>> running{
        native("historique"),
        native("historique", {{"path", "x.txt"}, {"name", "0123456"}, {"to", "voir"}}),
        native("memoire"), native("cliquer"), native("arreter")};
    calls.append(running);
    calls.append(native("read", {{"path", "a.txt"}}));
    calls.append(native("chercher", {{"pattern", "musee"}}));
    queueNative(calls);
    // A reply without a tool call lets the turn come to its end.
    queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("explore"), ChatMode::agent);

    // The tool outputs travel in the second request, so the test has to stop here if it was never
    // made.
    ASSERT_GE(streamedChats().size(), 2);
    const auto outputs = toolOutputs(requestJson(1));
    ASSERT_EQ(outputs.size(), calls.size());
    for (qsizetype at = 0; at < calls.size(); ++at) {
        EXPECT_EQ(outputs.at(at).first, calls.at(at).first);
        // The comparison works both ways: a call below index 16 must carry the refusal, and a
        // later one must carry anything but that text.
        EXPECT_EQ(outputs.at(at).second == r.refusal, at < refused)
            << at << " " << calls.at(at).first.toStdString() << ": "
            << outputs.at(at).second.toStdString();
    }
    // Index 16 + 2 is the third running call, the bare memoire. Its place in that list must not
    // change.
    EXPECT_TRUE(
        outputs.at(refused + 2).second.startsWith(QStringLiteral("MEMOIRE UTILISATEUR ACTUELLE")));
    // The read is the second to last of the 23 calls, at index 21, with the search after it. A
    // call added at the end would shift this.
    EXPECT_EQ(outputs.at(outputs.size() - 2).second, QString(4000, QLatin1Char('a')));
    EXPECT_EQ(searchRuns(), 1);
    EXPECT_FALSE(QFile::exists(pm().workspaceURL(project.id) + QStringLiteral("/x.txt")));
    // Refused changing tools still count as changes for the views, as do the two listings.
    EXPECT_EQ(engine->workspaceRevision(), 12);
    // Nothing refused was asked for first, and nothing else needed asking.
    EXPECT_EQ(asked, QStringList{});
    EXPECT_FALSE(pm().project("intrus"));
}

INSTANTIATE_TEST_SUITE_P(Turns, RestrictionTest,
                         ::testing::Values(Restriction{"PlanFirst", true, planRefusal},
                                           Restriction{"ReadOnly", false, readOnlyRefusal}),
                         [](const ::testing::TestParamInfo<Restriction>& info) {
                             // gtest accepts only letters, digits and underscores here, and each
                             // name must be unique within the suite.
                             return std::string(info.param.name);
                         });

// Starts no agent and only echoes the objectif, so each output tells which call it came from: "a"
// gives "fait : a".
QCoro::Task<ToolResult> subTask(ToolCall call, ToolContext) {
    co_return ToolFrame::ok(call, QStringLiteral("fait : ") + call.objectif.value_or(QString()));
}

// The sub-agents run: their own calls meet the read-only refusals in their engines.
TEST_F(AgentTurnTest, TwoSubTasksInAReadOnlyTurnRunTogether) {
    engine->setReadOnly(true);
    ToolRegistry::shared().add(QStringLiteral("soustache"), &subTask);
    queueNative(
        {native("soustache", {{"objectif", "a"}}), native("soustache", {{"objectif", "b"}})});
    queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("delegue"), ChatMode::agent);
    const auto outputs = toolOutputs(requestJson(1));
    ASSERT_EQ(outputs.size(), 2);
    // The outputs keep the order of the calls although the two ran together.
    EXPECT_EQ(outputs.at(0).second, QStringLiteral("fait : a"));
    EXPECT_EQ(outputs.at(1).second, QStringLiteral("fait : b"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("2 sous-taches en parallele...")));
}

TEST_F(AgentTurnTest, APlanFirstTurnEndsAtItsPlanAndTheApprovedTurnRunsFreely) {
    engine->setPlanFirst(true);
    // The write sits behind the plan in the same reply, so tard.txt would appear if the turn went
    // on past its plan.
    queueNative({native("plan", {{"steps", QJsonArray{"lire", "ecrire"}}}),
                 native("write", {{"path", "tard.txt"}, {"content", "x"}})});
    sendAndWait(QStringLiteral("fais un site"), ChatMode::agent);

    EXPECT_TRUE(requestMessages(0).last().startsWith(QStringLiteral("user: MODE PLAN ACTIF")));
    EXPECT_EQ(notes().last(), QStringLiteral("Plan propose — rien n'a ete modifie. Clique « "
                                             "Executer le plan », ou reponds pour l'ajuster."));
    EXPECT_TRUE(engine->pendingPlanApproval());
    EXPECT_EQ(engine->planRevision(), 1);
    EXPECT_FALSE(QFile::exists(pm().workspaceURL(project.id) + QStringLiteral("/tard.txt")));
    EXPECT_EQ(engine->livePlan()->steps, (QStringList{"lire", "ecrire"}));

    queueNative({native("write", {{"path", "site.txt"}, {"content", "x"}})});
    queueText(QStringLiteral("Le site est ecrit dans site.txt."));
    // Created after the planning turn has ended, so a count of 1 means the approved turn, and
    // before approvePlan, so its signal cannot be missed.
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->approvePlan();
    EXPECT_FALSE(engine->pendingPlanApproval());
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    // The planning turn made request 0 alone, as it stopped at the plan without asking the model
    // again. Request 1 therefore opens the approved turn.
    const QStringList sent = requestMessages(1);
    EXPECT_TRUE(sent.last().endsWith(
        QStringLiteral("Plan approuve. Execute-le maintenant, etape par etape, en avancant le "
                       "plan a chaque etape terminee, puis verifie et conclus.")));
    EXPECT_TRUE(QFile::exists(pm().workspaceURL(project.id) + QStringLiteral("/site.txt")));
    EXPECT_FALSE(engine->planApprovedNext);
    // The work changed the workspace: the final answer finished the plan.
    EXPECT_EQ(engine->livePlan()->currentStep, 3);
    EXPECT_EQ(engine->livePlan()->label, QStringLiteral("termine (2/2)"));
}

TEST_F(AgentTurnTest, RepeatedSearchesAndSkillsAreAnsweredFromTheTurn) {
    // Both pairs sit in one reply, so the repeat is caught among the calls of a single batch and
    // not only between requests.
    queueNative({native("chercher", {{"pattern", "musee"}}),
                 native("chercher", {{"pattern", "musee"}}), native("skill"), native("skill")});
    queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("cherche"), ChatMode::agent);

    EXPECT_EQ(searchRuns(), 1);
    const auto outputs = toolOutputs(requestJson(1));
    ASSERT_EQ(outputs.size(), 4);
    EXPECT_TRUE(outputs.at(1).second.startsWith(QStringLiteral("DEJA FAIT : ce meme appel")));
    // The first skill call gets its real answer; only the second one is pointed back to it.
    EXPECT_FALSE(outputs.at(2).second.startsWith(QStringLiteral("DEJA CHARGE")));
    EXPECT_EQ(outputs.at(3).second,
              QStringLiteral("DEJA CHARGE dans cette tache : relis-la plus haut dans "
                             "l'historique, elle n'a pas change. Passe a l'action."));
    const ChatMessage& step = engine->messages().at(1);
    // The answered repeat is shown as a normal card, not as a failed one.
    EXPECT_FALSE(step.tools->at(1).isError);

    // A new turn searches again.
    waitForTitle();
    queueNative({native("chercher", {{"pattern", "musee"}})});
    queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("encore"), ChatMode::agent);
    // The counter runs over the whole test: one search from the first turn and one from this turn.
    // What is remembered to spot repeats ends with the turn.
    EXPECT_EQ(searchRuns(), 2);
}

TEST_F(AgentTurnTest, APlanCallWithoutStepsAdvancesTheStoredPlan) {
    queueNative({native("plan", {{"steps", QJsonArray{"a", "b", "c", "d"}}, {"etape", 2}})});
    // With no steps and no etape the stored list is kept and the step moves on by one, from 2 to
    // 3.
    queueNative({native("plan")});
    queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("planifie"), ChatMode::agent);

    const std::optional<ChatViewModel::PlanStatus> status = engine->currentPlanStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->steps, (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(status->etape, 3);
    EXPECT_EQ(engine->planRevision(), 0);
}

TEST_F(AgentTurnTest, ARefusedNativeWriteIsRecordedAndStillCountsAsAChange) {
    engine->setAutoApprove(false);
    ToolRegistry::shared().add(QStringLiteral("execute"), &writeFile);
    queueNative({native("execute", {{"command", "rm -rf build"}})});
    queueText(QString(900, QLatin1Char('z')));
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    // send is used here and not sendAndWait, because the turn cannot finish until the test itself
    // answers the permission request.
    engine->send(QStringLiteral("nettoie"), project, conversationId, ChatMode::agent);
    ASSERT_TRUE(waitUntil([&] { return engine->hasPendingPermission(); }));
    EXPECT_EQ(engine->statusLine(), QStringLiteral("En attente d'autorisation..."));
    engine->refusePermission();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));

    const auto outputs = toolOutputs(requestJson(1));
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_EQ(outputs.first().second,
              QStringLiteral("Refuse par l'utilisateur. N'insiste pas : propose une alternative "
                             "ou termine."));
    // A refused native call raises the revision all the same, whereas the refused call written as
    // text in the last test leaves it at 0.
    EXPECT_EQ(engine->workspaceRevision(), 1);
}

TEST_F(AgentTurnTest, AFailedCheckSendsTheFinalAnswerBackUntilTheTurnStalls) {
    // Three rounds are queued, each a check followed by an answer claiming success. The failed
    // check makes the engine resume instead of accepting that answer, until it gives up.
    for (int i = 0; i < 3; ++i) {
        queueText(QStringLiteral("{\"tool\":\"check\",\"path\":\"index.html\"}"));
        queueText(QStringLiteral("Tout est pret, la page marche parfaitement bien."));
    }
    sendAndWait(QStringLiteral("verifie la page"), ChatMode::agent);

    EXPECT_TRUE(statuses.contains(QStringLiteral("Verification en echec — reprise automatique")));
    // The closing note passes on the check's own error, so the user sees what blocked the turn.
    EXPECT_TRUE(notes().last().contains(
        QStringLiteral("Ce qui bloque :\nReferenceError: x is not defined")));
}

} // namespace

namespace {

TEST_F(AgentTurnTest, ARefusedCallFromTextTellsTheModelAndShowsTheRefusedCard) {
    engine->setAutoApprove(false);
    ToolRegistry::shared().add(QStringLiteral("execute"), &writeFile);
    // The call is embedded in the prose. The engine has to split the reply: the sentence stays as
    // the message and the JSON becomes the call.
    queueText(QStringLiteral("Je nettoie.\n{\"tool\":\"execute\",\"command\":\"rm -rf build\"}"));
    queueText(QString(900, QLatin1Char('z')));
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->send(QStringLiteral("nettoie"), project, conversationId, ChatMode::agent);
    ASSERT_TRUE(waitUntil([&] { return engine->hasPendingPermission(); }));
    engine->refusePermission();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));

    // A call written as text has no tool output to fill, so the refusal reaches the model as a
    // user message that names the tool.
    EXPECT_EQ(requestMessages(1).last(),
              QStringLiteral("user: L'utilisateur a REFUSE l'outil execute. N'insiste pas, "
                             "propose une alternative ou termine."));
    const ChatMessage& step = engine->messages().at(1);
    EXPECT_EQ(step.content, QStringLiteral("Je nettoie."));
    ASSERT_TRUE(step.tools);
    // The card carries only the short sentence; the advice on what to do next is meant for the
    // model.
    EXPECT_EQ(step.tools->first().output, QStringLiteral("Refuse par l'utilisateur."));
    EXPECT_TRUE(step.tools->first().isError);
    EXPECT_EQ(engine->workspaceRevision(), 0);
}

} // namespace
