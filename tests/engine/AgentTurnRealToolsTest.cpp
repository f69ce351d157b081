#include "AgentTurnSupport.h"
#include "agent/SkillLibrary.h"
#include "agent/tools/ToolFamilies.h"
#include "platform/DeferredSyncs.h"
#include "support/NoNamespaces.h"

#include <QFile>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The agent turn with the tools as the program runs them: the real file, shell, plan, skill,
// memory and web tools, the search and the pages served by the stand-in.

namespace {

const QString planNote = QStringLiteral(
    "Plan propose — rien n'a ete modifie. Clique « Executer le plan », ou reponds pour l'ajuster.");
const QString longAnswer = QString(900, QLatin1Char('z'));

class RealToolsTurnTest : public AgentTurnTest {
protected:
    void SetUp() override {
        AgentTurnTest::SetUp();
        registerToolFamilies(ToolRegistry::shared());
        // Summaries and titles are whole replies: they never take a queued step.
        server.route("POST", QStringLiteral("/api/chat"), [this](const StandinRequest& request) {
            if (!request.json().value("stream").toBool(true))
                return ModelStandin::onceReply(QStringLiteral("Resume."));
            return models.chatReply(request);
        });
        server.route("GET", QStringLiteral("/html/"),
                     StandinResponse::text(200,
                                           "<a class=\"result__a\" href=\"https://r.example/\">"
                                           "Musee</a><a class=\"result__snippet\">Horaires</a>",
                                           "text/html"));
        server.route(
            "GET", QStringLiteral("/page.html"),
            StandinResponse::text(200, "<html><p>Ouvert le lundi</p></html>", "text/html"));
        qputenv("KORVU_SEARCH_URL", (server.baseUrl().toString() + "html/").toUtf8());
        workspace = pm().workspaceURL(project.id);
        ASSERT_TRUE(pm().writeFile(project.id, QStringLiteral("notes.txt"),
                                   QStringLiteral("ligne de notes"))
                        .ok());
    }
    void TearDown() override {
        qunsetenv("KORVU_SEARCH_URL");
        AgentTurnTest::TearDown();
    }

