/*
 * Runs whole agent turns of the engine against a scripted model server, then compares what the
 * model was sent, what the conversation shows and what was stored. A test queues model answers in
 * the order the steps will take them, starts a turn, waits for its end and reads the recorded
 * requests by index, 0 being the first streamed one. The engine, project, server and status list
 * come from the shared fixture, so a test sets project, model and engine options before sending.
 * Replies that are not streamed would disturb these counts, so the tests look at streamed requests
 * alone and some route the others apart.
 */
#include "AgentTurnSupport.h"
#include "agent/tools/ToolFamilies.h"
#include "models/OllamaClient.h"

#include <QDataStream>
#include <QFile>

namespace {

const QString heard = QStringLiteral("Un la tenu pendant une demi-seconde.");

// Whole (not streamed) replies, the summaries, titles and proxy listenings, get their own
// answer and never take a streamed answer queued for a step.
void answerWholeRepliesApart(StandinServer& server, ModelStandin& models) {
    // A request without a "stream" field counts as streamed and goes to the queue; only an
    // explicit false gets the fixed text.
    server.route("POST", QStringLiteral("/api/chat"), [&models](const StandinRequest& request) {
        if (!request.json().value("stream").toBool(true)) return ModelStandin::onceReply(heard);
        return models.chatReply(request);
    });
}

// Half a second of silence, 8 kHz mono 16-bit PCM.
void writeWav(const QString& path) {
    // 4000 samples at 8000 per second last 0.5 s and take 8000 bytes at two bytes each.
    const quint32 samples = 4000;
    QFile file(path);
    // A failure here returns from this helper alone; the calling test is marked as failed but goes
    // on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // WAV numbers are little-endian while QDataStream writes big-endian by default, so this must
    // come before the first number.
    out.setByteOrder(QDataStream::LittleEndian);
    // Raw writes put down the bare tag; streaming a string with << would add a length in front and
    // break the header.
    out.writeRawData("RIFF", 4);
    // The RIFF size counts what follows this field: 36 more header bytes and 8000 of samples, 8036
    // in all.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    // In order: a 16-byte format block, PCM, one channel, 8000 samples per second, 16000 bytes per
    // second (8000 x 2), 2 bytes per sample frame, 16 bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    // The loop must write as many bytes as the data size just announced: 4000 values of two bytes
    // make 8000.
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(0);
}

// Prose without any tool call. Where it is the last answer taken, the turn ends on it, which is
// what makes the exact request counts below possible.
const QString longAnswer = QString(900, QLatin1Char('z'));

// A stop must reach into a running command, discard that call's result and skip the calls still
// waiting in the same answer, both in the live messages and in the saved conversation.
TEST_F(AgentTurnTest, AStopWhileANativeCallRunsDropsItsResultAndTheRestOfTheAnswer) {
    registerToolFamilies(ToolRegistry::shared()); // the real shell and file tools
    // The touch signals from outside that the command has started, and the long sleep keeps it
    // running when the stop arrives. The write comes second in the same answer, so its file would
    // appear only if the turn carried on.
    queueNative({native("execute", {{"command", "touch commence && sleep 120"}}),
                 native("write", {{"path", "apres.txt"}, {"content", "x"}})});
    const QString workspace = pm().workspaceURL(project.id);
    // The spy is attached before the send so that the end of the turn cannot be missed, however
    // early it comes.
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->send(QStringLiteral("construis"), project, conversationId, ChatMode::agent);
    // Stopping before this file exists would test a stop during the model's answer instead of
    // during the call.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(workspace + QStringLiteral("/commence")); }));
    engine->stop();
    // The turn ends long before the command would have: the stop ended it.
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));

    // A second streamed request would mean the model had been asked to go on after the stop.
    EXPECT_EQ(streamedChats().size(), 1);
    EXPECT_FALSE(QFile::exists(workspace + QStringLiteral("/apres.txt")));
    // Message 0 is the user's request and message 1 the step that made the calls.
    const ChatMessage& step = engine->messages().at(1);
    // No list and an empty list are both accepted: what counts is that no card remains for the
    // dropped calls.
    EXPECT_TRUE(!step.tools || step.tools->isEmpty());
    // The revision stays at 0 even though the command had already created a file, because the
    // dropped call is not counted as a change.
    EXPECT_EQ(engine->workspaceRevision(), 0);
    EXPECT_TRUE(notes().last().startsWith(QStringLiteral("Tache interrompue avant la fin")));
    // The stored copy is read back separately, since the live list could be right while the saved
    // one still held the cards.
    const std::optional<Conversation> saved = stored();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(!saved->messages.at(1).tools || saved->messages.at(1).tools->isEmpty());
}

