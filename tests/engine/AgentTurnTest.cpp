/*
 * Runs agent turns against a scripted model server and checks what goes into the requests, what
 * stays in the transcript and which status lines and notes appear. A test queues the model's
 * replies in the order the turn will ask for them, sends a message, waits for the end and then
 * reads the streamed requests by index: request 1 shows what the turn made of reply 0. Replies
 * come from one queue that unstreamed requests, such as the one for the title, draw on too, so a
 * reply too many or too few shifts those after it. Tables of cases cover the corrections sent back
 * for answers that do no work, and two derived fixtures add a stronger model and a fixed umask.
 */
#include "AgentTurnSupport.h"
#include "core/AppPaths.h"
#include "models/OllamaClient.h"
#include "support/TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <sys/stat.h>

namespace {

// Has to match, character for character, what the turn puts before the user's words in the first
// request, because the test compares the whole message with it.
const QString prefix = QStringLiteral(
    "DEMANDE A EXECUTER MAINTENANT — si c'est une tache, reponds par ton premier appel d'outil, "
    "sans poser de question. Si ce n'est PAS une demande de travail (bravo, merci, simple "
    "question), reponds brievement en texte, sans outil :\n");

// The reply has two leading spaces and a final newline, and the transcript must hold it without
// them. Two messages, the request and the answer, show that no further step was added.
TEST_F(AgentTurnTest, AFinalAnswerEndsTheTurnTrimmedAfterTheRequestWasPrefixed) {
    queueText(QStringLiteral("  Bonjour !\n"));
    sendAndWait(QStringLiteral("salut"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 1);
    const QStringList sent = requestMessages(0);
    EXPECT_EQ(sent.last(), QStringLiteral("user: ") + prefix + QStringLiteral("salut"));
    EXPECT_TRUE(sent.first().startsWith(QStringLiteral("system: ")));
    // The fixture's model declares the tools capability, so the request has to carry tool
    // definitions.
    EXPECT_FALSE(streamedChats().at(0).json().value("tools").toArray().isEmpty());
    ASSERT_EQ(engine->messages().size(), 2);
    EXPECT_EQ(engine->messages().at(1).content, QStringLiteral("Bonjour !"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Reflexion...")));
}

// Here the call is JSON inside plain text, so its result goes back as a user message and not as a
// tool message. The read handler gives 10000 characters: the model gets the first 4000, while the
// card in the transcript keeps all 10000.
TEST_F(AgentTurnTest, ACallReadFromTextRunsAndItsResultGoesBackCutTo4000Characters) {
    queueText(QStringLiteral("Je lis.\n{\"tool\":\"read\",\"path\":\"a.txt\"}"));
    queueText(QStringLiteral("J'ai lu le fichier, il contient des a."));
    sendAndWait(QStringLiteral("lis a.txt"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 2);
    const QStringList sent = requestMessages(1);
    // The model sees its own answer again with the call still in it, whereas the transcript,
    // checked below, shows only the sentence that came before the call.
    EXPECT_EQ(sent.at(sent.size() - 2),
              QStringLiteral("assistant: Je lis.\n{\"tool\":\"read\",\"path\":\"a.txt\"}"));
    EXPECT_EQ(sent.last(), QStringLiteral("user: RESULTAT read (ok):\n") +
                               QString(4000, QLatin1Char('a')) +
                               QStringLiteral("\n\nContinue la tache, ou reponds en texte si "
                                              "elle est terminee."));
    const ChatMessage& step = engine->messages().at(1);
    EXPECT_EQ(step.content, QStringLiteral("Je lis."));
    ASSERT_TRUE(step.tools);
    EXPECT_EQ(step.tools->first().output.size(), 10000);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Etape 2...")));
    // A status that ends with the path after a colon passes, whatever label stands before it.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Lecture : a.txt")) ||
                std::any_of(statuses.begin(), statuses.end(), [](const QString& s) {
                    return s.endsWith(QStringLiteral(" : a.txt"));
                }));
}

// The write goes through the real project manager, so the file must exist on disk afterwards. The
// upper-case extension checks that a page is recognised as something to show whatever the case of
// its name.
TEST_F(AgentTurnTest, NativeCallsGiveToolMessagesAndCardsInAnswerOrder) {
    queueNative(
        {{QStringLiteral("write"), QJsonObject{{"path", "index.HTML"}, {"content", "<p>x</p>"}}},
         {QStringLiteral("read"), QJsonObject{{"path", "index.HTML"}}}},
        QStringLiteral("Voici."));
    queueText(QStringLiteral("Page ecrite dans index.HTML."));
    sendAndWait(QStringLiteral("fais une page"), ChatMode::agent);

    const QJsonArray sent = requestJson(1);
    // Two calls give two tool messages, in the order of the calls, after the assistant message
    // that made them. The request therefore ends with the assistant at size - 3, the write's
    // result at size - 2 and the read's result last.
    const QJsonObject assistant = sent.at(sent.size() - 3).toObject();
    EXPECT_EQ(assistant["role"].toString(), QStringLiteral("assistant"));
    EXPECT_EQ(assistant["tool_calls"].toArray().size(), 2);
    EXPECT_EQ(sent.at(sent.size() - 2)["role"].toString(), QStringLiteral("tool"));
    EXPECT_EQ(sent.at(sent.size() - 2)["tool_name"].toString(), QStringLiteral("write"));
    // A tool message carries the bare output cut to 4000 characters, without the heading and the
    // closing instruction that the result of a call read from text gets.
    EXPECT_EQ(sent.last()["content"].toString(), QString(4000, QLatin1Char('a')));
    const ChatMessage& step = engine->messages().at(1);
    EXPECT_EQ(step.content, QStringLiteral("Voici."));
    ASSERT_TRUE(step.tools);
    ASSERT_EQ(step.tools->size(), 2);
    EXPECT_EQ(step.tools->at(0).tool, QStringLiteral("write"));
    EXPECT_EQ(step.tools->at(1).tool, QStringLiteral("read"));
    // Of the two calls only the write changes the workspace, so the revision moves by one and not
    // by two.
    EXPECT_EQ(engine->workspaceRevision(), 1);
    EXPECT_EQ(engine->lastVisualPath, QStringLiteral("index.HTML"));
    EXPECT_TRUE(QFile::exists(pm().workspaceURL(project.id) + QStringLiteral("/index.HTML")));
    // The saved conversation must hold the cards as well, not just the messages in memory.
    EXPECT_EQ(stored()->messages.at(1).tools->size(), 2);
}

// A first answer that does no work, and the reaction it must bring: the status shown, the exact
// user message that ends the second request, and whether the answer stays visible in the
// transcript.
struct NudgeCase {
    const char* name;
    // Two values are special. An empty string queues a reply with no text at all, and "(thinking)"
    // is a marker that is never sent: it queues a thinking line without an answer. Other values
    // are sent as they stand.
    QString answer;
    QString status;
    QString correction;
    bool stepKept;
    // The number of characters of the answer that may go back to the model just before the
    // correction; 0 skips that check. The answers in the table are shorter than their limit, so
    // `left` gives them whole.
    int copyLength;
};

// GoogleTest finds this function through the parameter's type and uses it in failure messages;
// without it a case would be printed as a dump of its bytes.
void PrintTo(const NudgeCase& c, std::ostream* out) {
    *out << c.name;
}

// `WithParamInterface` adds only the parameter. `TestWithParam` would bring in a second test base
// class next to the one the engine fixture already has.
class NudgeTest : public AgentTurnTest, public ::testing::WithParamInterface<NudgeCase> {};

// Request 0 gets the case's answer, and request 1 shows the reaction: its last message is the
// correction and, where the case asks for it, the message before that is the model's own answer.
TEST_P(NudgeTest, GivesItsStatusCorrectionAndTranscriptEffect) {
    const NudgeCase& c = GetParam();
    if (c.answer.isEmpty())
        models.queueChat(ModelStandin::stream({done()}));
    else if (c.answer.startsWith(QStringLiteral("(thinking)")))
        models.queueChat(ModelStandin::stream(
            {ModelStandin::thinkingLine(QStringLiteral("Il faut index")), done()}));
    else
        queueText(c.answer);
    queueText(QStringLiteral("J'ai lu ta remarque."));
    // A stop asked for while no turn is running must not carry over: the turn sent next still has
    // to reach its second request.
    engine->stop();
    sendAndWait(QStringLiteral("cree une page web"), ChatMode::agent);

    // At least two and not exactly two, since the reply to the correction may itself be sent back.
    ASSERT_GE(streamedChats().size(), 2);
    const QStringList sent = requestMessages(1);
    EXPECT_EQ(sent.last(), QStringLiteral("user: ") + c.correction);
    EXPECT_TRUE(statuses.contains(c.status));
    if (c.copyLength > 0)
        EXPECT_EQ(sent.at(sent.size() - 2),
                  QStringLiteral("assistant: ") + c.answer.left(c.copyLength));
    // An empty answer is kept out of the search, because a blank assistant message would equal it
    // and count as a kept step.
    bool shown = false;
    for (const ChatMessage& message : engine->messages())
        if (message.role == u"assistant" && !c.answer.isEmpty() && message.content == c.answer)
            shown = true;
    EXPECT_EQ(shown, c.stepKept);
}

// A complete page in a code fence with no tool call around it. The PastedCode case puts it after a
// short sentence, so the answer shows a file without writing one.
const QString fenced = QStringLiteral(
    "```html\n<html>\n<head>\n<title>x</title>\n</head>\n<body>\n<p>x</p>\n</body>\n</html>\n```");

// Three cases differ mainly in tense: work to come, work going on and work claimed as done each
// have a correction of their own. Two corrections quote the request, so the text sent in the test
// body must stay "cree une page web". The cut-off write block is the one answer that goes back to
// the model without staying in the transcript, and it has no status of its own. The lambda makes
// the case's name the end of the test's name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Answers, NudgeTest,
    ::testing::Values(
        NudgeCase{"BlankAnswer", QString(), QStringLiteral("Reponse vide — relance"),
                  QStringLiteral("Tu n'as rien repondu. Reprends avec un appel d'outil."), false,
                  0},
        NudgeCase{"FutureWork", QStringLiteral("Je vais creer le fichier index.html."),
                  QStringLiteral("Plan annonce sans action — execution exigee"),
                  QStringLiteral("NON. Tu ANNONCES ce que tu vas faire au lieu de le faire : rien "
                                 "n'a ete produit. Ne decris plus rien : reponds UNIQUEMENT par "
                                 "ta premiere action, un seul outil JSON. Pour poser un plan : "
                                 "{\"tool\":\"plan\",\"steps\":[\"...\",\"...\"],\"etape\":1}. Et "
                                 "rappelle-toi la demande initiale : « cree une page web »"),
                  true, 2000},
        NudgeCase{"Narration", QStringLiteral("Je verifie le dossier."),
                  QStringLiteral("Action annoncee sans appel d'outil — execution exigee"),
                  QStringLiteral("NON. Tu DIS que tu fais quelque chose (« Je verifie le "
                                 "dossier. ») mais tu n'as appele AUCUN outil : rien ne s'est "
                                 "passe et la tache s'arreterait ici. Une phrase n'agit pas — "
                                 "seul un appel d'outil agit. Reponds MAINTENANT par l'appel "
                                 "d'outil correspondant, et par lui seul. Rappel de la demande : "
                                 "« cree une page web »"),
                  true, 2000},
        NudgeCase{"PastedCode", QStringLiteral("Voici la page :\n") + fenced,
                  QStringLiteral("Code colle dans la discussion — ecriture exigee"),
                  QStringLiteral("NON. Tu as COLLE le code dans la discussion : aucun fichier "
                                 "n'existe, le workspace est vide. La discussion n'est pas un "
                                 "editeur. Reprends MAINTENANT : pour CHAQUE fichier, un "
                                 "bloc\n\n<<<ECRIRE chemin/du/fichier\ncontenu "
                                 "complet\n>>>\n\nUn fichier par reponse, en commencant par "
                                 "index.html. Puis check, puis seulement la, conclus."),
                  true, 3000},
        NudgeCase{"WorkClaimed", QStringLiteral("J'ai cree le fichier index.html."),
                  QStringLiteral("Travail annonce mais rien d'ecrit — reprise exigee"),
                  QStringLiteral("NON. Tu annonces du travail accompli, mais AUCUN fichier n'a "
                                 "ete ecrit ni modifie dans ce tour — le workspace n'a pas bouge. "
                                 "Fais-le REELLEMENT : ecris chaque fichier (<<<ECRIRE), verifie "
                                 "avec check, et seulement ensuite conclus."),
                  true, 2000},
        NudgeCase{"UnreadableCall", QStringLiteral("<<<ECRIRE index.html\n<html>"),
                  QStringLiteral("Reflexion..."),
                  QStringLiteral("Ton bloc <<<ECRIRE est INCOMPLET : la ligne >>> finale manque "
                                 "(reponse probablement coupee). Le fichier est trop gros pour un "
                                 "seul bloc : ecris-le en PLUSIEURS morceaux — d'abord un bloc "
                                 "<<<ECRIRE avec le DEBUT du fichier (termine par >>>), puis "
                                 "complete la suite avec edit. Commence maintenant par le premier "
                                 "morceau, rien d'autre."),
                  false, 2000},
        NudgeCase{"ThinkingWithoutAnswer", QStringLiteral("(thinking)"),
                  QStringLiteral("Reflexion sans action — action exigee"),
                  QStringLiteral("C'etait ta reflexion, pas une action : aucun fichier n'existe. "
                                 "Applique ce que tu viens de decider MAINTENANT — reponds "
                                 "uniquement par le premier bloc <<<ECRIRE chemin ... >>> (ou un "
                                 "appel d'outil JSON). Pas d'autre texte."),
                  false, 0}),
    [](const ::testing::TestParamInfo<NudgeCase>& info) { return std::string(info.param.name); });

// A short first answer that asks for details of the task (a word of "precis" with one of the
// task's words) is sent back; either alone, or in a long answer, it is an answer.
struct PrecisionCase {
    const char* name;
    QString answer;
    // True when the answer must lead to a second request that repeats the demand.
    bool sentBack;
};

void PrintTo(const PrecisionCase& c, std::ostream* out) {
    *out << c.name;
}

class PrecisionTest : public AgentTurnTest, public ::testing::WithParamInterface<PrecisionCase> {};

// The answer under test comes first. When it is sent back, the second reply is 900 characters
// long, so that it ends the turn instead of being taken for one more short answer to correct.
TEST_P(PrecisionTest, ShortAnswerAskingForDetailsOfTheTaskIsSentBack) {
    queueText(GetParam().answer);
    // Only a turn that sends the answer back asks again; else the title takes the next reply.
    if (GetParam().sentBack) queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("calcule le total"), ChatMode::agent);

    // The title request is not streamed and so is not counted here: a second streamed request can
    // only come from the turn itself.
    const bool sentBack = streamedChats().size() > 1;
    EXPECT_EQ(sentBack, GetParam().sentBack);
    if (sentBack)
        EXPECT_TRUE(requestMessages(1).last().startsWith(
            QStringLiteral("user: NON. La demande t'a DEJA ete donnee")));
}

// The first case is written with accents and the second without, and both must be caught. The last
// one has a word of each kind, but its 30 characters of text and 800 of filling make 830, which is
// too long to be taken for a request for details.
INSTANTIATE_TEST_SUITE_P(
    Answers, PrecisionTest,
    ::testing::Values(
        PrecisionCase{"DetailsOfTheTask", QStringLiteral("Il me faut des précisions sur la tâche."),
                      true},
        PrecisionCase{"DetailsOfTheNeed", QStringLiteral("Des precisions sur ton besoin."), true},
        PrecisionCase{"PreciseWithoutTaskWord", QStringLiteral("Total precis : 42."), false},
        PrecisionCase{"TaskWordWithoutPrecise", QStringLiteral("La tache est faite : 42."), false},
        PrecisionCase{"LongAnswer",
                      QStringLiteral("Des precisions sur la tache : ") + QString(800, u'x'),
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// Reply 0 is a read, so the questions start at the second step. The four questions answer requests
// 1 to 4: the first brings the demand back word for word, the second an exact call to copy, the
// third makes the turn run the search itself, and the fourth ends it. That makes five requests,
// with the reaction to a question visible in the request that follows it.
TEST_F(AgentTurnTest, TheQuestionLadderEndsWithTheAutomaticSearchThenAStall) {
    queueText(QStringLiteral("{\"tool\":\"read\",\"path\":\"a.txt\"}"));
    const QString question = QStringLiteral("Quel sujet veux-tu ?");
    for (int i = 0; i < 4; ++i)
        queueText(question);
    sendAndWait(QStringLiteral("trouve les horaires du \"musee\""), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 5);
    const QString request = QStringLiteral("trouve les horaires du \"musee\"");
    EXPECT_TRUE(requestMessages(2).last().startsWith(
        QStringLiteral("user: NON. La demande t'a DEJA ete donnee et personne d'autre ne "
                       "repondra. La voici, mot pour mot :\n\n« ") +
        request + QStringLiteral(" »")));
    // The double quotes around "musee" have become single ones: the model is asked to copy this
    // line as JSON, and a bare double quote would end the string too early.
    EXPECT_EQ(requestMessages(3).last(),
              QStringLiteral("user: STOP. Tu poses ENCORE une question au lieu d'agir. Recopie "
                             "EXACTEMENT ceci comme reponse complete, rien d'autre :\n\n"
                             "{\"tool\":\"chercher\",\"pattern\":\"trouve les horaires du "
                             "'musee'\"}"));
    // The fifth step also carries the reminder, after the search's message.
    const QStringList fifth = requestMessages(4);
    EXPECT_TRUE(fifth.last().startsWith(QStringLiteral("user: RAPPEL")));
    EXPECT_TRUE(fifth.at(fifth.size() - 2)
                    .startsWith(QStringLiteral(
                        "user: J'ai lance la recherche A TA PLACE. RESULTAT chercher (ok) :\n")));
    // The fourth question must not start a second search. The fixture registers the same counting
    // handler for both `chercher` and `web`, so a run under either name would show here.
    EXPECT_EQ(searchRuns(), 1);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Demande perdue de vue — consigne renvoyee")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Recherche lancee d'office")));
    // The note has two parts: the general stall message, then what blocked the turn, with the
    // request quoted in its original double quotes.
    EXPECT_EQ(notes().last(),
              QStringLiteral("Arret : la meme erreur revient 3 fois de suite sans que rien ne "
                             "change dans le workspace. Continuer ne servirait a rien.\n\nCe qui "
                             "bloque :\nLe modele repond par des questions au lieu d'executer la "
                             "demande : « ") +
                  request +
                  QStringLiteral(" ». Execute-la : chercher, web, rapport.md, synthese."));
}

// A model that repeats a call failing the same way, after calls that succeeded, stalls as an
// unchanged failing check does: stopped at the third failure, not after the step budget.
TEST_F(AgentTurnTest, TheSameFailingCallThreeTimesInARowStopsTheTurnAsAStall) {
    // Replies 0 and 1 succeed, so the turn is not one that never got anywhere. Replies 2 to 4 are
    // writes with an empty path, which fail alike, and the third of them must end the turn: 2 + 3
    // = 5 requests.
    queueNative(
        {{QStringLiteral("write"), QJsonObject{{"path", "index.html"}, {"content", "<p>ok</p>"}}}});
    queueNative({{QStringLiteral("read"), QJsonObject{{"path", "a.txt"}}}});
    for (int i = 0; i < 3; ++i)
        queueNative({{QStringLiteral("write"), QJsonObject{{"path", ""}, {"content", "x"}}}});
    // Spare replies. A turn that did not stop at the third failure would take them, and the count
    // of requests would go past five.
    for (int i = 0; i < 3; ++i)
        queueText(QStringLiteral("Je reessaie."));
    sendAndWait(QStringLiteral("fais la page"), ChatMode::agent);

    EXPECT_EQ(streamedChats().size(), 5);
    // `value` gives an empty string when there is no note at all, so the comparison fails cleanly
    // where `last` on an empty list would not. The expected text ends at the blank line, with no
    // part on what blocks.
    EXPECT_EQ(notes().value(notes().size() - 1),
              QStringLiteral("Arret : la meme erreur revient 3 fois de suite sans que rien ne "
                             "change dans le workspace. Continuer ne servirait a rien.\n\n"));
}

// Two failures alike, then another kind of failure: no stall yet.
TEST_F(AgentTurnTest, FailingCallsThatDifferDoNotStall) {
    // The handler words a failed write the same way whatever the path, so it is the call and not
    // the message that sets the third failure apart from the first two.
    for (const char* path : {"", "", "../hors.txt"})
        queueNative({{QStringLiteral("write"), QJsonObject{{"path", path}, {"content", "x"}}}});
    queueText(QStringLiteral("Voila, c'est fait."));
    sendAndWait(QStringLiteral("fais la page"), ChatMode::agent);

    // Three calls and the closing sentence make four requests. More are allowed, because that
    // sentence claims finished work although nothing was written, and the turn may send it back.
    EXPECT_GE(streamedChats().size(), 4);
    for (const QString& note : notes())
        EXPECT_FALSE(note.startsWith(QStringLiteral("Arret :"))) << note.toStdString();
}

TEST_F(AgentTurnTest, FailedCallsAreRetriedTwoSecondsApartThenEndWithTheWarning) {
    for (int i = 0; i < 3; ++i)
        models.queueChat(ModelStandin::errorReply(500, QStringLiteral("surcharge")));
    QElapsedTimer clock;
    clock.start();
    sendAndWait(QStringLiteral("fais-le"), ChatMode::agent);

    // One try and two retries leave two pauses of 2 seconds between them: 2 × 2000 = 4000 ms at
    // the least.
    EXPECT_GE(clock.elapsed(), 4000);
    EXPECT_EQ(streamedChats().size(), 3);
    QStringList retries;
    // The counter is in the last three characters of the status, so `right(3)` picks out 1/2 and
    // then 2/2 whatever stands before it.
    for (const QString& status : statuses)
        if (status.startsWith(QStringLiteral("Erreur passagere (")))
            retries.append(status.right(3));
    EXPECT_EQ(retries, (QStringList{"1/2", "2/2"}));
    ASSERT_EQ(engine->messages().size(), 2);
    // The second code point asks for the text form of the warning sign instead of the emoji, and
    // it is part of the prefix that must match.
    EXPECT_TRUE(engine->messages().at(1).content.startsWith(QStringLiteral("\u26A0\uFE0E ")));
    // The turn ends failed, with the cause, never done.
    ASSERT_TRUE(engine->answerFailure());
    EXPECT_TRUE(engine->answerFailure()->contains(QStringLiteral("surcharge")));
    EXPECT_EQ(engine->turnFailure(), *engine->answerFailure());
}

// Before, the stop waited the whole 2-second pause out.
TEST_F(AgentTurnTest, AStopDuringTheRetryPauseEndsTheTurnAtOnce) {
    models.queueChat(ModelStandin::errorReply(500, QStringLiteral("surcharge")));
    // Created before the send, since a spy does not count signals emitted before it exists.
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    // Counted from the status line, which comes before the pause starts: a turn that waits
    // the pause out ends 2 s or more after it, however loaded the machine; one that ends at
    // the stop has all of those 2 s for the queued stop to land.
    QElapsedTimer sinceStatus;
    // Limits the slot to one stop and one start of the clock. The status line can change again
    // before the turn ends, and a restarted clock would make the measured time too short.
    bool stopAsked = false;
    QObject::connect(engine.get(), &ChatViewModel::statusLineChanged, engine.get(), [&] {
        if (stopAsked || !engine->statusLine().startsWith(QStringLiteral("Erreur passagere (")))
            return;
        stopAsked = true;
        sinceStatus.start();
        // The stop comes from the event loop, while the pause runs.
        QMetaObject::invokeMethod(
            engine.get(), [&] { engine->stop(); }, Qt::QueuedConnection);
    });
    engine->send(QStringLiteral("fais-le"), project, conversationId, ChatMode::agent);
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));

