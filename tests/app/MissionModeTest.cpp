/*
 * Runs the two headless modes, mission and missionPlan, inside the test process against a scripted
 * engine, then compares the exit code, the printed lines and what the engine recorded. A test
 * fills `engine->turns` before the run, because the run helpers return when the mode has finished.
 * The mode receives a forwarding wrapper and a print callback, so the engine and the `printed`
 * list stay readable afterwards. Projects go through the shared ProjectManager, which the tests
 * also read to build expected outlines and to see what a run created.
 */
#include "app/HeadlessModes.h"
#include "app/ScriptedEngine.h"
#include "store/ProjectManager.h"
#include "support/NoNamespaces.h"
#include "support/QtPrinters.h"

#include <QCoroTask>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using S = ScriptedEngine;

// Must match the closing message character for character, since it is compared as a whole printed
// line behind "[system] ".
const QString interrupted = "Tache interrompue avant la fin.";

class MissionModeTest : public ::testing::Test {
protected:
    // Blocks in an event loop until the coroutine ends, so timers and queued signals still work
    // during the run. The return value is the mode's exit code.
    int runMission(QString project, QString request,
                   HeadlessModes::MissionLimits limits = {HeadlessModes::missionRunLimit}) {
        return QCoro::waitFor(
            HeadlessModes::mission(project, request, takeEngine(), printer(), limits));
    }
    // Same wait for the mode with a planning phase; the default limit here is `planPhaseLimit`.
    int runMissionPlan(QString project, QString request,
                       HeadlessModes::MissionLimits limits = {HeadlessModes::planPhaseLimit}) {
        return QCoro::waitFor(
            HeadlessModes::missionPlan(project, request, takeEngine(), printer(), limits));
    }
    // Reads the workspace as it is at the time of the call, so call it after the run, once the
    // project exists.
    QString outline(const QString& projectId) {
        return ProjectManager::shared().workspaceOutline(projectId, 120);
    }

    ProjectManager& pm = ProjectManager::shared();
    // Declared before `engine`: members are initialised in declaration order, and `engine` takes
    // its pointer from this one.
    std::unique_ptr<S> owned = std::make_unique<S>();
    S* engine = owned.get(); // kept alive by the test after the mode is done
    // One entry per call of the print callback; an outline is therefore a single entry, even if it
    // spans several lines.
    QStringList printed;

private:
    // Keeper borrows the scripted engine by raw pointer. When the mode destroys its Keeper, the
    // counters and messages remain in `owned`, which the fixture frees.
    std::unique_ptr<MissionEngine> takeEngine() {
        // The mode owns its engine; the test keeps it to look at afterwards.
        struct Keeper : MissionEngine {
            S* inner;
            explicit Keeper(S* e)
                : inner(e) {
                // Relays signal to signal, because the mode can connect to the Keeper but does not
                // know the inner engine. Without it, a mode waiting on this signal would not hear
                // a turn start or end.
                connect(inner, &MissionEngine::turnRunningChanged, this,
                        &MissionEngine::turnRunningChanged);
            }
            void setAutoApprove(bool on) override { inner->setAutoApprove(on); }
            void setPlanFirst(bool on) override { inner->setPlanFirst(on); }
            void send(const QString& t, const Project& p, const QString& c) override {
                inner->send(t, p, c);
            }
            void approvePlan() override { inner->approvePlan(); }
            void stop() override { inner->stop(); }
            bool pendingPlanApproval() const override { return inner->pendingPlanApproval(); }
            QList<ChatMessage> messages() const override { return inner->messages(); }
            bool turnRunning() const override { return inner->turnRunning(); }
        };
        return std::make_unique<Keeper>(engine);
    }
    // Captures the fixture itself, which is sound because the run helpers wait for the mode before
    // returning.
    HeadlessModes::Print printer() {
        return [this](const QString& line) { printed.append(line); };
    }
};

TEST_F(MissionModeTest, FinishedRunPrintsItsSectionsAndExitsZero) {
    // The project must be unknown here, so that finding it after the run shows the mode created
    // it.
    ASSERT_FALSE(pm.project("demo"));
    // The second line of the write output is expected to be dropped, and the failed `ls` prints as
    // ERREUR without changing the exit code. The assistant message without text gives no line in
    // the conversation section.
    engine->turns = {S::Turn{{S::message("assistant", "",
                                         {S::tool("write", "Ecrit index.html", "Fichier cree.\nok"),
                                          S::tool("execute", "ls", "absent", true)}),
                              S::message("assistant", "Le site est pret.")}}};

    EXPECT_EQ(runMission("demo", "Fais un site"), 0);

    ASSERT_TRUE(pm.project("demo"));
    EXPECT_TRUE(engine->autoApprove);
    EXPECT_FALSE(engine->planFirst);
    EXPECT_EQ(engine->sent, QStringList({"Fais un site"}));
    EXPECT_EQ(engine->sentProject, "demo");
    EXPECT_TRUE(pm.conversation("demo", engine->sentConversation));
    EXPECT_EQ(engine->stops, 0);
    EXPECT_EQ(
        printed,
        QStringList({"=== OUTILS APPELES ===", "[write] Ecrit index.html -> ok | Fichier cree.",
                     "[execute] ls -> ERREUR | absent", "", "=== ARBORESCENCE ===", outline("demo"),
                     "", "=== FIN DE CONVERSATION ===", "[user] Fais un site",
                     "[assistant] Le site est pret."}));
}