// A stop answers a pending permission as refused: the card says so and the turn ends there.
TEST_F(AgentTurnTest, AStopDuringAPermissionOfACallFromTextShowsTheRefusalAndEnds) {
    // Without automatic approval the execute call waits for an answer, which gives the stop a
    // pending permission to refuse.
    engine->setAutoApprove(false);
    registerToolFamilies(ToolRegistry::shared());
    queueText(QStringLiteral("Je nettoie.\n{\"tool\":\"execute\",\"command\":\"touch nettoye\"}"));
    // This answer is there to be left unused: a turn that wrongly went on would take it and make a
    // second streamed request.
    queueText(longAnswer);
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->send(QStringLiteral("nettoie"), project, conversationId, ChatMode::agent);
    ASSERT_TRUE(waitUntil([&] { return engine->hasPendingPermission(); }));
    engine->stop();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));

    EXPECT_EQ(streamedChats().size(), 1);
    EXPECT_FALSE(QFile::exists(pm().workspaceURL(project.id) + QStringLiteral("/nettoye")));
    const ChatMessage& step = engine->messages().at(1);
    // The prose before the call stays as the step's text, while the JSON itself is taken out and
    // shown as a card.
    EXPECT_EQ(step.content, QStringLiteral("Je nettoie."));
    ASSERT_TRUE(step.tools);
    // Unlike a call stopped while running, which leaves no card, a call stopped at its permission
    // keeps one with the refusal as its output.
    EXPECT_EQ(step.tools->first().output, QStringLiteral("Refuse par l'utilisateur."));
    EXPECT_EQ(engine->workspaceRevision(), 0);
}

// The two ways a model can ask for the same reading: a native tool call, or a JSON call written in
// its text. The result goes back to the model in a different shape for each.
struct AudioCase {
    const char* name;
    bool native;
};

// GoogleTest finds this function through the argument's type and prints the case by name in
// failure messages instead of dumping its bytes.
void PrintTo(const AudioCase& c, std::ostream* out) {
    *out << c.name;
}

// The project's model hears; the model taken over after an escalation does not. The clip of a
// reading made on the new model goes to another model that listens, whatever the project's.
class AudioAfterEscalationTest : public AgentTurnTest,
                                 public ::testing::WithParamInterface<AudioCase> {
protected:
    void SetUp() override {
        // The base set-up runs first because the lines after it use the server, the models and the
        // project.
        AgentTurnTest::SetUp();
        registerToolFamilies(ToolRegistry::shared());
        answerWholeRepliesApart(server, models);
        // The two models differ in the "audio" capability alone, so hearing is what decides who
        // gets the clip.
        models.addModel(QStringLiteral("oreille:8b"), {"completion", "tools", "audio"}, 32768);
        models.addModel(QStringLiteral("glm-5.3:cloud"), {"completion", "tools"}, 32768);
        project.model = QStringLiteral("oreille:8b");
        // The status check follows both addModel calls, since a status read earlier could not
        // include these models.
        ASSERT_TRUE(run(OllamaClient::shared().checkStatus()));
        writeWav(pm().workspaceURL(project.id) + QStringLiteral("/son.wav"));
    }
};