    EXPECT_LT(sinceStatus.elapsed(), 2000);
    // The pause that was cut short must not lead to the retry it was waiting for.
    EXPECT_EQ(streamedChats().size(), 1);
}

// The retried request is the same step again: a short answer after it is read as at the
// first step, not as a question sent back to the model.
TEST_F(AgentTurnTest, AShortAnswerAfterARetriedCallIsFinal) {
    models.queueChat(ModelStandin::errorReply(500, QStringLiteral("surcharge")));
    queueText(QStringLiteral("Bonjour ! Tout va bien."));
    sendAndWait(QStringLiteral("salut"), ChatMode::agent);

    EXPECT_EQ(streamedChats().size(), 2);
    EXPECT_EQ(engine->messages().last().content, QStringLiteral("Bonjour ! Tout va bien."));
    EXPECT_FALSE(statuses.contains(QStringLiteral("Demande perdue de vue — consigne renvoyee")));
    // Two requests were sent but they are one step, so the step number does not move: the status
    // of the first step is shown and that of a second step never is.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Reflexion...")));
    EXPECT_FALSE(statuses.contains(QStringLiteral("Etape 2...")));
}

// The fixture's model has the vision capability, so the image goes out with the first request.
// After the 413 the turn says so in a note and asks again without the image, and the answer to
// that second request ends it normally.
TEST_F(AgentTurnTest, ARequestTooLargeDropsTheImagesOnceAndGoesOn) {
    models.queueChat(ModelStandin::errorReply(413, QStringLiteral("request too large")));
    // Long enough not to read as a question to the user at the second step.
    const QString seen = QStringLiteral("Vu. ") + QString(900, QLatin1Char('x'));
    queueText(seen);
    sendAndWait(QStringLiteral("regarde"), ChatMode::agent, {QStringLiteral("aW1hZ2U=")});

    ASSERT_EQ(streamedChats().size(), 2);
    EXPECT_TRUE(requestJson(0).last().toObject().contains("images"));
    EXPECT_TRUE(notes().contains(
        QStringLiteral("Requete devenue trop volumineuse — captures retirees, reprise.")));
    EXPECT_FALSE(requestJson(1).last().toObject().contains("images"));
    EXPECT_EQ(engine->messages().last().content, seen);
}