// Where bubblewrap cannot run, the report says that the run's commands ran unconfined, and
// why; a run without a command has nothing to say.
TEST_F(MissionModeTest, CommandsRunOutsideTheSandboxAreReportedWithTheCause) {
    ASSERT_TRUE(refuseNamespaces());
    engine->turns = {S::Turn{{S::message("assistant", "",
                                         {S::tool("write", "Ecrit index.html", "Fichier cree."),
                                          S::tool("execute", "npm install", "ok")}),
                              S::message("assistant", "Installe.")}}};

    EXPECT_EQ(runMission("demo", "Installe"), 0);

    // The sandbox notice comes straight after the tool lines; the rest of the report is left to
    // the test above.
    EXPECT_EQ(
        printed.mid(0, 4),
        QStringList({"=== OUTILS APPELES ===", "[write] Ecrit index.html -> ok | Fichier cree.",
                     "[execute] npm install -> ok | ok",
                     "Bac a sable indisponible (bwrap: Creating new namespace failed: "
                     "Operation not permitted) : les commandes ont tourne sans lui."}));
}

TEST_F(MissionModeTest, ARunWithoutCommandsSaysNothingOfTheSandbox) {
    ASSERT_TRUE(refuseNamespaces());
    engine->turns = {S::Turn{{S::message("assistant", "", {S::tool("write", "Ecrit a", "ok")}),
                              S::message("assistant", "Fait.")}}};

    EXPECT_EQ(runMission("demo", "Ecris"), 0);

    // The empty third entry is the separator before the next section, so no notice slipped in
    // after the tool line.
    EXPECT_EQ(printed.mid(0, 3),
              QStringList({"=== OUTILS APPELES ===", "[write] Ecrit a -> ok | ok", ""}));
}

TEST_F(MissionModeTest, ExistingProjectIsUsedAsItIs) {
    const Project existing = *pm.createProject("site", "Un site", "qwen3:8b");
    engine->turns = {S::Turn{{S::message("assistant", "Fait.")}}};
    // Counted after the project was created, so a duplicate made by the run would show as one
    // more.
    const qsizetype projects = pm.projects().size();

    EXPECT_EQ(runMission(existing.id, "Ajoute une page"), 0);

    EXPECT_EQ(pm.projects().size(), projects);
    EXPECT_EQ(engine->sentProject, existing.id);
}

struct FailureCase {
    const char* name;
    // Messages the single scripted turn adds; an empty list is a turn that ends without an answer.
    QList<ChatMessage> adds;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase; otherwise a failure would print the raw bytes of the object.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class MissionFailureTest : public MissionModeTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MissionFailureTest, ExitsOne) {
    engine->turns = {S::Turn{GetParam().adds}};
    EXPECT_EQ(runMission("demo", "Fais un site"), 1);
    // The report is still printed on failure, and its tools heading comes first even though no
    // tool was called.
    EXPECT_EQ(printed.first(), "=== OUTILS APPELES ===");
}