TEST_P(AudioAfterEscalationTest, TheClipIsHeardByProxyForTheModelInUse) {
    // Requests 0 to 2 take these empty answers, which bring the escalation. Request 3 is then the
    // first on the new model and gets the read call, and request 4 carries the reading's result
    // and gets the long answer: five in all.
    for (int i = 0; i < 3; ++i)
        models.queueChat(ModelStandin::stream({done()}));
    if (GetParam().native)
        queueNative({native("read", {{"path", "son.wav"}})});
    else
        queueText(QStringLiteral("{\"tool\":\"read\",\"path\":\"son.wav\"}"));
    queueText(longAnswer);
    sendAndWait(QStringLiteral("ecoute son.wav"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 5);
    EXPECT_EQ(streamedChats().at(3).json().value("model").toString(),
              QStringLiteral("glm-5.3:cloud"));
    // The listening: a whole reply of the hearing model with the clip attached.
    bool listened = false;
    // The recorded requests hold streamed steps and whole replies together, so the loop keeps
    // those that are not streamed and are addressed to the hearing model.
    for (const StandinRequest& request : server.requests(QStringLiteral("/api/chat"))) {
        const QJsonObject body = request.json();
        if (body.value("stream").toBool(true) || body.value("model").toString() != u"oreille:8b")
            continue;
        listened = !body["messages"].toArray().last()["images"].toArray().isEmpty();
    }
    EXPECT_TRUE(listened);

    const QString report = QStringLiteral("ECOUTE PAR PROCURATION — ce modele n'entend pas, la "
                                          "bande-son a ete ecoutee par oreille:8b, compte-rendu "
                                          "fidele :\n") +
                           heard;
    // Request 4 is the one sent after the reading, so its messages hold the result and the
    // listening report.
    const QJsonArray sent = requestJson(4);
    bool found = false;
    for (qsizetype at = 0; at < sent.size(); ++at) {
        const QJsonObject message = sent.at(at).toObject();
        if (GetParam().native) {
            if (message["role"].toString() != u"tool") continue;
            // A native result has the "tool" role and the report comes in a user message right
            // after it. If nothing followed, at() would give an undefined value and the checks
            // below would fail without a crash.
            const QJsonObject follow = sent.at(at + 1).toObject();
            EXPECT_EQ(follow["role"].toString(), QStringLiteral("user"));
            // The separate message ends with a line break; the report joined to a text result
            // below does not.
            EXPECT_EQ(follow["content"].toString(), report + QLatin1Char('\n'));
            EXPECT_FALSE(follow.contains("images"));
            found = true;
        } else if (message["content"].toString().startsWith(QStringLiteral("RESULTAT read (ok)"))) {
            // For a call from text, result, instruction and report share one message, with the
            // report at its very end.
            EXPECT_TRUE(message["content"].toString().endsWith(
                QStringLiteral("Continue la tache, ou reponds en texte si elle est terminee.\n\n") +
                report));
            // The model in use cannot hear, so it must receive the report alone and never the
            // clip.
            EXPECT_FALSE(message.contains("images"));
            EXPECT_TRUE(
                statuses.contains(QStringLiteral("Ecoute de la bande-son via oreille:8b...")));
            found = true;
        }
    }
    // Without this flag the loop would pass when no message matched at all.
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Calls, AudioAfterEscalationTest,
                         ::testing::Values(AudioCase{"ReadFromText", false},
                                           AudioCase{"Native", true}),
                         [](const ::testing::TestParamInfo<AudioCase>& info) {
                             // The name becomes the last part of the test's name, so it has to be
                             // unique in the list and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// The thinking is 2010 characters long, so keeping the last 1500 drops "debut " and 504 of the t's
// and leaves 1496 t's followed by " fin". The distinct ends show which side was cut.
TEST_F(AgentTurnTest, ABlankAnswerWithOnlyThinkingCopiesItsEndAndDemandsTheAction) {
    const QString thinking =
        QStringLiteral("debut ") + QString(2000, QLatin1Char('t')) + QStringLiteral(" fin");
    // The blanks around the thinking must be trimmed before the cut; otherwise the copy would end
    // with a line break and hold one character less of the text.
    models.queueChat(ModelStandin::stream(
        {ModelStandin::thinkingLine(QStringLiteral("  \n") + thinking + QStringLiteral("\n")),
         done()}));
    queueText(longAnswer);
    sendAndWait(QStringLiteral("cree une page web"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 2);
    const QStringList sent = requestMessages(1);
    // The next request ends with two added messages: the copied thinking as the assistant's, then
    // the demand as the user's.
    EXPECT_EQ(sent.at(sent.size() - 2),
              QStringLiteral("assistant: (reflexion) ") + thinking.right(1500));
    EXPECT_EQ(sent.last(),
              QStringLiteral(
                  "user: C'etait ta reflexion, pas une action : aucun fichier n'existe. Applique "
                  "ce que tu viens de decider MAINTENANT — reponds uniquement par le premier bloc "
                  "<<<ECRIRE chemin ... >>> (ou un appel d'outil JSON). Pas d'autre texte."));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Reflexion sans action — action exigee")));
    // The blank step is gone: the request and the final answer remain.
    EXPECT_EQ(contents(engine->messages()),
              (QStringList{"user: cree une page web", QStringLiteral("assistant: ") + longAnswer}));
}

// The failed check's error is remembered across the blank answer: request 1 gets nothing back, and
// request 2 repeats the error together with the usual demand for a tool call.
TEST_F(AgentTurnTest, ABlankAnswerAfterAFailedCheckRepeatsWhatBlocks) {
    queueText(QStringLiteral("{\"tool\":\"check\",\"path\":\"index.html\"}"));
    models.queueChat(ModelStandin::stream({done()}));
    queueText(QStringLiteral("{\"tool\":\"read\",\"path\":\"a.txt\"}"));
    queueText(longAnswer);
    sendAndWait(QStringLiteral("verifie la page"), ChatMode::agent);

    // Only request 2 is examined, so the number of steps after it is left open.
    ASSERT_GE(streamedChats().size(), 3);
    const QStringList sent = requestMessages(2);
    EXPECT_EQ(sent.last(),
              QStringLiteral("user: Tu n'as rien repondu. Reprends avec un appel d'outil.\n\nCE "
                             "QUI BLOQUE ENCORE :\nReferenceError: x is not defined\n\nCorrige "
                             "exactement ce point, puis rappelle check."));
    // No copy of a blank answer without thinking.
    EXPECT_TRUE(
        sent.at(sent.size() - 2).startsWith(QStringLiteral("user: RESULTAT check (ERREUR)")));
}

TEST_F(AgentTurnTest, AnUnreadableJsonCallIsShownAsAFailedWriteAndAskedAgain) {
    // The raw string keeps the backslashes as the model would write them. The command's closing
    // quote and the closing brace are missing, which is what makes the JSON unreadable.
    const QString answer =
        QStringLiteral(R"(Je lance : {"tool": "execute", "command" : "echo \"salut\" && ls)");
    queueText(answer);
    queueText(longAnswer);
    sendAndWait(QStringLiteral("liste"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 2);
    const QStringList sent = requestMessages(1);
    // The model gets its own faulty answer back whole, while the person sees the prose before it,
    // with the full text moved into the card.
    EXPECT_EQ(sent.at(sent.size() - 2), QStringLiteral("assistant: ") + answer);
    EXPECT_TRUE(sent.last().startsWith(QStringLiteral(
        "user: Ton appel d'outil n'a pas pu etre lu (JSON invalide : guillemets ou \\ mal "
        "echappes).\nRecommence MAINTENANT la meme action.")));
    const ChatMessage& step = engine->messages().at(1);
    EXPECT_EQ(step.content, QStringLiteral("Je lance :"));
    ASSERT_TRUE(step.tools);
    ASSERT_EQ(step.tools->size(), 1);
    // The card is filed under "write" although the text named execute: the call could not be
    // parsed, so the label and the error flag tell what happened.
    EXPECT_EQ(step.tools->first().tool, QStringLiteral("write"));
    EXPECT_EQ(step.tools->first().label, QStringLiteral("appel d'outil illisible"));
    EXPECT_EQ(step.tools->first().output,
              QStringLiteral("Le JSON etait invalide. Nouvelle tentative demandee au "
                             "modele.\n\n") +
                  answer);
    EXPECT_TRUE(step.tools->first().isError);
}

// A project whose record cannot be read runs its turns in its own folder, which may not be the
// one the person chose: the turn says so, and where it worked.
TEST_F(AgentTurnTest, ATurnInAProjectWhoseRecordCannotBeReadSaysWhereItWorked) {
    project.recordUnreadable = true;
    queueText(QStringLiteral("Fait."));
    sendAndWait(QStringLiteral("fais-le"), ChatMode::agent);
    // Compared whole, so the sentence must be the status left at the end of the turn and not just
    // one that passed by.
    EXPECT_EQ(engine->statusLine(),
              QStringLiteral("le fichier du projet est illisible : ce tour a travaille dans ") +
                  pm().workspaceURL(project.id));
}

TEST_F(AgentTurnTest, ARetiredModelIsNotRetried) {
    // One error is queued, and the single streamed request counted below shows that it was not
    // treated as passing.
    models.queueChat(ModelStandin::errorReply(404, QStringLiteral("model 'outils:8b' has been "
                                                                  "retired")));
    sendAndWait(QStringLiteral("fais-le"), ChatMode::agent);
    EXPECT_EQ(streamedChats().size(), 1);
    ASSERT_EQ(engine->messages().size(), 2);
    EXPECT_EQ(engine->messages().at(1).content,
              QStringLiteral("\u26A0\uFE0E ") + OllamaClient::retiredModelSentence);
    // No status may announce a new attempt, not even one that was never sent.
    for (const QString& status : statuses)
        EXPECT_FALSE(status.startsWith(QStringLiteral("Erreur passagere")));
}

TEST_F(AgentTurnTest, ARetryComesTwoSecondsLaterWithTheSameHistory) {
    // Arrival times in milliseconds, taken on the server's side, so they measure the real gap
    // between attempts and not what the engine reports.
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(
        &server, &StandinServer::requestReceived, &server, [&](const StandinRequest& request) {
            // Whole replies use the same path and would add arrivals that are not attempts at the
            // step.
            if (request.path == u"/api/chat" && request.json().value("stream").toBool(true))
                arrivals.append(clock.elapsed());
        });
    models.queueChat(ModelStandin::errorReply(500, QStringLiteral("surcharge")));
    queueText(longAnswer);
    sendAndWait(QStringLiteral("salut"), ChatMode::agent);

    ASSERT_EQ(arrivals.size(), 2);
    EXPECT_GE(arrivals.at(1) - arrivals.at(0), 2000);
    // The failed attempt must leave nothing in the model's history, neither an empty answer nor
    // the error.
    EXPECT_EQ(requestJson(1), requestJson(0));
    EXPECT_EQ(contents(engine->messages()),
              (QStringList{"user: salut", QStringLiteral("assistant: ") + longAnswer}));
    ASSERT_FALSE(statuses.isEmpty());
    // The status names the cause in brackets and counts attempts, the first of two here; it may be
    // followed by others, hence the search.
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const QString& s) {
        return s.startsWith(QStringLiteral("Erreur passagere (")) &&
               s.contains(QStringLiteral("surcharge")) &&
               s.endsWith(QStringLiteral(") — nouvel essai 1/2"));
    }));
}

TEST_F(AgentTurnTest, AFinalAnswerCutByTheTokenLimitIsFollowedByTheExplanation) {
    // The "length" reason marks an answer cut by the limit, and 16000 is the generated count that
    // the note repeats. The cut text is kept and the note follows it as a system message.
    models.queueChat(
        ModelStandin::stream({token(QStringLiteral("Bonjour !")),
                              ModelStandin::doneLine(QStringLiteral("length"), 16000, 7)}));
    sendAndWait(QStringLiteral("salut"), ChatMode::agent);
    EXPECT_EQ(contents(engine->messages()),
              (QStringList{"user: salut", "assistant: Bonjour !",
                           "system: Le modele a atteint sa limite de tokens (16000 generes)."}));
}

// A cap of the engine's own or a given one, the first step whose request carries the warning
// (counted from 1), and the steps it says are left. With a cap of 20, twelve finished steps make
// 60 %, so step 13 warns and 20 - 13 = 7 remain. The default case, 49 and 31, fits a cap of 80: 48
// / 80 is 60 %.
struct BudgetCase {
    const char* name;
    std::optional<int> cap;
    int warnedStep;
    int left;
};

void PrintTo(const BudgetCase& c, std::ostream* out) {
    *out << c.name;
}

class BudgetWarningTest : public AgentTurnTest, public ::testing::WithParamInterface<BudgetCase> {};

// The warning joins the reminder from 60 % of the step budget on, not the reminder before.
TEST_P(BudgetWarningTest, JoinsTheReminderFromSixtyPercentOfTheSteps) {
    const BudgetCase& c = GetParam();
    answerWholeRepliesApart(server, models);
    engine->iterationCap = c.cap;
    // Each search has its own pattern, so that no call repeats an earlier one. The loop fills the
    // steps before the warned one, which then takes the long answer and ends the turn.
    for (int i = 1; i < c.warnedStep; ++i)
        queueText(QStringLiteral("{\"tool\":\"chercher\",\"pattern\":\"sujet %1\"}").arg(i));
    queueText(longAnswer);
    sendAndWait(QStringLiteral("cherche tout"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), c.warnedStep);
    // Steps count from 1 and requests from 0, so step 49 is request 48.
    const QString warned = requestMessages(c.warnedStep - 1).last();
    EXPECT_TRUE(warned.startsWith(QStringLiteral("user: RAPPEL")));
    EXPECT_TRUE(warned.contains(QStringLiteral("\n\nATTENTION BUDGET : il te reste au plus %1 "
                                               "etapes. Arrete d'explorer : ecris le livrable "
                                               "maintenant et conclus.")
                                    .arg(c.left)))
        << warned.toStdString();
    // The reminder before came four steps earlier: request 44 in the default case, request 8 with
    // the cap of 20. It must be there but without the warning, which pins the threshold from
    // below.
    const QString before = requestMessages(c.warnedStep - 5).last();
    EXPECT_TRUE(before.startsWith(QStringLiteral("user: RAPPEL")));
    EXPECT_FALSE(before.contains(QStringLiteral("ATTENTION BUDGET")));
}

INSTANTIATE_TEST_SUITE_P(Caps, BudgetWarningTest,
                         ::testing::Values(BudgetCase{"Default", std::nullopt, 49, 31},
                                           BudgetCase{"SubAgentCap", 20, 13, 7}),
                         [](const ::testing::TestParamInfo<BudgetCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// Approval must be ignored while another turn streams: the plan stays pending and can still be
// approved later.
TEST_F(AgentTurnTest, ApprovingWhileATurnStreamsDoesNothing) {
    answerWholeRepliesApart(server, models);
    engine->setPlanFirst(true);
    queueNative({{QStringLiteral("plan"), QJsonObject{{"steps", QJsonArray{"lire", "ecrire"}}}}});
    sendAndWait(QStringLiteral("fais un site"), ChatMode::agent);
    ASSERT_TRUE(engine->pendingPlanApproval());

    // A discussion streams meanwhile; the plan keeps waiting.
    models.queueChat(ModelStandin::stream({token(QStringLiteral("ok")), done()}, 60000));
    // Sent without waiting for the end, because the 60000 delay of the queued answer is meant to
    // keep this turn streaming during the checks.
    engine->send(QStringLiteral("au fait ?"), project, conversationId, ChatMode::chat);
    ASSERT_TRUE(waitUntil([&] { return streamedChats().size() == 2; }));
    // Counted once the discussion's request has reached the server, so its own messages are
    // included and any difference comes from the approval.
    const qsizetype before = engine->messages().size();
    engine->approvePlan();
    EXPECT_TRUE(engine->pendingPlanApproval());
    // This flag frees the next turn from plan mode; set here, it would let a later turn change
    // files although the plan is still waiting.
    EXPECT_FALSE(engine->planApprovedNext);
    EXPECT_EQ(engine->messages().size(), before);
}

} // namespace

namespace {

// The whole demand, identical both times it is sent, with no count of attempts in it.
const QString incomplete = QStringLiteral(
    "user: Ton bloc <<<ECRIRE est INCOMPLET : la ligne >>> finale manque (reponse probablement "
    "coupee). Le fichier est trop gros pour un seul bloc : ecris-le en PLUSIEURS morceaux — "
    "d'abord un bloc <<<ECRIRE avec le DEBUT du fichier (termine par >>>), puis complete la suite "
    "avec edit. Commence maintenant par le premier morceau, rien d'autre.");

TEST_F(AgentTurnTest, ATruncatedWriteBlockIsAskedAgainTwiceThenGoesOnToTheLaterTests) {
    // The block opens and has content but no closing line, as when an answer is cut short.
    const QString truncated = QStringLiteral("Voici.\n<<<ECRIRE index.html\n<html>");
    for (int i = 0; i < 3; ++i)
        queueText(truncated);
    queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("cree une page"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 4);
    EXPECT_EQ(requestMessages(1).last(), incomplete);
    EXPECT_EQ(requestMessages(2).last(), incomplete);
    // The third reads as a question to the user at a later step without any success.
    EXPECT_TRUE(requestMessages(3).last().startsWith(
        QStringLiteral("user: NON. La demande t'a DEJA ete donnee")));
    const QList<ChatMessage>& shown = engine->messages();
    // The two steps asked again show their prose with the block moved into a card. They stand side
    // by side in the list, so the demand sent between them goes to the model and is not shown.
    for (int at : {1, 2}) {
        ASSERT_TRUE(shown.at(at).tools);
        EXPECT_EQ(shown.at(at).content, QStringLiteral("Voici."));
        EXPECT_EQ(shown.at(at).tools->first().output,
                  QStringLiteral("Bloc <<<ECRIRE incomplet (le >>> final manque). Reprise "
                                 "demandee.\n\n") +
                      truncated);
    }
    // The third attempt gets no such treatment: it is shown as plain text, block included, without
    // a card.
    EXPECT_EQ(shown.at(3).content, truncated);
    EXPECT_FALSE(shown.at(3).tools);
}

TEST_F(AgentTurnTest, SeventyPercentOfAShortHistoryTrimsNothingButSaysSo) {
    models.addModel(QStringLiteral("petit:1b"), {"completion"}, 1000);
    project.model = QStringLiteral("petit:1b");
    // 700 tokens reported against a context of 1000 give exactly the 70 % that the status names.
    queueText(QStringLiteral("{\"tool\":\"read\",\"path\":\"a.txt\"}"), 700);
    queueText(QString(900, QLatin1Char('z')), 10);
    sendAndWait(QStringLiteral("lis a.txt"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 2);
    // The second request holds two more messages than the first, the call and its result, so
    // nothing was removed.
    EXPECT_EQ(requestJson(1).size(), requestJson(0).size() + 2);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Etape 2... · contexte 70 % — compacte")));
}

TEST_F(AgentTurnTest, AnApprovedPlanFreesOneTurnOnly) {
    engine->setPlanFirst(true);
    // Set directly, as if a plan had just been approved; the first turn has to use it up.
    engine->planApprovedNext = true;
    queueNative({{QStringLiteral("write"), QJsonObject{{"path", "un.txt"}, {"content", "x"}}}});
    queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("execute le plan"), ChatMode::agent);
    for (const QString& sent : requestMessages(0))
        EXPECT_FALSE(sent.contains(QStringLiteral("MODE PLAN ACTIF")));
    EXPECT_TRUE(QFile::exists(pm().workspaceURL(project.id) + QStringLiteral("/un.txt")));
    EXPECT_FALSE(engine->planApprovedNext);
    // Whole replies are not routed apart here, so the title request has to be over before answers
    // are queued for the second turn, or it could take one of them.
    waitForTitle();

    queueNative({{QStringLiteral("write"), QJsonObject{{"path", "deux.txt"}, {"content", "x"}}}});
    queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("encore"), ChatMode::agent);
    // The second turn makes the last two streamed requests, so its first is at the count minus
    // two.
    const qsizetype first = streamedChats().size() - 2;
    EXPECT_TRUE(
        requestMessages(int(first)).last().startsWith(QStringLiteral("user: MODE PLAN ACTIF")));
    // With the approval spent, plan mode is back and the same kind of write that succeeded before
    // leaves no file.
    EXPECT_FALSE(QFile::exists(pm().workspaceURL(project.id) + QStringLiteral("/deux.txt")));
}

TEST_F(AgentTurnTest, OnlyTheNewestMessageWithImagesKeepsThem) {
    ChatMessage first = message(QStringLiteral("user"), QStringLiteral("voici A"));
    first.images = QStringList{QStringLiteral("QQ==")};
    ChatMessage second = message(QStringLiteral("user"), QStringLiteral("voici B"));
    second.images = QStringList{QStringLiteral("Qg==")};
    // The newest message of all, "compare", has no image. The one that keeps its images is
    // therefore the latest that has some, not simply the last one.
    loadMessages({first, message(QStringLiteral("assistant"), QStringLiteral("vu A")), second,
                  message(QStringLiteral("assistant"), QStringLiteral("vu B"))});
    queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("compare"), ChatMode::agent);

    const QJsonArray sent = requestJson(0);
    QStringList withImages;
    for (const QJsonValue& value : sent)
        if (!value["images"].toArray().isEmpty()) withImages.append(value["content"].toString());
    EXPECT_EQ(withImages, (QStringList{"voici B"}));
    // The older message stays in the request with its text, and a note takes the place of its
    // image.
    bool noted = false;
    for (const QJsonValue& value : sent)
        if (value["content"].toString() ==
            QStringLiteral("voici A\n[capture retiree pour alleger la requete]"))
            noted = true;
    EXPECT_TRUE(noted);
}

} // namespace

namespace {

// The stored plan has four steps and current counts from 1, so 5 lies past the end and means a
// finished plan.
struct PlanCompletionCase {
    const char* name;
    int current;
    std::optional<int> etape; // of the completed call; absent when the call is left as it came
};

void PrintTo(const PlanCompletionCase& c, std::ostream* out) {
    *out << c.name;
}

class PlanCompletionTest : public AgentTurnTest,
                           public ::testing::WithParamInterface<PlanCompletionCase> {};

// A plan call without steps takes the stored plan's, one step further but never past its end;
// a finished plan leaves the call as it came.
TEST_P(PlanCompletionTest, APlanCallWithoutStepsFollowsTheStoredPlan) {
    const PlanCompletionCase& c = GetParam();
    ChatMessage planned = message(QStringLiteral("assistant"), QStringLiteral("Plan."));
    ToolInvocation plan;
    plan.tool = QStringLiteral("plan");
    plan.steps = QStringList{"a", "b", "c", "d"};
    plan.currentStep = c.current;
    planned.tools = QList<ToolInvocation>{plan};
    loadMessages({message(QStringLiteral("user"), QStringLiteral("fais-le")), planned});
    // The call comes without any arguments, so whatever steps its card shows were filled in from
    // the stored plan.
    queueNative({{QStringLiteral("plan"), std::nullopt}});
    queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("avance"), ChatMode::agent);

    // The two loaded messages and the new request take places 0 to 2, so the step is at 3.
    const ChatMessage& step = engine->messages().at(3);
    ASSERT_TRUE(step.tools);
    const ToolInvocation& card = step.tools->first();
    if (c.etape) {
        EXPECT_EQ(card.steps, (QStringList{"a", "b", "c", "d"}));
        // From step 2 the call moves on to 3; from step 4, the last, it stays at 4.
        EXPECT_EQ(card.currentStep, *c.etape);
    } else {
        EXPECT_FALSE(card.steps);
    }
    // A call completed from the stored plan leaves the revision at 0, while the one left without
    // steps moves it to 1.
    EXPECT_EQ(engine->planRevision(), c.etape ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Plans, PlanCompletionTest,
                         ::testing::Values(PlanCompletionCase{"AtSecondStep", 2, 3},
                                           PlanCompletionCase{"AtLastStep", 4, 4},
                                           PlanCompletionCase{"Finished", 5, std::nullopt}),
                         [](const ::testing::TestParamInfo<PlanCompletionCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