// The second chance after a 413 is given once in a turn, even when, as here, there was no image to
// drop. Two requests go out, and then the warning takes the place of the answer.
TEST_F(AgentTurnTest, ASecondTooLargeFailureEndsTheTurn) {
    models.queueChat(ModelStandin::errorReply(413, QStringLiteral("request too large")));
    models.queueChat(ModelStandin::errorReply(413, QStringLiteral("request too large")));
    sendAndWait(QStringLiteral("regarde"), ChatMode::agent);
    EXPECT_EQ(streamedChats().size(), 2);
    EXPECT_TRUE(engine->messages().last().content.startsWith(QStringLiteral("\u26A0\uFE0E ")));
}

TEST_F(AgentTurnTest, ASpentBudgetIsRenewedFourTimesThenStops) {
    // Each answer takes longer than the whole time budget (a budget of a millisecond could be
    // spent before the first step on a loaded machine).
    engine->durationCap = 0.2;
    // Each answer uses up one budget: the first four bring the renewals 1/4 to 4/4 and the fifth
    // brings the stop, which leaves the sixth reply to spare. The file names differ, so that the
    // calls are not repeats of one another.
    for (int i = 0; i < 6; ++i)
        models.queueChat(ModelStandin::stream(
            {token(QStringLiteral("{\"tool\":\"read\",\"path\":\"f%1.txt\"}").arg(i)), done()},
            150));
    sendAndWait(QStringLiteral("lis tout"), ChatMode::agent);

    QStringList renewals;
    for (const QString& note : notes())
        if (note.startsWith(QStringLiteral("Beaucoup d'etapes deja"))) renewals.append(note);
    ASSERT_EQ(renewals.size(), 4);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(renewals.at(n - 1),
                  QStringLiteral("Beaucoup d'etapes deja — le travail avance, je continue sans "
                                 "interrompre (budget renouvele %1/4).")
                      .arg(n));
    // The middle of the note holds figures that change from run to run, such as the elapsed
    // seconds, so only its two ends are compared.
    EXPECT_TRUE(notes().last().startsWith(QStringLiteral("Arret : budget epuise (")));
    EXPECT_TRUE(notes().last().endsWith(
        QStringLiteral(" s). « Continuer la tache » reprend a partir d'ici.")));
}