    QString workspace;
};

struct Restriction {
    const char* name;
    bool planFirst;
    QString refusal;
};

void PrintTo(const Restriction& c, std::ostream* out) {
    *out << c.name;
}

class RealRestrictionTest : public RealToolsTurnTest,
                            public ::testing::WithParamInterface<Restriction> {};

TEST_P(RealRestrictionTest, ChangingToolsAreRefusedAndReadingToolsRun) {
    const Restriction& r = GetParam();
    engine->setPlanFirst(r.planFirst);
    engine->setReadOnly(!r.planFirst);
    queueNative({native("write", {{"path", "nouveau.txt"}, {"content", "x"}}),
                 native("execute", {{"command", "touch trace.txt"}}),
                 native("lancer", {{"command", "touch serveur.txt"}}),
                 native("memoire", {{"content", "aime le bleu"}}),
                 native("read", {{"path", "notes.txt"}}),
                 native("chercher", {{"pattern", "musee"}})});
    queueNative({native("plan", {{"steps", QJsonArray{"lire", "ecrire"}}})});
    queueText(longAnswer);
    sendAndWait(QStringLiteral("explore"), ChatMode::agent);

    ASSERT_GE(streamedChats().size(), 2);
    const auto outputs = toolOutputs(requestJson(1));
    ASSERT_EQ(outputs.size(), 6);
    // The notes are read into every later turn: replacing them is refused like the rest.
    for (int at = 0; at < 4; ++at)
        EXPECT_EQ(outputs.at(at).second, r.refusal) << outputs.at(at).first.toStdString();
    EXPECT_TRUE(outputs.at(4).second.contains(QStringLiteral("ligne de notes")));
    EXPECT_TRUE(outputs.at(5).second.contains(QStringLiteral("https://r.example/")));
    EXPECT_EQ(server.requests(QStringLiteral("/html/")).size(), 1);
    EXPECT_FALSE(QFile::exists(workspace + QStringLiteral("/nouveau.txt")));
    EXPECT_FALSE(QFile::exists(workspace + QStringLiteral("/trace.txt")));
    EXPECT_FALSE(QFile::exists(workspace + QStringLiteral("/serveur.txt")));
    EXPECT_EQ(engine->workspaceRevision(), 2); // the refused write and shell command

    // The plan ends a plan-first turn; a read-only turn plans and goes on.
    EXPECT_EQ(streamedChats().size(), r.planFirst ? 2 : 3);
    EXPECT_EQ(engine->pendingPlanApproval(), r.planFirst);
    EXPECT_EQ(notes().contains(planNote), r.planFirst);
    EXPECT_EQ(engine->livePlan()->steps, (QStringList{"lire", "ecrire"}));
}

INSTANTIATE_TEST_SUITE_P(Turns, RealRestrictionTest,
                         ::testing::Values(Restriction{"PlanFirst", true, planRefusal},
                                           Restriction{"ReadOnly", false, readOnlyRefusal}),
                         [](const ::testing::TestParamInfo<Restriction>& info) {
                             return std::string(info.param.name);
                         });

// A new project's workspace is empty: the point the first turn opens with is still listed.
TEST_F(RealToolsTurnTest, TheFirstTurnOfANewProjectListsItsOpeningPoint) {
    project = *pm().createProject(QStringLiteral("Neuf"), QString(), QStringLiteral("outils:8b"));
    conversationId = pm().createConversation(project.id).id;
    queueNative({native("historique")});
    queueText(longAnswer);
    sendAndWait(QStringLiteral("montre les points"), ChatMode::agent);

    const auto outputs = toolOutputs(requestJson(1));
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_TRUE(outputs.at(0).second.startsWith(QStringLiteral("POINTS DE RESTAURATION")))
        << outputs.at(0).second.toStdString();
    EXPECT_TRUE(outputs.at(0).second.contains(QStringLiteral("  avant : montre les points\n")));
}

TEST_F(RealToolsTurnTest, RepeatedSearchesPagesAndSkillsAreAnsweredFromTheTurn) {
    const QString page = server.baseUrl().toString() + QStringLiteral("page.html");
    queueNative({native("chercher", {{"pattern", "musee"}}),
                 native("chercher", {{"pattern", "musee"}}), native("web", {{"url", page}}),
                 native("web", {{"url", page}}), native("skill", {{"name", "inconnue"}}),
                 native("skill", {{"name", "inconnue"}})});
    queueText(longAnswer);
    sendAndWait(QStringLiteral("cherche les horaires"), ChatMode::agent);

    // The stand-in saw each search and each page once.
    EXPECT_EQ(server.requests(QStringLiteral("/html/")).size(), 1);
    EXPECT_EQ(server.requests(QStringLiteral("/page.html")).size(), 1);
    const auto outputs = toolOutputs(requestJson(1));
    ASSERT_EQ(outputs.size(), 6);
    const QString done = QStringLiteral(
        "DEJA FAIT : ce meme appel a deja rendu son resultat plus haut — le refaire ne "
        "t'apprendra RIEN. Tu as assez de matiere. Maintenant ecris rapport.md avec ce que tu as "
        "trouve, puis conclus par la synthese complete (faits + sources).");
    EXPECT_EQ(outputs.at(1).second, done);
    EXPECT_TRUE(outputs.at(2).second.contains(QStringLiteral("Ouvert le lundi")));
    EXPECT_EQ(outputs.at(3).second, done);
    EXPECT_TRUE(outputs.at(4).second.startsWith(QStringLiteral("Competence inconnue : inconnue")));
    EXPECT_EQ(outputs.at(5).second,
              QStringLiteral("DEJA CHARGE dans cette tache : relis-la plus haut dans "
                             "l'historique, elle n'a pas change. Passe a l'action."));
    // The repeats are no errors; the unknown skill was one.
    const QList<ToolInvocation> cards = *engine->messages().at(1).tools;
    EXPECT_EQ(cards.at(1).isError, false);
    EXPECT_EQ(cards.at(3).isError, false);
    EXPECT_EQ(cards.at(4).isError, true);
    EXPECT_EQ(cards.at(5).isError, false);
}

// Where bubblewrap cannot run (a container), the command still runs, and the status line
// says that it runs unconfined and why.
TEST_F(RealToolsTurnTest, ACommandOutsideTheSandboxSaysSoInTheStatusLine) {
    ASSERT_TRUE(refuseNamespaces());
    queueNative({native("execute", {{"command", "echo bonjour > sortie.txt"}})});
    queueText(longAnswer);
    sendAndWait(QStringLiteral("ecris sortie.txt"), ChatMode::agent);

    EXPECT_TRUE(QFile::exists(workspace + QStringLiteral("/sortie.txt")));
    EXPECT_TRUE(statuses.contains(
        QStringLiteral("Commande : echo bonjour > sortie.txt — sans bac a sable (bwrap: Creating "
                       "new namespace failed: Operation not permitted)")))
        << statuses.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(RealToolsTurnTest, ASpentBudgetIsRenewedOneToFourThenStopsWithTheBudgetNote) {
    // Each answer takes longer than the whole time budget: every period holds one step.
    engine->durationCap = 0.2;
    for (int i = 0; i < 6; ++i)
        models.queueChat(ModelStandin::stream(
            {token(QStringLiteral("{\"tool\":\"read\",\"path\":\"notes.txt\"}")), done()}, 150));
    sendAndWait(QStringLiteral("lis les notes"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 5);
    QStringList renewals;
    for (const QString& note : notes())
        if (note.startsWith(QStringLiteral("Beaucoup d'etapes deja"))) renewals.append(note);
    QStringList expected;
    for (int n = 1; n <= 4; ++n)
        expected.append(QStringLiteral("Beaucoup d'etapes deja — le travail avance, je continue "
                                       "sans interrompre (budget renouvele %1/4).")
                            .arg(n));
    EXPECT_EQ(renewals, expected);
    for (int n = 1; n < 5; ++n)
        EXPECT_EQ(requestMessages(n).last(),
                  QStringLiteral("user: Ton budget est renouvele : continue la tache exactement la "
                                 "ou tu en es, jusqu'au bout. Si tout est deja fait, verifie puis "
                                 "conclus."));
    // Each period counted its one step; the fifth exhaustion stops.
    const QString last = notes().last();
    EXPECT_TRUE(last.startsWith(QStringLiteral("Arret : budget epuise (1 etapes, ")))
        << last.toStdString();
    EXPECT_TRUE(
        last.endsWith(QStringLiteral(" s). « Continuer la tache » reprend a partir d'ici.")));
    EXPECT_TRUE(engine->shouldOfferContinue());
    EXPECT_EQ(stored()->messages.last().content, last);
}

TEST_F(RealToolsTurnTest, TheContextWatchTrimsAtSeventyPercent) {
    models.addModel(QStringLiteral("petit:1b"), {"completion"}, 1000);
    project.model = QStringLiteral("petit:1b");
    QList<ChatMessage> earlier;
    for (int i = 0; i < 20; ++i) {
        earlier.append(message(QStringLiteral("user"), QStringLiteral("question %1").arg(i)));
        earlier.append(message(QStringLiteral("assistant"), QStringLiteral("reponse %1").arg(i)));
    }
    loadMessages(earlier);
    queueText(QStringLiteral("{\"tool\":\"read\",\"path\":\"notes.txt\"}"), 700);
    queueText(QStringLiteral("{\"tool\":\"read\",\"path\":\"notes.txt\"}"), 690);
    queueText(longAnswer, 10);
    sendAndWait(QStringLiteral("lis les notes"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 3);
    EXPECT_GT(requestJson(0).size(), 15);
    // The system prompt, at most 14 messages, and the reading's result kept with its call.
    EXPECT_LE(requestJson(1).size(), 15);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Etape 2... · contexte 70 % — compacte")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Etape 3... · contexte 69 %")));
    const QJsonArray third = requestJson(2);
    EXPECT_EQ(third.size(), requestJson(1).size() + 2); // nothing trimmed at 69 %
}

} // namespace