// The failures take different shapes: an assistant text that opens with a warning sign, a system
// message after an empty answer, and no answer. The lambda turns `name` into the test suffix, so
// names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissionFailureTest,
    ::testing::Values(
        FailureCase{"ModelCallFailed",
                    {S::message("assistant", "\u26A0\uFE0E Le modele n'a rien renvoye.")}},
        FailureCase{"StoppedOnItsBudget",
                    {S::message("assistant", ""),
                     S::message("system", "Arret : budget epuise (80 etapes, 900 s).")}},
        FailureCase{"EndedWithoutConclusion",
                    {S::message("assistant", ""),
                     S::message("system", "La tache s'est arretee sans conclusion du modele.")}},
        FailureCase{"NoAnswerAtAll", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MissionModeTest, RunPastItsLimitIsStoppedAndClosedBeforeTheReport) {
    // The last `false` leaves the turn running until the engine is stopped, so the 10 ms limit is
    // what ends it.
    engine->turns = {S::Turn{{S::message("assistant", "Je commence...")}, false, false}};

    EXPECT_EQ(runMission("demo", "Fais un site", {10ms}), 1);

    EXPECT_EQ(engine->stops, 1);
    EXPECT_EQ(engine->closedTurns, 1); // the closing step ran before the report
    EXPECT_FALSE(engine->turnRunning());
    EXPECT_EQ(printed.last(), "[system] " + interrupted);
}

TEST_F(MissionModeTest, EngineThatNeverStartsIsWaitedForUpToTheLimit) {
    // No turn to play: the send is dropped, as the engine drops a send while a turn runs.
    EXPECT_EQ(runMission("demo", "Fais un site", {10ms}), 1);
    // No turn was running when the limit passed, so there was nothing to stop, yet the exit code
    // is still 1.
    EXPECT_EQ(engine->stops, 0);
    EXPECT_EQ(printed.last(), "[user] Fais un site");
}

TEST_F(MissionModeTest, ReportEndsWithTheLastFourMessagesThatHaveText) {
    // With the request, the conversation holds six messages. The last four are the empty one,
    // "deux", "trois" and the 600 x; the empty one is then skipped, so three lines remain and "un"
    // is not brought back to fill the gap. The long text is cut to 500 characters.
    engine->turns = {S::Turn{{S::message("assistant", "un"), S::message("assistant", ""),
                              S::message("assistant", "deux"), S::message("assistant", "trois"),
                              S::message("assistant", QString(600, u'x'))}}};

    EXPECT_EQ(runMission("demo", "Fais un site"), 0);

    EXPECT_EQ(printed.mid(printed.indexOf("=== FIN DE CONVERSATION ===") + 1),
              QStringList(
                  {"[assistant] deux", "[assistant] trois", "[assistant] " + QString(500, u'x')}));
}

TEST_F(MissionModeTest, ToolLinesCutLabelAndFirstOutputLine) {
    // The label goes from 80 to 70 characters and the first output line from 100 to 90, while
    // "suite" is dropped. An empty output keeps the separator and its trailing space.
    engine->turns = {
        S::Turn{{S::message("assistant", "Fait.",
                            {S::tool("search", QString(80, u'l'), QString(100, u'o') + "\nsuite"),
                             S::tool("lister", "racine", "")})}}};

    EXPECT_EQ(runMission("demo", "Cherche"), 0);

    EXPECT_EQ(printed.at(1), "[search] " + QString(70, u'l') + " -> ok | " + QString(90, u'o'));
    EXPECT_EQ(printed.at(2), "[lister] racine -> ok | ");
}

TEST_F(MissionModeTest, PlanModeWithoutAPlanEndsAfterTheFirstPhase) {
    engine->turns = {S::Turn{{S::message("assistant", "Bonjour !")}}};

    EXPECT_EQ(runMissionPlan("plan", "Dis bonjour."), 0);

    EXPECT_TRUE(engine->autoApprove);
    EXPECT_TRUE(engine->planFirst);
    EXPECT_EQ(engine->approvals, 0);
    // The planning report cuts the outline to 200 characters, unlike the final tree, which is
    // printed whole.
    EXPECT_EQ(printed, QStringList({"=== PHASE PLAN ===", "plan en attente de validation : false",
                                    "workspace : " + outline("plan").left(200)}));
}

TEST_F(MissionModeTest, ApprovedPlanRunsAndReportsTheExecutionPhaseOnly) {
    // The `true` after the messages leaves a plan waiting for approval; approving it plays the
    // second turn. The "[plan]" line must not come back in the execution section.
    engine->turns = {S::Turn{{S::message("assistant", "Voici le plan.",
                                         {S::tool("plan", "3 etapes", "Plan propose.")})},
                             true},
                     S::Turn{{S::message("assistant", "",
                                         {S::tool("write", "Ecrit index.html", "Fichier cree.")}),
                              S::message("assistant", "Termine.")}}};

    EXPECT_EQ(runMissionPlan("plan", "Fais un site"), 0);

    EXPECT_EQ(engine->approvals, 1);
    EXPECT_EQ(
        printed,
        QStringList(
            {"=== PHASE PLAN ===", "[plan] 3 etapes -> ok | Plan propose.",
             "plan en attente de validation : true", "workspace : " + outline("plan").left(200), "",
             "=== VALIDATION -> EXECUTION ===", "[write] Ecrit index.html -> ok | Fichier cree.",
             "", "=== ARBORESCENCE FINALE ===", outline("plan"), "[assistant] Termine."}));
}

TEST_F(MissionModeTest, PlanExecutionPastItsLimitExitsOne) {
    // The planning turn ends by itself and the execution turn does not. The limit is seconds
    // rather than 10 ms so that planning can finish before it.
    engine->turns = {S::Turn{{S::message("assistant", "Plan.")}, true},
                     S::Turn{{S::message("assistant", "Je travaille...")}, false, false}};

    EXPECT_EQ(runMissionPlan("plan", "Fais un site", {5s}), 1);

    EXPECT_EQ(engine->approvals, 1) << "the planning phase ended in time";
    EXPECT_EQ(engine->stops, 1);
    // One closing for the planning turn and one for the stopped execution turn.
    EXPECT_EQ(engine->closedTurns, 2);
}

} // namespace