// The check handler always fails, so the single step allowed here ends without a success. The
// reads of the previous test succeeded and earned renewals; this turn gets none and stops after
// one request.
TEST_F(AgentTurnTest, WithoutAnySuccessASpentBudgetStopsAtOnce) {
    engine->iterationCap = 1;
    queueText(QStringLiteral("{\"tool\":\"check\",\"path\":\"index.html\"}"));
    sendAndWait(QStringLiteral("verifie"), ChatMode::agent);
    EXPECT_EQ(streamedChats().size(), 1);
    EXPECT_TRUE(notes().last().startsWith(QStringLiteral("Arret : budget epuise (1 etapes, ")));
}

// The first reply reports a prompt of 700 tokens in a window of 1000, which is 70 % and enough to
// trim. The model lacks the tools capability, so the call is written as text.
TEST_F(AgentTurnTest, TheContextWatchTrimsAtSeventyPercent) {
    models.addModel(QStringLiteral("petit:1b"), {"completion"}, 1000);
    project.model = QStringLiteral("petit:1b");
    QList<ChatMessage> earlier;
    for (int i = 0; i < 20; ++i) {
        earlier.append(message(QStringLiteral("user"), QStringLiteral("question %1").arg(i)));
        earlier.append(message(QStringLiteral("assistant"), QStringLiteral("reponse %1").arg(i)));
    }
    loadMessages(earlier);
    queueText(QStringLiteral("{\"tool\":\"read\",\"path\":\"a.txt\"}"), 700);
    // Taken by the unstreamed request for a summary, which comes between the two steps. It must
    // stand between their replies in the queue, and it is not counted among the streamed requests.
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Resume court.")));
    queueText(QStringLiteral("J'ai tout lu, termine."), 10);
    sendAndWait(QStringLiteral("lis a.txt"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 2);
    // Shows that there was something to cut; without it the limit on the next request could hold
    // with no trimming at all.
    EXPECT_GT(requestJson(0).size(), 14);
    EXPECT_LE(requestJson(1).size(), 15); // the system prompt and at most 14 messages
    EXPECT_TRUE(statuses.contains(QStringLiteral("Etape 2... · contexte 70 % — compacte")));
}

// 690 of 1000 tokens is 69 %, one point below the limit, so the status gives the figure without
// the word that announces a trim. No summary is queued either: a trim would take the reply meant
// for the second step.
TEST_F(AgentTurnTest, SixtyNinePercentIsOnlyShown) {
    models.addModel(QStringLiteral("petit:1b"), {"completion"}, 1000);
    project.model = QStringLiteral("petit:1b");
    queueText(QStringLiteral("{\"tool\":\"read\",\"path\":\"a.txt\"}"), 690);
    queueText(QStringLiteral("J'ai tout lu, termine."), 10);
    sendAndWait(QStringLiteral("lis a.txt"), ChatMode::agent);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Etape 2... · contexte 69 %")));
}

// Four reads of different files carry the turn to its fifth step. Requests 0 to 3 must end without
// the reminder, and request 4 must end with it and quote the user's request, so that a long turn
// keeps its goal in sight.
TEST_F(AgentTurnTest, TheFifthStepCarriesTheReminderWithTheRequest) {
    for (int i = 0; i < 4; ++i)
        queueText(QStringLiteral("{\"tool\":\"read\",\"path\":\"f%1.txt\"}").arg(i));
    queueText(QStringLiteral("J'ai tout lu, c'est termine."));
    sendAndWait(QStringLiteral("lis les quatre fichiers"), ChatMode::agent);

    ASSERT_EQ(streamedChats().size(), 5);
    for (int n = 0; n < 4; ++n)
        EXPECT_FALSE(requestMessages(n).last().startsWith(QStringLiteral("user: RAPPEL")));
    const QString reminder = requestMessages(4).last();
    EXPECT_TRUE(reminder.startsWith(QStringLiteral("user: RAPPEL (ne reponds pas, continue ta "
                                                   "tache)")));
    EXPECT_TRUE(reminder.contains(QStringLiteral(
        "DEMANDE INITIALE (ta consigne — ne la perds pas de vue) :\n« lis les quatre fichiers »")));
    // At this early step the reminder must come without the warning about the budget.
    EXPECT_FALSE(reminder.contains(QStringLiteral("ATTENTION BUDGET")));
}

// The stream sends an empty token and is then held for 60 seconds, so the turn is surely still
// running when the stop comes. Waiting for the request first makes the stop hit an open stream and
// not a turn that has yet to ask. As no text had arrived, the message holds the mark alone.
TEST_F(AgentTurnTest, ACancelledStreamLeavesTheInterruptedMark) {
    models.queueChat(ModelStandin::stream({token(QString())}, 60000));
    engine->send(QStringLiteral("long"), project, conversationId, ChatMode::agent);
    ASSERT_TRUE(waitUntil([&] { return streamedChats().size() == 1; }));
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->stop();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(engine->messages().at(1).content, QStringLiteral("(interrompu)"));
}

} // namespace

