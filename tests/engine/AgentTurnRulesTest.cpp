#include "EngineTestSupport.h"
#include "engine/AgentTurn.h"

namespace {

struct EscalationCase {
    const char* name;
    QString current;
    QStringList available;
    std::optional<QString> preferred;
    std::optional<QString> expected;
};

void PrintTo(const EscalationCase& c, std::ostream* out) {
    *out << c.name;
}

class EscalationTest : public ::testing::TestWithParam<EscalationCase> {};

TEST_P(EscalationTest, PicksTheStrongerModel) {
    const EscalationCase& c = GetParam();
    EXPECT_EQ(AgentTurn::pickEscalationModel(c.current, c.available, c.preferred), c.expected);
}

const QStringList glm{"gemma4:12b", "glm-5.3-flash:cloud", "glm-5.3:cloud"};

INSTANTIATE_TEST_SUITE_P(
    Models, EscalationTest,
    ::testing::Values(
        EscalationCase{"LocalToFirstCloud", "gemma4:12b", glm, std::nullopt, "glm-5.3-flash:cloud"},
        EscalationCase{"FlashToSameFamily", "glm-5.3-flash:cloud", glm, std::nullopt,
                       "glm-5.3:cloud"},
        EscalationCase{"OnlyFlashLeft",
                       "glm-5.3:cloud",
                       {"glm-5.3:cloud", "glm-5.3-flash:cloud"},
                       std::nullopt,
                       std::nullopt},
        EscalationCase{"PreferenceEqualToCurrentIgnored", "gemma4:12b", glm,
                       QStringLiteral("gemma4:12b"), "glm-5.3-flash:cloud"},
        EscalationCase{"ListedLocalPreferenceWins", "glm-5.3:cloud", glm,
                       QStringLiteral("gemma4:12b"), "gemma4:12b"},
        EscalationCase{"UnlistedPreferenceIgnored", "gemma4:12b", glm, QStringLiteral("absent"),
                       "glm-5.3-flash:cloud"},
        EscalationCase{"GemmaCloudFirstForLocal",
                       "qwen:7b",
                       {"qwen:7b", "glm-5.3:cloud", "gemma3:27b-cloud"},
                       std::nullopt,
                       "gemma3:27b-cloud"},
        EscalationCase{"NameWithoutDash",
                       "bigcloud",
                       {"bigcloud", "bigcloud2", "x:cloud"},
                       std::nullopt,
                       "bigcloud2"},
        EscalationCase{
            "NoCloudAtAll", "gemma4:12b", {"gemma4:12b", "qwen:7b"}, std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<EscalationCase>& info) {
        return std::string(info.param.name);
    });

struct StopCase {
    const char* name;
    int emptyAnswers;
    int sameStateCount;
    QString failure;
    int steps;
    qint64 elapsedMs;
    QString expected;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class StopMessageTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopMessageTest, SaysWhyTheTurnStopped) {
    const StopCase& c = GetParam();
    AgentTurnState state;
    state.emptyAnswers = c.emptyAnswers;
    state.sameStateCount = c.sameStateCount;
    state.lastCheckFailure = c.failure;
    state.steps = c.steps;
    const QDateTime now = state.turnStart.addMSecs(c.elapsedMs);
    EXPECT_EQ(AgentTurn::stopMessage(state, now), c.expected);
}

const QString emptyText = QStringLiteral(
    "Arret : le modele a renvoye 4 reponses vides d'affilee. Un modele plus grand passe souvent "
    "le pas — change de modele dans la barre de saisie, ou relance avec « Continuer la tache "
    "».\n\n");
const QString sameText = QStringLiteral(
    "Arret : la meme erreur revient 3 fois de suite sans que rien ne change dans le workspace. "
    "Continuer ne servirait a rien.\n\n");

INSTANTIATE_TEST_SUITE_P(
    Notes, StopMessageTest,
    ::testing::Values(
        StopCase{"EmptyAnswersWin", 4, 3, QString(), 5, 1000, emptyText},
        StopCase{"SameFailureWithTail", 0, 3, QStringLiteral("Erreur JS"), 5, 1000,
                 sameText + QStringLiteral("Ce qui bloque :\nErreur JS")},
        StopCase{"Budget", 0, 0, QString(), 80, 900700,
                 QStringLiteral("Arret : budget epuise (80 etapes, 900 s). « Continuer la tache "
                                "» reprend a partir d'ici.")}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

struct LockCase {
    const char* name;
    const char* call; // the call as the model writes it
    bool lockedOut;
    // For "open": whether the workspace file may run whatever its name says.
    bool runnable = false;
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

class LockedOutTest : public ::testing::TestWithParam<LockCase> {};

// A read-only or plan-first turn refuses what writes or runs, and only that.
TEST_P(LockedOutTest, RefusesOnlyWhatWritesOrRuns) {
    const std::optional<ToolCall> call = ToolCall::fromJsonText(GetParam().call);
    ASSERT_TRUE(call);
    EXPECT_EQ(AgentTurn::isLockedOut(*call, GetParam().runnable), GetParam().lockedOut);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LockedOutTest,
    ::testing::Values(
        LockCase{"Write", R"({"tool":"write","path":"a","content":"x"})", true},
        LockCase{"Edit", R"({"tool":"edit","path":"a","old":"x","new":"y"})", true},
        LockCase{"Mkdir", R"({"tool":"mkdir","path":"a"})", true},
        LockCase{"Delete", R"({"tool":"delete","path":"a"})", true},
        LockCase{"Move", R"({"tool":"move","path":"a","to":"b"})", true},
        LockCase{"Execute", R"({"tool":"execute","command":"ls"})", true},
        LockCase{"Base", R"({"tool":"base","path":"style.css"})", true},
        LockCase{"Document", R"({"tool":"document","path":"a.html","to":"pdf"})", true},
        LockCase{"Blender", R"({"tool":"blender","path":"scene.py"})", true},
        LockCase{"Lancer", R"({"tool":"lancer","command":"npm run dev"})", true},
        LockCase{"HistoriqueRestore", R"({"tool":"historique","path":"a","name":"0123456"})", true},
        // Notes are read into every later turn: replacing them is a change like any other.
        LockCase{"MemoireWrite", R"({"tool":"memoire","content":"aime le bleu"})", true},
        LockCase{"Projet", R"({"tool":"projet","name":"intrus"})", true},
        LockCase{"HistoriqueList", R"({"tool":"historique"})", false},
        LockCase{"HistoriqueShow",
                 R"({"tool":"historique","path":"a","name":"0123456","to":"voir"})", false},
        LockCase{"MemoireRead", R"({"tool":"memoire"})", false},
        LockCase{"Read", R"({"tool":"read","path":"a"})", false},
        LockCase{"Chercher", R"({"tool":"chercher","pattern":"x"})", false},
        // A tool of another program does what that program does.
        LockCase{"Mcp", R"({"tool":"mcp","name":"serveur/outil"})", true},
        // What the desktop may run, by its name or by what it holds.
        LockCase{"OpenScript", R"({"tool":"open","path":"outils/run.sh"})", true},
        LockCase{"OpenLauncher", R"({"tool":"open","path":"app.desktop"})", true},
        LockCase{"OpenFileWithoutType", R"({"tool":"open","path":"bin/outil"})", true},
        LockCase{"OpenRunnableDocumentName", R"({"tool":"open","path":"notes.txt"})", true, true},
        LockCase{"OpenDocument", R"({"tool":"open","path":"rapport.pdf"})", false},
        LockCase{"OpenPage", R"({"tool":"open","path":"site/index.html"})", false},
        LockCase{"OpenWebAddress", R"({"tool":"open","path":"https://exemple.org/run.sh"})", false},
        LockCase{"Cliquer", R"({"tool":"cliquer","name":"OK"})", false},
        LockCase{"Remplir", R"({"tool":"remplir","name":"q","content":"x"})", false},
        LockCase{"Naviguer", R"({"tool":"naviguer","url":"https://exemple.org/"})", false},
        LockCase{"Lirepage", R"({"tool":"lirepage"})", false},
        LockCase{"Check", R"({"tool":"check"})", false},
        LockCase{"CheckRemote", R"({"tool":"check","path":"https://exemple.org/"})", false},
        LockCase{"Soustache", R"({"tool":"soustache","objectif":"x"})", false},
        LockCase{"Arreter", R"({"tool":"arreter"})", false},
        LockCase{"Journal", R"({"tool":"journal"})", false},
        LockCase{"List", R"({"tool":"list","path":"."})", false},
        LockCase{"Glob", R"({"tool":"glob","pattern":"*.js"})", false},
        LockCase{"Grep", R"({"tool":"grep","pattern":"x"})", false},
        LockCase{"Plan", R"({"tool":"plan","steps":["a"]})", false},
        LockCase{"Skill", R"({"tool":"skill","name":"x"})", false},
        LockCase{"Paquet", R"({"tool":"paquet","name":"three"})", false},
        LockCase{"Web", R"({"tool":"web","url":"https://exemple.org/"})", false},
        LockCase{"Chronologie", R"({"tool":"chronologie","path":"a.mp4"})", false},
        LockCase{"Carte", R"({"tool":"carte"})", false},
        LockCase{"Question", R"({"tool":"question","content":"?","options":["a","b"]})", false}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

class PlanTest : public EngineTest {
protected:
    static ChatMessage withPlans(const QList<std::pair<QStringList, std::optional<int>>>& plans) {
        ChatMessage made = message(QStringLiteral("assistant"), QString());
        QList<ToolInvocation> tools;
        for (const auto& [steps, current] : plans) {
            ToolInvocation card;
            card.tool = QStringLiteral("plan");
            card.steps = steps;
            card.currentStep = current;
            tools.append(card);
        }
        made.tools = tools;
        return made;
    }
};

TEST_F(PlanTest, TheNewestPlanIsTheLastInvocationWithSteps) {
    loadMessages({withPlans({{{"a", "b", "c"}, std::nullopt}}),
                  withPlans({{{"x", "y"}, 2}, {{"p", "q", "r", "s"}, 2}, {{}, std::nullopt}})});
    const std::optional<ChatViewModel::PlanStatus> status = engine->currentPlanStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->steps, (QStringList{"p", "q", "r", "s"}));
    EXPECT_EQ(status->etape, 2);

    engine->completePlan();
    EXPECT_EQ(engine->livePlan()->currentStep, 5);
    EXPECT_EQ(engine->livePlan()->label, QStringLiteral("termine (4/4)"));
    const QList<ChatMessage> before = engine->messages();
    engine->completePlan();
    EXPECT_EQ(engine->messages(), before);
    EXPECT_EQ(engine->messages().at(1).tools->at(0).currentStep, 2);
}

TEST_F(PlanTest, APlanWithoutCurrentStepIsAtItsFirstStep) {
    loadMessages({withPlans({{{"a", "b", "c"}, std::nullopt}})});
    EXPECT_EQ(engine->currentPlanStatus()->etape, 1);
}

TEST_F(PlanTest, ApprovingWithoutAWaitingPlanDoesNothing) {
    loadMessages({withPlans({{{"a"}, std::nullopt}})});
    engine->approvePlan();
    EXPECT_FALSE(engine->planApprovedNext);
    EXPECT_EQ(engine->messages().size(), 1);
}

struct MediaCase {
    const char* name;
    QString tool;
    std::optional<QString> screenshot;
    std::optional<QStringList> frames;
    std::optional<QString> audio;
    QStringList images;
    QString text;
    bool message;
};

void PrintTo(const MediaCase& c, std::ostream* out) {
    *out << c.name;
}

class MediaTest : public EngineTest, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(MediaTest, CarriesTheResultMedia) {
    const MediaCase& c = GetParam();
    models.addModel(QStringLiteral("oreille:1b"), {"completion", "audio"});
    ToolResult result;
    result.tool = c.tool;
    result.screenshot = c.screenshot;
    result.frames = c.frames;
    result.audioClip = c.audio;
    const std::optional<OllamaMessage> follow =
        run(AgentTurn::mediaFollowUp(result, QStringLiteral("oreille:1b")));
    ASSERT_EQ(follow.has_value(), c.message);
    if (!follow) return;
    EXPECT_EQ(follow->role(), QStringLiteral("user"));
    EXPECT_EQ(follow->images.value_or(QStringList()), c.images);
    EXPECT_EQ(follow->content, c.text);
}

const QString captureText = QStringLiteral(
    "L'image jointe est la page telle qu'elle s'affiche. Regarde-la : si la mise en page est "
    "ratee, corrige-la.");

INSTANTIATE_TEST_SUITE_P(
    Results, MediaTest,
    ::testing::Values(
        MediaCase{
            "CheckCapture", "check", "cap", std::nullopt, std::nullopt, {"cap"}, captureText, true},
        MediaCase{"VideoFrames",
                  "lirevideo",
                  "cap",
                  QStringList{"f1", "f2"},
                  std::nullopt,
                  {"f1", "f2"},
                  "Document joint : le rendu produit par l'outil lirevideo.",
                  true},
        MediaCase{"EmptyFramesGiveCapture",
                  "document",
                  "cap",
                  QStringList{},
                  std::nullopt,
                  {"cap"},
                  "Document joint : le rendu produit par l'outil document.",
                  true},
        MediaCase{
            "Nothing", "read", std::nullopt, std::nullopt, std::nullopt, {}, QString(), false},
        MediaCase{"AudioForAListeningModel",
                  "read",
                  std::nullopt,
                  QStringList{"f1"},
                  "clip",
                  {"f1", "clip"},
                  "Document joint : le rendu produit par l'outil read.",
                  true}),
    [](const ::testing::TestParamInfo<MediaCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct OfferCase {
    const char* name;
    QList<ChatMessage> messages;
    bool offer;
};

void PrintTo(const OfferCase& c, std::ostream* out) {
    *out << c.name;
}

ChatMessage said(const char* role, const QString& text, QList<ToolInvocation> tools = {}) {
    ChatMessage made = EngineTest::message(QString::fromLatin1(role), text);
    if (!tools.isEmpty()) made.tools = tools;
    return made;
}

ToolInvocation card(const char* tool, bool isError, QStringList steps = {},
                    std::optional<int> current = std::nullopt) {
    ToolInvocation made;
    made.tool = QString::fromLatin1(tool);
    made.isError = isError;
    if (!steps.isEmpty()) made.steps = steps;
    made.currentStep = current;
    return made;
}

class OfferTest : public EngineTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(OfferTest, OffersToContinueAnUnfinishedConversation) {
    loadMessages(GetParam().messages);
    EXPECT_EQ(engine->shouldOfferContinue(), GetParam().offer);
}

const QStringList three{"a", "b", "c"};

INSTANTIATE_TEST_SUITE_P(
    Transcripts, OfferTest,
    ::testing::Values(
        OfferCase{"Empty", {}, false},
        OfferCase{"LastIsUser",
                  {said("assistant", QStringLiteral("\u26A0\uFE0E panne")), said("user", "ok")},
                  false},
        OfferCase{
            "StopNote", {said("system", QStringLiteral("Arret : budget epuise (80 etapes"))}, true},
        OfferCase{"Interrupted", {said("system", QStringLiteral("Tache interrompue avant"))}, true},
        OfferCase{"Warning", {said("assistant", QStringLiteral("\u26A0\uFE0E panne"))}, true},
        OfferCase{"FailedCard", {said("assistant", "x", {card("write", true)})}, true},
        OfferCase{"FailedNewestCheck",
                  {said("assistant", "x", {card("check", true)}), said("assistant", "fini")},
                  true},
        OfferCase{"PassingCheckAndPlanAtLastStep",
                  {said("assistant", "x", {card("plan", false, three, 3), card("check", false)}),
                   said("assistant", "fini")},
                  false},
        OfferCase{
            "PlanAtSecondOfThree",
            {said("assistant", "x", {card("plan", false, three, 2)}), said("assistant", "fini")},
            true},
        OfferCase{
            "FinishedPlan",
            {said("assistant", "x", {card("plan", false, three, 4)}), said("assistant", "fini")},
            false}),
    [](const ::testing::TestParamInfo<OfferCase>& info) { return std::string(info.param.name); });

} // namespace