namespace {

// Each step ends by trimming the model history to 30 messages, whichever way the step went:
// native calls, calls written as text, or an answer that was only thinking.
struct StepTrimCase {
    const char* name;
    int nativeSteps;
    int textSteps;
    bool thinkingOnly;
};

void PrintTo(const StepTrimCase& c, std::ostream* out) {
    *out << c.name;
}

class StepTrimTest : public RealToolsTurnTest,
                     public ::testing::WithParamInterface<StepTrimCase> {};

TEST_P(StepTrimTest, HistoryIsCutToThirtyMessagesAtTheEndOfEachStep) {
    const StepTrimCase& c = GetParam();
    int file = 0;
    for (int i = 0; i < c.nativeSteps; ++i)
        queueNative(
            {native("write", {{"path", QStringLiteral("n%1.txt").arg(++file)}, {"content", "x"}})});
    for (int i = 0; i < c.textSteps; ++i)
        queueText(QStringLiteral("{\"tool\":\"write\",\"path\":\"t%1.txt\",\"content\":\"x\"}")
                      .arg(++file));
    if (c.thinkingOnly)
        models.queueChat(ModelStandin::stream(
            {ModelStandin::thinkingLine(QStringLiteral("J'ecris le fichier suivant.")), done()}));
    queueText(longAnswer);
    sendAndWait(QStringLiteral("ecris les fichiers"), ChatMode::agent);

    const int requests = c.nativeSteps + c.textSteps + (c.thinkingOnly ? 1 : 0) + 1;
    ASSERT_EQ(streamedChats().size(), requests);
    // The system prompt, the 30 messages of the cut (31 when the first call's result stays
    // with its call at the head) and the reminder of the next step; 39 without the cuts.
    EXPECT_LE(requestJson(requests - 1).size(), 33);
    EXPECT_TRUE(
        requestMessages(requests - 1).join('\n').contains(QStringLiteral("ETAT DE LA TACHE")));
}

INSTANTIATE_TEST_SUITE_P(Steps, StepTrimTest,
                         ::testing::Values(StepTrimCase{"NativeCalls", 16, 0, false},
                                           StepTrimCase{"CallsInText", 0, 16, false},
                                           StepTrimCase{"ThinkingOnlyAfterCalls", 15, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a step changes is in the next step's system prompt, whether the change was made by a
// file tool (which reads again only what it can have changed) or by a command.
struct PromptChangeCase {
    const char* name;
    std::optional<QString> memoryBefore; // KORVU.md before the turn
    QString tool;
    QJsonObject arguments; // "%SKILLS%" in a command stands for the skills' folder
    QString shown;
    std::optional<QString> gone;
};

void PrintTo(const PromptChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class PromptChangeTest : public RealToolsTurnTest,
                         public ::testing::WithParamInterface<PromptChangeCase> {};

TEST_P(PromptChangeTest, TheNextStepsPromptShowsWhatTheStepChanged) {
    const PromptChangeCase& c = GetParam();
    // The commands run outside the sandbox, so that one can reach the skills' folder.
    ASSERT_TRUE(refuseNamespaces());
    if (c.memoryBefore)
        ASSERT_TRUE(pm().writeFile(project.id, QStringLiteral("KORVU.md"), *c.memoryBefore).ok());
    QJsonObject arguments = c.arguments;
    if (arguments.contains("command"))
        arguments["command"] =
            arguments["command"].toString().replace("%SKILLS%", SkillLibrary::skillsDir());
    queueNative({{c.tool, arguments}});
    queueText(longAnswer);
    sendAndWait(QStringLiteral("fais le changement"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 2);
    const QString before = requestMessages(0).at(0);
    const QString after = requestMessages(1).at(0);
    EXPECT_FALSE(before.contains(c.shown)) << before.toStdString();
    EXPECT_TRUE(after.contains(c.shown)) << after.toStdString();
    if (c.gone) {
        EXPECT_TRUE(before.contains(*c.gone));
        EXPECT_FALSE(after.contains(*c.gone));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PromptChangeTest,
    ::testing::Values(
        PromptChangeCase{"WriteOfTheMemory",
                         std::nullopt,
                         "write",
                         {{"path", "KORVU.md"}, {"content", "Construire avec make."}},
                         "MEMOIRE DU PROJET (KORVU.md, ecrite par toi, relue a chaque "
                         "tour)\nConstruire avec make.",
                         std::nullopt},
        PromptChangeCase{"WriteOfTheMemoryByADottedPath",
                         std::nullopt,
                         "write",
                         {{"path", "./KORVU.md"}, {"content", "Construire avec make."}},
                         "\nConstruire avec make.",
                         std::nullopt},
        PromptChangeCase{"EditOfTheMemory",
                         "Compiler avec cmake.",
                         "edit",
                         {{"path", "KORVU.md"}, {"old", "cmake"}, {"new", "meson"}},
                         "Compiler avec meson.",
                         "Compiler avec cmake."},
        PromptChangeCase{"WriteOfAnotherFile",
                         "Compiler avec cmake.",
                         "write",
                         {{"path", "autre.txt"}, {"content", "x"}},
                         "\nautre.txt",
                         std::nullopt},
        PromptChangeCase{"CommandThatWritesTheMemory",
                         std::nullopt,
                         "execute",
                         {{"command", "echo Lancer avec npm. > KORVU.md"}},
                         "\nLancer avec npm.",
                         std::nullopt},
        PromptChangeCase{"CommandThatAddsASkill",
                         std::nullopt,
                         "execute",
                         {{"command", "mkdir -p '%SKILLS%/essai' && printf '%s\\n' '---' "
                                      "'nom: essai-rapide' 'description: Ajoutee en cours de "
                                      "tache' '---' 'Corps.' > '%SKILLS%/essai/SKILL.md'"}},
                         "- essai-rapide : Ajoutee en cours de tache",
                         std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealToolsTurnTest, OnlyASuccessfulWriteOfAPageBecomesTheLastVisual) {
    ASSERT_TRUE(
        pm().writeFile(project.id, QStringLiteral("style.css"), QStringLiteral("p{}")).ok());
    queueNative({native("write", {{"path", "page.HTML"}, {"content", "<p>x</p>"}}),
                 native("write", {{"path", "../dehors.html"}, {"content", "x"}}),
                 native("edit", {{"path", "style.css"}, {"old", "p{}"}, {"new", "p{color:red}"}})});
    queueText(longAnswer);
    sendAndWait(QStringLiteral("fais la page"), ChatMode::agent);

    const QList<ToolInvocation> cards = *engine->messages().at(1).tools;
    ASSERT_EQ(cards.size(), 3);
    EXPECT_FALSE(cards.at(0).isError);
    EXPECT_TRUE(cards.at(1).isError);
    EXPECT_FALSE(cards.at(2).isError);
    EXPECT_EQ(engine->lastVisualPath, QStringLiteral("page.HTML"));
    EXPECT_EQ(engine->workspaceRevision(), 3);
}

class DurablePointsTest : public RealToolsTurnTest {
protected:
    // At each streamed request, the files written and not yet made durable; `atRequest` runs
    // first.
    void watchRequests(std::function<void(int)> atRequest = {}) {
        server.route("POST", QStringLiteral("/api/chat"),
                     [this, atRequest](const StandinRequest& request) {
                         if (!request.json().value("stream").toBool(true))
                             return ModelStandin::onceReply(QStringLiteral("Resume."));
                         if (atRequest) atRequest(int(pendingAtRequest.size()));
                         pendingAtRequest.append(engine->deferredSyncs().pending());
                         return models.chatReply(request);
                     });
    }

    QList<QStringList> pendingAtRequest;
};

// The files a turn writes are in place at once (the next step reads them) and made durable with
// the conversation, at every fifth result and at the turn's end: at each request what is still
// pending is what was written since the last of those points.
TEST_F(DurablePointsTest, WrittenFilesAreMadeDurableWithTheConversation) {
    watchRequests();
    // One in a new folder: its entry is made durable in that folder.
    const QStringList paths{"f1.txt", "f2.txt", "d/f3.txt", "f4.txt", "f5.txt", "f6.txt"};
    for (const QString& path : paths)
        queueNative({native("write", {{"path", path}, {"content", "x"}})});
    queueNative({native("edit", {{"path", "f6.txt"}, {"old", "x"}, {"new", "y"}}),
                 native("base", {{"path", "style.css"}})});
    queueNative({native("read", {{"path", "f6.txt"}})});
    queueText(longAnswer);
    sendAndWait(QStringLiteral("ecris les fichiers"), ChatMode::agent);

    const QList<QStringList> expected{
        {},
        {"f1.txt"},
        {"f1.txt", "f2.txt"},
        {"f1.txt", "f2.txt", "d/f3.txt"},
        {"f1.txt", "f2.txt", "d/f3.txt", "f4.txt"},
        {}, // the fifth result
        {"f6.txt"},
        {"f6.txt", "f6.txt", "style.css"},
        {"f6.txt", "f6.txt", "style.css"}, // a read writes nothing
    };
    EXPECT_EQ(pendingAtRequest, expected);
    EXPECT_TRUE(engine->deferredSyncs().pending().isEmpty());
    EXPECT_EQ(engine->filesSyncFailure(), std::nullopt);
    EXPECT_FALSE(engine->statusLine().contains(QStringLiteral("Fichiers non enregistres")));
    for (const QString& path : paths)
        EXPECT_TRUE(QFile::exists(workspace + u'/' + path)) << path.toStdString();
    EXPECT_TRUE(QFile::exists(workspace + QStringLiteral("/style.css")));
}

// A written file that cannot be made durable is told when the turn ends, in its status line
// beside the conversation's own failures, and kept until the next request.
TEST_F(DurablePointsTest, AFileThatCannotBeMadeDurableIsToldAtTheTurnsEnd) {
    watchRequests([this](int request) {
        if (request != 1) return;
        // A pipe cannot be synced: the kernel answers EINVAL, as a file system that cannot would.
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        const int folder =
            ::open(QFile::encodeName(workspace).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        engine->deferredSyncs().add(HeldDirectory::Fd(ends[1]), folder, QStringLiteral("tube"));
        ::close(folder);
    });
    queueNative({native("write", {{"path", "a.txt"}, {"content", "x"}})});
    queueText(longAnswer);
    sendAndWait(QStringLiteral("ecris"), ChatMode::agent);

    const QString cause = QString::fromLocal8Bit(::strerror(EINVAL)) + " (EINVAL) : tube";
    EXPECT_EQ(engine->filesSyncFailure(), cause);
    EXPECT_TRUE(engine->statusLine().contains("Fichiers non enregistres sur le disque : " + cause))
        << engine->statusLine().toStdString();
    EXPECT_TRUE(engine->deferredSyncs().pending().isEmpty());

    queueText(longAnswer);
    sendAndWait(QStringLiteral("merci"), ChatMode::agent);
    EXPECT_EQ(engine->filesSyncFailure(), std::nullopt);
    EXPECT_FALSE(engine->statusLine().contains("Fichiers non enregistres"));
}

} // namespace