namespace {

// Adds a second, stronger model and starts the turn with blank answers, so that the tests can
// follow what a blocked turn does about it: offer the other model, switch to it, or neither.
class EscalationTurnTest : public AgentTurnTest {
protected:
    void SetUp() override {
        AgentTurnTest::SetUp();
        models.addModel(QStringLiteral("glm-5.3:cloud"), {"completion", "tools"}, 32768);
        // Comes after `addModel`, so that what the shared client learns from the server includes
        // the stronger model before a turn looks for one.
        ASSERT_TRUE(run(OllamaClient::shared().checkStatus()));
        // Three blank replies in a row are what blocks a turn. They are first in the queue, so a
        // reply queued by a test answers its fourth request.
        for (int i = 0; i < 3; ++i)
            models.queueChat(ModelStandin::stream({done()}));
    }
};

// With automatic approval off, the turn stops after the three blank answers and leaves the choice
// to the user: the note names the other model, the offer holds its name, and no fourth request is
// sent.
TEST_F(EscalationTurnTest, AnInteractiveTurnOffersTheStrongerModel) {
    engine->setAutoApprove(false);
    sendAndWait(QStringLiteral("fais une page"), ChatMode::agent);
    EXPECT_EQ(streamedChats().size(), 3);
    EXPECT_EQ(notes().last(),
              QStringLiteral("Arret : le modele a renvoye 3 reponses vides d'affilee. Un modele "
                             "plus grand passe souvent le pas — change de modele dans la barre "
                             "de saisie, ou relance avec « Continuer la tache ».\n\n\n\n"
                             "glm-5.3:cloud peut prendre le relais — a toi de decider."));
    EXPECT_EQ(engine->escalationOffer(), QStringLiteral("glm-5.3:cloud"));
}

// Automatic approval is still on from the base fixture, so the turn changes model by itself.
// Request 3, the first after the three blank answers, must name the new model, and its
// 900-character reply is long enough to be taken as the final answer.
TEST_F(EscalationTurnTest, AnAutonomousTurnSwitchesAndGoesOn) {
    queueText(QString(900, QLatin1Char('z')));
    sendAndWait(QStringLiteral("fais une page"), ChatMode::agent);
    ASSERT_EQ(streamedChats().size(), 4);
    EXPECT_TRUE(notes().contains(
        QStringLiteral("Blocage detecte — passage sur glm-5.3:cloud pour finir la tache.")));
    EXPECT_EQ(streamedChats().at(3).json().value("model").toString(),
              QStringLiteral("glm-5.3:cloud"));
    EXPECT_EQ(engine->messages().last().content, QString(900, QLatin1Char('z')));
}

// The cap of one step ends the turn at the first blank answer. The stronger model is available,
// but the stop comes from the budget and not from a blocked model, so there must be no offer.
TEST_F(EscalationTurnTest, ASpentBudgetIsNoReasonToEscalate) {
    engine->setAutoApprove(false);
    engine->iterationCap = 1;
    sendAndWait(QStringLiteral("fais une page"), ChatMode::agent);
    EXPECT_EQ(streamedChats().size(), 1);
    EXPECT_FALSE(engine->escalationOffer());
    EXPECT_TRUE(notes().last().startsWith(QStringLiteral("Arret : budget epuise (1 etapes, ")))
        << notes().last().toStdString();
}

TEST_F(EscalationTurnTest, AnAcceptedOfferStartsTheNextTurnOnThatModel) {
    engine->setAutoApprove(false);
    sendAndWait(QStringLiteral("fais une page"), ChatMode::agent);
    // The name is copied before the next send, because that turn clears the offer. The project
    // still names its own model, so the model seen in the last request can only come from this
    // acceptance.
    engine->acceptedEscalation = *engine->escalationOffer();
    queueText(QString(900, QLatin1Char('y')));
    sendAndWait(QStringLiteral("continue"), ChatMode::agent);
    EXPECT_TRUE(notes().contains(QStringLiteral("Reprise avec glm-5.3:cloud, a ta demande.")));
    EXPECT_EQ(streamedChats().last().json().value("model").toString(),
              QStringLiteral("glm-5.3:cloud"));
    EXPECT_FALSE(engine->escalationOffer());
    // An acceptance serves for one turn: it is used up when that turn starts on the other model.
    EXPECT_FALSE(engine->acceptedEscalation);
}

} // namespace

// What the application keeps of a turn is the person's alone whatever the umask; the
// workspace's own files keep the modes the person's umask gives them.

namespace {

// Fixes the umask at 022 for the length of a test, so that the modes checked do not depend on the
// environment the tests are started from.
class AgentTurnPrivateFilesTest : public AgentTurnTest {
protected:
    void SetUp() override {
        // The usual desktop umask: what it lets others read must not leak.
        m_umask = ::umask(022);
        // The base fixture is set up after the change of umask, so the folders and files it
        // creates are already subject to it.
        AgentTurnTest::SetUp();
    }
    void TearDown() override {
        AgentTurnTest::TearDown();
        ::umask(m_umask);
    }

private:
    // The mask that was in force before. The umask belongs to the whole process, so without
    // putting it back the tests that run later would inherit 022.
    mode_t m_umask = 0;
};

// Reads the entry itself without following a link. The result also holds the file type bits, so
// callers mask it. A failure gives 0, which passes the check for open bits, as for a file that
// vanishes during the walk, but fails a comparison with an exact mode.
mode_t modeOf(const QString& path) {
    struct stat facts {};
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0 ? facts.st_mode : 0;
}

TEST_F(AgentTurnPrivateFilesTest, EveryFileOfTheDataFolderAndTheRestoreRepositoryIsTheUsersAlone) {
    const QString workspace = pm().workspaceURL(project.id);
    QDir().mkpath(workspace);
    // The helper in the next step is called with a leading `::` because the fixture has a tool
    // handler of the same name, which would hide it.
    const QString secret = workspace + "/.env";
    ::writeFile(secret, "CLE=secrete\n");
    // Tighter than the umask asks for, so the check at the end can tell whether the turn left the
    // mode of an existing file alone.
    QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner);
    queueNative(
        {{QStringLiteral("write"), QJsonObject{{"path", "index.html"}, {"content", "<p>x</p>"}}}});
    queueText(QStringLiteral("Page ecrite."));
    sendAndWait(QStringLiteral("fais une page"), ChatMode::agent);
    // The title is asked for after the turn and saved later still. Waiting for the request and
    // then for the stored title keeps the walk from running while the conversation is being
    // written.
    waitForTitle();
    ASSERT_TRUE(waitUntil([&] { return stored() && stored()->titre; }));
    // Without the restore repository the walk would pass while leaving out half of what the test
    // is about.
    ASSERT_TRUE(QFileInfo::exists(workspace + "/.git"));

    // The data folder with the restore repository inside the workspace, not the workspace's
    // own files.
    QStringList open;
    // `AllEntries` does not cover hidden names, so `Hidden` is needed to reach `.git`. Linked
    // folders are not entered, since the iterator follows links only when told to.
    QDirIterator walk(AppPaths::dataDir(),
                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    int seen = 0;
    while (walk.hasNext()) {
        const QString path = walk.next();
        // Passes over `index.html` and `.env` in the workspace but goes on with `.git/HEAD`. The
        // workspace folder itself is checked too, as its path lacks the final slash.
        if (path.startsWith(workspace + "/") && !path.startsWith(workspace + "/.git")) continue;
        ++seen;
        // 077 covers the bits of the group and of others: 0644 & 077 is 044, so such a file is
        // listed, while 0600 & 077 is 0. Links are left out because their own mode says nothing
        // about access to their target.
        if (!QFileInfo(path).isSymLink() && (modeOf(path) & 077) != 0)
            open << QStringLiteral("%1 %2").arg(modeOf(path) & 07777, 0, 8).arg(path);
    }
    // The iterator gives what lies below the folder and not the folder itself, so its mode is
    // checked apart.
    const QString data = AppPaths::dataDir();
    if ((modeOf(data) & 077) != 0) open << data;
    // Comparing with an empty list, and not just testing for emptiness, prints the modes and paths
    // of the offending files when the test fails.
    EXPECT_EQ(open, QStringList());
    EXPECT_GT(seen, 20) << "the walk saw the records and the repository's objects";

    // The person's files keep their modes.
    EXPECT_EQ(modeOf(secret) & 07777, 0600u);
    // A new file asks for 0666 and the umask takes 022 away, which leaves 0644: keeping the
    // application's own records private must not tighten the pages written for the user.
    EXPECT_EQ(modeOf(workspace + "/index.html") & 07777, 0644u);
}

} // namespace
