/*
 * Runs sub-tasks that an agent turn hands over through the "soustache" tool, and checks their
 * limits, their report and their cleanup. The fixture takes over the chat route: a request whose
 * user messages hold a known marker is answered from that marker's script, the others from the
 * parent's queue in `models`. Tests enter by a whole parent turn, by the runner alone through
 * `runDirectly`, by `executeTool` for refusals, or by the static `report` on invented transcripts.
 * Those that run an engine end by checking that the user's conversation is the only one left.
 */
#include "AgentTurnSupport.h"
#include "engine/EngineSubAgentRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

const QString nestingRefused =
    QStringLiteral("Une sous-tache ne peut pas en lancer une autre. Fais cette etape toi-meme.");
const QString objectiveMissing = QStringLiteral("Parametre 'objectif' manquant.");

using NativeCall = std::pair<QString, std::optional<QJsonObject>>;

// The objective travels as the "objectif" argument, and it is also what identifies the sub-agent's
// requests later; tests therefore begin it with a distinct marker.
NativeCall subTask(const QString& objectif) {
    return {QStringLiteral("soustache"), QJsonObject{{"objectif", objectif}}};
}

// Puts the calls in a single line of one answer, so that they belong to the same step of the turn.
// Two sub-tasks sent this way are eligible to run side by side.
StandinResponse callsReply(const QList<NativeCall>& calls) {
    return ModelStandin::stream(
        {ModelStandin::toolCallsLine(calls), ModelStandin::doneLine(QStringLiteral("stop"), 3, 7)});
}

StandinResponse textReply(const QString& text) {
    return ModelStandin::stream(
        {ModelStandin::tokenLine(text), ModelStandin::doneLine(QStringLiteral("stop"), 3, 7)});
}

// The same reply, its last line held back until `until` holds.
StandinResponse heldReply(StandinResponse reply, std::function<bool()> until) {
    // Only the final piece waits: what precedes it goes out at once, but the answer stays
    // unfinished until the condition holds. The reply must have at least one piece.
    reply.pieces.last().heldUntil = std::move(until);
    return reply;
}

// Builds an assistant message carrying `count` finished "write" steps. An empty label numbers them
// f0.txt, f1.txt and so on, which shows which steps a shortened report has kept; a given label is
// repeated on all of them.
ChatMessage withTools(const QString& text, int count, const QString& label, bool failed) {
    ChatMessage message = EngineTest::message(QStringLiteral("assistant"), text);
    QList<ToolInvocation> tools;
    for (int at = 0; at < count; ++at) {
        ToolInvocation tool;
        tool.tool = QStringLiteral("write");
        tool.label = label.isEmpty() ? QStringLiteral("f%1.txt").arg(at) : label;
        tool.isError = failed;
        tools.append(tool);
    }
    message.tools = tools;
    return message;
}

} // namespace

// The parent turn runs on the stand-in like any agent turn; each sub-agent's requests are told
// apart by its objective (in its user messages) and answered from a script of its own.
class SubAgentTest : public AgentTurnTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it prepares the server and the engine; the route is
        // then replaced, before a request can go out.
        AgentTurnTest::SetUp();
        server.route("POST", QStringLiteral("/api/chat"),
                     [this](const StandinRequest& request) { return reply(request); });
    }

    StandinResponse reply(const StandinRequest& request) {
        // Titles and summaries never take a scripted step.
        if (!request.json().value("stream").toBool(true)) return ModelStandin::onceReply("ok");
        // Sub-agents are recognised by the user messages alone. The parent's requests also carry
        // the objectives, but in tool calls and tool results, so they do not match as long as the
        // text sent to the parent holds no marker.
        const QString first = userTexts(request);
        // Keys are tried in sorted order and the first match wins, so a request must not contain
        // the markers of two scripts, and no marker may be part of another.
        for (auto it = scripts.begin(); it != scripts.end(); ++it) {
            if (!first.contains(it.key())) continue;
            // A used-up script closes the sub-agent with a plain answer. Falling through would let
            // it take a reply queued for the parent and upset the order of the whole run.
            if (it->isEmpty()) return textReply(QStringLiteral("Rien de plus."));
            return it->takeFirst();
        }
        // What matches no marker belongs to the parent turn and takes the next reply in its queue.
        return models.chatReply(request);
    }

    static QString userTexts(const StandinRequest& request) {
        QStringList texts;
        // Joins the contents of the user messages, not just the first, so the marker is found
        // wherever the objective was placed. A reminder added as a user message is visible here
        // too, which the budget test depends on.
        for (const QJsonValue& value : request.json().value("messages").toArray())
            if (value["role"].toString() == u"user") texts.append(value["content"].toString());
        return texts.join(QLatin1Char('\n'));
    }

    /// The streamed requests of the sub-agent whose objective holds `marker`.
    QList<StandinRequest> subRequests(const QString& marker) const {
        QList<StandinRequest> found;
        for (const StandinRequest& request : streamedChats())
            if (userTexts(request).contains(marker)) found.append(request);
        return found;
    }

    /// Whether the stand-in has been asked for a title of the conversation that began with
    /// `marker`.
    bool titleAsked(const QString& marker) const {
        // Searches the raw body of requests that do not stream, since a title request may quote
        // the conversation anywhere in its text.
        for (const StandinRequest& request : server.requests(QStringLiteral("/api/chat")))
            if (!request.json().value("stream").toBool(true) &&
                QString::fromUtf8(request.body).contains(marker))
                return true;
        return false;
    }

    /// How many conversations besides the user's the store lists.
    qsizetype subConversations() const {
        // Counts by exclusion, so it gives the number of sub-agents whose conversation still
        // exists. The side-by-side test uses a fall to 1 as the sign that one of the two has
        // finished and been cleaned up.
        qsizetype count = 0;
        for (const Conversation& conversation : pm().conversations().value(project.id))
            if (conversation.id != conversationId) ++count;
        return count;
    }

    /// The "tool" messages of a request, as their contents.
    static QStringList toolMessages(const StandinRequest& request) {
        // Keeps the order of the request, so the position of a result tells which call it answers.
        QStringList found;
        for (const QJsonValue& value : request.json().value("messages").toArray())
            if (value["role"].toString() == u"tool") found.append(value["content"].toString());
        return found;
    }

    QString chatFolder() const {
        // The chat folder sits beside the workspace: dir() gives the workspace's parent, and
        // "chat" is looked up there.
        return QFileInfo(pm().workspaceURL(project.id)).dir().filePath(QStringLiteral("chat"));
    }

    /// No conversation but the user's, in the store, on disk and among the titles.
    void expectOnlyTheUsersConversation() const {
        // Looks in the three places where a sub-agent could leave something: the store's list, the
        // files on disk and the titles. The list must hold exactly the user's conversation, while
        // the disk and title checks look for strays and accept that nothing is there.
        QStringList listed;
        for (const Conversation& conversation : pm().conversations().value(project.id))
            listed.append(conversation.id);
        EXPECT_EQ(listed, QStringList{conversationId});
        for (const QString& file :
             QDir(chatFolder()).entryList({QStringLiteral("chat_*")}, QDir::Files))
            EXPECT_EQ(file, conversationId + QStringLiteral(".json"));
        QFile titles(QDir(chatFolder()).filePath(QStringLiteral("titres.json")));
        // A missing titles file is fine: a turn that named nothing has no reason to create one.
        if (titles.open(QIODevice::ReadOnly)) {
            const QJsonObject object = QJsonDocument::fromJson(titles.readAll()).object();
            for (const QString& id : object.keys())
                EXPECT_EQ(id, conversationId);
        }
    }

    /// Runs one sub-agent straight through the parent engine's runner.
    ToolResult runDirectly(const QString& objectif) {
        // Stands in for a running agent turn, with a fresh token and a cancellation of its own
        // that nothing triggers. The tests using it therefore see the runner's own ways of ending
        // a run.
        const Turn turn{QUuid::createUuid(), std::make_shared<CancellationToken>(),
                        ChatMode::agent,     project,
                        conversationId,      QStringLiteral("delegue")};
        ToolCall call;
        call.tool = QStringLiteral("soustache");
        call.objectif = objectif;
        ToolContext context = engine->toolContext(turn);
        // The runner works in spite of this flag: the refusal of nested sub-tasks happens earlier,
        // on the executeTool path that is bypassed here.
        context.inSubAgent = true;
        return run(engine->subAgentRunner().runSubAgent(context, project, objectif, call));
    }

    // Gives an absolute path in the shared workspace: sub-agents write into the same project as
    // the turn that started them.
    QString workspaceFile(const QString& name) const {
        return pm().workspaceURL(project.id) + QLatin1Char('/') + name;
    }

    // Replies by objective marker, consumed from the front. A marker without an entry is not
    // recognised, and its requests would draw on the parent's queue.
    QMap<QString, QList<StandinResponse>> scripts;
};

TEST_F(SubAgentTest, TwoSubAgentsRunSideBySideAndReportInAnswerOrder) {
    // True once both sub-agents have reached the server. Used as the release condition on both
    // sides, it can hold only if neither has to finish before the other starts.
    const auto bothStarted = [this] {
        return !subRequests(QStringLiteral("OBJ-A")).isEmpty() &&
               !subRequests(QStringLiteral("OBJ-B")).isEmpty();
    };
    // Each first reply stays open until the other sub-agent has asked too: they overlap or
    // the run never ends. A's last reply waits until B's conversation is gone (A's is the only
    // one left beside the user's), so B ends first.
    scripts[QStringLiteral("OBJ-A")] = {
        heldReply(callsReply({{QStringLiteral("write"),
                               QJsonObject{{"path", "a.txt"}, {"content", "a"}}}}),
                  bothStarted),
        heldReply(textReply(QStringLiteral("Fini A")), [this] { return subConversations() == 1; }),
    };
    scripts[QStringLiteral("OBJ-B")] = {
        heldReply(textReply(QStringLiteral("Fini B")), bothStarted)};
    // Both calls sit in one answer of the parent, which is what leads to the parallel run
    // announced in the status below.
    models.queueChat(callsReply({subTask(QStringLiteral("OBJ-A ecris a.txt")),
                                 subTask(QStringLiteral("OBJ-B relis tout"))}));
    models.queueChat(textReply(QStringLiteral("Synthese : A et B sont faits.")));

    sendAndWait(QStringLiteral("delegue deux taches"), ChatMode::agent);

    EXPECT_TRUE(statuses.contains(QStringLiteral("2 sous-taches en parallele...")));
    // Message 0 is the user's request, and message 1 is the parent's step that carries the two
    // tool results.
    const ChatMessage& step = engine->messages().at(1);
    ASSERT_TRUE(step.tools);
    ASSERT_EQ(step.tools->size(), 2);
    EXPECT_EQ(step.tools->at(0).label, QStringLiteral("OBJ-A ecris a.txt"));
    // The report has a fixed form: a status line, the steps with their outcome, then the
    // sub-agent's last answer. A made one call, hence one step line.
    EXPECT_EQ(step.tools->at(0).output,
              QStringLiteral("SOUS-TACHE TERMINEE.\n\nEtapes :\n[write] a.txt -> ok\n\nResume de "
                             "l'agent delegue :\nFini A"));
    EXPECT_FALSE(step.tools->at(0).isError);
    EXPECT_EQ(step.tools->at(1).label, QStringLiteral("OBJ-B relis tout"));
    // B used no tool. The heading stays and the empty section shows as a run of line breaks, so
    // the form is the same with or without steps.
    EXPECT_EQ(step.tools->at(1).output,
              QStringLiteral("SOUS-TACHE TERMINEE.\n\nEtapes :\n\n\nResume de l'agent delegue "
                             ":\nFini B"));
    // The model sees the results in answer order too.
    const QStringList fed = toolMessages(streamedChats().last());
    // B was made to finish before A, yet A's result comes first: the order is that of the calls,
    // not that of completion.
    ASSERT_EQ(fed.size(), 2);
    EXPECT_TRUE(fed.at(0).endsWith(QStringLiteral("Fini A")));
    EXPECT_TRUE(fed.at(1).endsWith(QStringLiteral("Fini B")));
    EXPECT_TRUE(QFile::exists(workspaceFile(QStringLiteral("a.txt"))));
    EXPECT_EQ(engine->messages().last().content, QStringLiteral("Synthese : A et B sont faits."));
    expectOnlyTheUsersConversation();
    // A sub-agent's conversation is never titled: it is deleted at once.
    EXPECT_FALSE(titleAsked(QStringLiteral("OBJ-A")));
    EXPECT_FALSE(titleAsked(QStringLiteral("OBJ-B")));
}

TEST_F(SubAgentTest, ASubAgentCannotStartAnother) {
    // A sub-agent whose only step failed answers at length, else its engine would take a short
    // answer for a question and send it back to work.
    scripts[QStringLiteral("OBJ-N")] = {
        callsReply({subTask(QStringLiteral("OBJ-X encore une"))}),
        textReply(QStringLiteral("Fait moi-meme. ") + QString(900, u'n')),
    };
    // The parent's call starts OBJ-N for real; the nested call to OBJ-X comes from that
    // sub-agent's own script.
    models.queueChat(callsReply({subTask(QStringLiteral("OBJ-N delegue"))}));
    models.queueChat(textReply(QStringLiteral("Synthese : c'est fait.")));

    sendAndWait(QStringLiteral("delegue une tache"), ChatMode::agent);

    const QList<StandinRequest> sub = subRequests(QStringLiteral("OBJ-N"));
    // One request that brings the nested call and one that carries its refusal back. The count is
    // asserted because at(1) is read next.
    ASSERT_EQ(sub.size(), 2);
    EXPECT_EQ(toolMessages(sub.at(1)), QStringList{nestingRefused});
    // No request bears the nested objective, so the refusal came before a second-level engine
    // could ask the model.
    EXPECT_TRUE(subRequests(QStringLiteral("OBJ-X")).isEmpty());
    const ChatMessage& step = engine->messages().at(1);
    ASSERT_TRUE(step.tools);
    // A failed step is listed as "erreur" but does not make the sub-task fail: its status is still
    // "TERMINEE". The answer, 15 characters plus 900, stays under the 1200 at which reports are
    // cut, so it appears whole.
    EXPECT_EQ(step.tools->first().output,
              QStringLiteral("SOUS-TACHE TERMINEE.\n\nEtapes :\n[soustache] OBJ-X encore une -> "
                             "erreur\n\nResume de l'agent delegue :\nFait moi-meme. ") +
                  QString(900, u'n'));
    expectOnlyTheUsersConversation();
}

struct Refusal {
    const char* name;
    // No value, an empty text and a blank text are three separate inputs that must give the same
    // refusal.
    std::optional<QString> objectif;
    bool inSubAgent;
    // When false, the test swaps the context's project id for one that the store does not know,
    // while the turn itself stays valid.
    bool knownProject;
    QString text;
};

void PrintTo(const Refusal& c, std::ostream* out) {
    *out << c.name;
}

class SubAgentRefusalTest : public SubAgentTest, public ::testing::WithParamInterface<Refusal> {};

// Refused at once: nothing starts, no conversation is made, the model is never asked.
TEST_P(SubAgentRefusalTest, IsRefusedBeforeAnythingStarts) {
    const Refusal& r = GetParam();
    ToolCall call;
    call.tool = QStringLiteral("soustache");
    call.objectif = r.objectif;
    const Turn turn{QUuid::createUuid(), std::make_shared<CancellationToken>(),
                    ChatMode::agent,     project,
                    conversationId,      QStringLiteral("delegue")};
    ToolContext context = engine->toolContext(turn);
    context.inSubAgent = r.inSubAgent;
    if (!r.knownProject) context.projectId = QStringLiteral("inconnu");

    // Goes through the general tool entry, where the checks ahead of the runner are made; calling
    // the runner directly would miss them.
    const ToolResult result = run(executeTool(call, context));

    EXPECT_EQ(result.tool, QStringLiteral("soustache"));
    EXPECT_EQ(result.output, r.text);
    EXPECT_TRUE(result.isError);
    // Not even a title or summary request may have gone out.
    EXPECT_TRUE(server.requests(QStringLiteral("/api/chat")).isEmpty());
    expectOnlyTheUsersConversation();
}

// Each row breaks a single condition and keeps the others valid, so the expected text can come
// only from the matching check. The order in which the checks run is not fixed by this table.
INSTANTIATE_TEST_SUITE_P(
    Calls, SubAgentRefusalTest,
    ::testing::Values(Refusal{"NoObjective", std::nullopt, false, true, objectiveMissing},
                      Refusal{"EmptyObjective", QString(), false, true, objectiveMissing},
                      Refusal{"BlankObjective", QStringLiteral(" \n\t "), false, true,
                              objectiveMissing},
                      Refusal{"FromASubAgent", QStringLiteral("fais"), true, true, nestingRefused},
                      Refusal{"UnknownProject", QStringLiteral("fais"), false, false,
                              QStringLiteral("Projet introuvable.")}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

struct Restriction {
    const char* name;
    bool readOnly;
    bool planOnly;
    // What the model must read in place of the tool's result.
    QString refusal;
};

void PrintTo(const Restriction& c, std::ostream* out) {
    *out << c.name;
}

class SubAgentRestrictionTest : public SubAgentTest,
                                public ::testing::WithParamInterface<Restriction> {};

// A sub-agent never has more freedom than the turn that delegates to it.
TEST_P(SubAgentRestrictionTest, TheSubAgentInheritsTheTurnsRestriction) {
    const Restriction& r = GetParam();
    // Called straight: the turn itself never lets "soustache" through under a restriction.
    engine->setReadOnly(r.readOnly);
    // Both settings are put on the parent engine alone. The refusal seen in the sub-agent's
    // request can therefore come only from what the runner hands down.
    engine->planOnlyTurn = r.planOnly;
    // The only step is refused, so the closing answer is again made long enough not to be taken
    // for a question.
    scripts[QStringLiteral("OBJ-R")] = {
        callsReply({{QStringLiteral("write"), QJsonObject{{"path", "r.txt"}, {"content", "r"}}}}),
        textReply(QStringLiteral("Fini R ") + QString(900, u'r')),
    };

    const ToolResult result = runDirectly(QStringLiteral("OBJ-R ecris r.txt"));

    const QList<StandinRequest> sub = subRequests(QStringLiteral("OBJ-R"));
    // The first request brings the write, the second returns its refusal. The sub-agent goes on
    // after the refusal and may still conclude.
    ASSERT_EQ(sub.size(), 2);
    EXPECT_EQ(toolMessages(sub.at(1)), QStringList{r.refusal});
    // Checked on the disk as well as in the message: a refusal reported after the file had been
    // written would be worthless.
    EXPECT_FALSE(QFile::exists(workspaceFile(QStringLiteral("r.txt"))));
    EXPECT_TRUE(result.output.contains(QStringLiteral("[write] r.txt -> erreur")));
    expectOnlyTheUsersConversation();
}

// One restriction at a time, each with its own text, so a mix-up between the two modes shows as a
// wrong message.
INSTANTIATE_TEST_SUITE_P(Turns, SubAgentRestrictionTest,
                         ::testing::Values(Restriction{"ReadOnly", true, false, readOnlyRefusal},
                                           Restriction{"PlanFirst", false, true, planRefusal}),
                         [](const ::testing::TestParamInfo<Restriction>& info) {
                             return std::string(info.param.name);
                         });

// Below the autonomous level, what the sub-agents ask for reaches the user on the parent's
// sheet, one request after the other, even when two sub-agents ask at once.
TEST_F(SubAgentTest, PermissionRequestsOfSubAgentsReachTheUserOneAtATime) {
    // Below the autonomous level, deletion needs the user's consent; with automatic approval on,
    // no request would appear and the loop below would have nothing to accept.
    engine->setAutoApprove(false);
    // The files must exist for the deletions to succeed and for their absence at the end to mean
    // something.
    ASSERT_TRUE(pm().writeFile(project.id, QStringLiteral("a.txt"), QStringLiteral("a")).ok());
    ASSERT_TRUE(pm().writeFile(project.id, QStringLiteral("b.txt"), QStringLiteral("b")).ok());
    // Both calls come in together, so that both sub-agents ask at once.
    const auto bothStarted = [this] {
        return !subRequests(QStringLiteral("OBJ-A")).isEmpty() &&
               !subRequests(QStringLiteral("OBJ-B")).isEmpty();
    };
    scripts[QStringLiteral("OBJ-A")] = {
        heldReply(callsReply({{QStringLiteral("delete"), QJsonObject{{"path", "a.txt"}}}}),
                  bothStarted),
        textReply(QStringLiteral("Fini A")),
    };
    scripts[QStringLiteral("OBJ-B")] = {
        heldReply(callsReply({{QStringLiteral("delete"), QJsonObject{{"path", "b.txt"}}}}),
                  bothStarted),
        textReply(QStringLiteral("Fini B")),
    };
    models.queueChat(callsReply({subTask(QStringLiteral("OBJ-A efface a.txt")),
                                 subTask(QStringLiteral("OBJ-B efface b.txt"))}));
    models.queueChat(textReply(QStringLiteral("Synthese : les deux sont effaces.")));
    QStringList asked;
    // The signal also fires when a request is cleared, so a label is noted only while one is
    // pending. The list then holds one entry for each request shown.
    QObject::connect(engine.get(), &ChatViewModel::pendingPermissionChanged, engine.get(), [&] {
        if (engine->hasPendingPermission()) asked.append(engine->permissionLabel());
    });
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->send(QStringLiteral("delegue"), project, conversationId, ChatMode::agent);

    // A second request shown over the first would leave the first unanswered for good.
    for (int answered = 0; answered < 2; ++answered) {
        ASSERT_TRUE(waitUntil([&] { return asked.size() > answered; }));
        EXPECT_EQ(engine->permissionTool(), QStringLiteral("delete"));
        // Exactly one more than the number answered: on the first pass a second label here would
        // mean that both requests had been shown before either was accepted.
        EXPECT_EQ(asked.size(), answered + 1);
        // Accepting frees the sheet, and only then may the other sub-agent's request appear for
        // the next pass.
        engine->acceptPermission();
    }
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));

    EXPECT_EQ(asked.size(), 2);
    // Which sub-agent asks first depends on timing, so the labels are sorted before they are
    // compared.
    asked.sort();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_FALSE(QFile::exists(workspaceFile(QStringLiteral("a.txt"))));
    EXPECT_FALSE(QFile::exists(workspaceFile(QStringLiteral("b.txt"))));
    const ChatMessage& step = engine->messages().at(1);
    ASSERT_TRUE(step.tools);
    ASSERT_EQ(step.tools->size(), 2);
    // Whatever the order of the requests, the results keep the order of the calls: a.txt belongs
    // to the first, b.txt to the second.
    EXPECT_TRUE(step.tools->at(0).output.contains(QStringLiteral("[delete] a.txt -> ok")));
    EXPECT_TRUE(step.tools->at(1).output.contains(QStringLiteral("[delete] b.txt -> ok")));
    expectOnlyTheUsersConversation();
}

TEST_F(SubAgentTest, AQuestionOfASubAgentReachesTheUserBelowTheAutonomousLevel) {
    engine->setAutoApprove(false);
    // The recommended option is "Bleu", and the test answers "Rouge", so the reply passed to the
    // model must come from the user and not from the recommendation.
    scripts[QStringLiteral("OBJ-Q")] = {
        callsReply(
            {{QStringLiteral("question"), QJsonObject{{"content", "Quelle couleur ?"},
                                                      {"options", QJsonArray{"Rouge", "Bleu"}},
                                                      {"recommande", "Bleu"}}}}),
        textReply(QStringLiteral("Rouge retenu. ") + QString(900, u'q')),
    };
    models.queueChat(callsReply({subTask(QStringLiteral("OBJ-Q choisis"))}));
    models.queueChat(textReply(QStringLiteral("Synthese : rouge.")));
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->send(QStringLiteral("delegue"), project, conversationId, ChatMode::agent);

    // The question is raised inside the sub-agent, yet it is read and answered on the parent
    // engine, the one that the user sees.
    ASSERT_TRUE(waitUntil([&] { return engine->hasPendingQuestion(); }));
    EXPECT_EQ(engine->questionText(), QStringLiteral("Quelle couleur ?"));
    engine->answerQuestion({QStringLiteral("Rouge")});
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));

    const QList<StandinRequest> sub = subRequests(QStringLiteral("OBJ-Q"));
    ASSERT_EQ(sub.size(), 2);
    // The choice goes back as the result of the question tool, worded as an instruction so that
    // the sub-agent continues without asking again.
    EXPECT_EQ(toolMessages(sub.at(1)),
              QStringList{QStringLiteral("Choix de l'utilisateur : Rouge. Continue la tache avec "
                                         "ce choix, sans le remettre en question.")});
    expectOnlyTheUsersConversation();
}

TEST_F(SubAgentTest, ARunCutOffByItsLimitIsInterruptedWithTheErrorFlag) {
    // The model never answers: only the limit ends the run.
    scripts[QStringLiteral("OBJ-L")] = {StandinResponse::silence()};
    // Shortens the wait so that the cut-off can be observed; it must be set before the run starts.
    engine->subAgentRunner().setWaitLimit(std::chrono::milliseconds(300));

    const ToolResult result = runDirectly(QStringLiteral("OBJ-L attends"));

    EXPECT_EQ(result.tool, QStringLiteral("soustache"));
    // The label is the objective, even for a run that produced nothing.
    EXPECT_EQ(result.label, QStringLiteral("OBJ-L attends"));
    EXPECT_TRUE(result.isError);
    // No step was taken; the answer depends on whether the request had gone out.
    EXPECT_TRUE(result.output.startsWith(
        QStringLiteral("SOUS-TACHE INTERROMPUE.\n\nEtapes :\n\n\nResume de l'agent delegue :\n")))
        << result.output.toStdString();
    // A run that is cut off must clean up as fully as one that ends by itself.
    expectOnlyTheUsersConversation();
}

// A sub-agent gets 15 steps and no renewal of its budget, however well its work goes; its
// 420 seconds cannot be waited out here, so only the figure is held to.
TEST_F(SubAgentTest, ASubAgentStopsAfterFifteenStepsWithoutRenewal) {
    EXPECT_EQ(EngineSubAgentRunner::iterationCap, 15);
    EXPECT_EQ(EngineSubAgentRunner::durationCap, 420.0);
    QList<StandinResponse>& script = scripts[QStringLiteral("OBJ-B")];
    // Twenty replies are scripted, more than the cap, so the run cannot end because the script is
    // used up. File names are numbered from 1 to match the step that writes them.
    for (int at = 1; at <= 20; ++at)
        script.append(callsReply(
            {{QStringLiteral("write"),
              QJsonObject{{"path", QStringLiteral("b%1.txt").arg(at)}, {"content", "x"}}}}));

    const ToolResult result = runDirectly(QStringLiteral("OBJ-B ecris vingt fichiers"));

    const QList<StandinRequest> requests = subRequests(QStringLiteral("OBJ-B"));
    // One request per step, so 15 requests. The write of the fifteenth is still carried out:
    // b15.txt exists, and b16.txt would have needed a sixteenth.
    EXPECT_EQ(requests.size(), 15);
    // A renewal would be announced to the model in a user message, which is why the search covers
    // the user texts.
    for (const StandinRequest& request : requests)
        EXPECT_FALSE(userTexts(request).contains(QStringLiteral("Ton budget est renouvele")));
    EXPECT_TRUE(QFile::exists(workspaceFile(QStringLiteral("b15.txt"))));
    EXPECT_FALSE(QFile::exists(workspaceFile(QStringLiteral("b16.txt"))));
    // Unlike a failed step, a used-up budget marks the whole sub-task as an error, so the parent
    // knows that the work is incomplete.
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.output.startsWith(QStringLiteral("SOUS-TACHE INTERROMPUE.")))
        << result.output.toStdString();
    expectOnlyTheUsersConversation();
}

TEST_F(SubAgentTest, StoppingTheParentStopsItsSubAgents) {
    scripts[QStringLiteral("OBJ-S1")] = {StandinResponse::silence()};
    scripts[QStringLiteral("OBJ-S2")] = {StandinResponse::silence()};
    models.queueChat(callsReply(
        {subTask(QStringLiteral("OBJ-S1 attends")), subTask(QStringLiteral("OBJ-S2 attends"))}));
    QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
    engine->send(QStringLiteral("delegue"), project, conversationId, ChatMode::agent);
    // Both requests must be out before the stop, so that two running sub-agents are interrupted
    // and not two that have yet to start.
    ASSERT_TRUE(waitUntil([&] {
        return !subRequests(QStringLiteral("OBJ-S1")).isEmpty() &&
               !subRequests(QStringLiteral("OBJ-S2")).isEmpty();
    }));
    // The user's conversation and one for each sub-agent: this shows that there is something to
    // clean up before the stop is tested.
    ASSERT_EQ(pm().conversations().value(project.id).size(), 3);

    engine->stop();

    // The parent's turn may close before its sub-agents have unwound, so their conversations are
    // waited for separately below.
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    // Each sub-agent closes its turn and its conversation goes, though nobody waits for it.
    ASSERT_TRUE(waitUntil([&] { return pm().conversations().value(project.id).size() == 1; }));
    expectOnlyTheUsersConversation();
    // The depth counts runs across engines, so zero means that the sub-agents' turns have closed
    // as well as the parent's.
    EXPECT_EQ(ChatViewModel::runDepth(), 0);
}

struct ReportCase {
    const char* name;
    QList<ChatMessage> messages;
    // Tells the report that the time limit ended the run. The messages alone cannot say so, since
    // the note left by such a stop is the same as for an ordinary one.
    bool cutOff;
    QString expected;
    bool isError;
};

void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.name;
}

// Needs neither server nor project: `report` is static and depends on its arguments alone, so
// transcripts can be written by hand.
class SubAgentReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(SubAgentReportTest, ReportsStatusStepsAndAnswer) {
    const ReportCase& c = GetParam();
    ToolCall call;
    call.tool = QStringLiteral("soustache");
    call.objectif = QStringLiteral("fais-le");
    const ToolResult result = EngineSubAgentRunner::report(call, c.messages, c.cutOff);
    EXPECT_EQ(result.tool, QStringLiteral("soustache"));
    EXPECT_EQ(result.label, QStringLiteral("fais-le"));
    EXPECT_EQ(result.output, c.expected);
    // Set from the status, not from the steps: in the table, the flag is true exactly in the rows
    // that begin with "SOUS-TACHE INTERROMPUE".
    EXPECT_EQ(result.isError, c.isError);
}

namespace {

// Shortens the table below; the role is plain ASCII, so Latin-1 reads it unchanged.
ChatMessage said(const char* role, const QString& text) {
    return EngineTest::message(QString::fromLatin1(role), text);
}

// Of the steps f0 to f24, the last twenty are f5 to f24, so the loop starts at 5. They keep their
// original order, oldest first.
QString twentyLastOfTwentyFive() {
    QStringList lines;
    for (int at = 5; at < 25; ++at)
        lines.append(QStringLiteral("[write] f%1.txt -> ok").arg(at));
    return lines.join(QLatin1Char('\n'));
}

// The note an engine adds when its turn is stopped. It does not begin with "Arret", which is what
// separates it in the table from the notes that mark a run as interrupted.
const QString interruption = QStringLiteral(
    "Tache interrompue avant la fin (stop ou changement de conversation). Rien n'est perdu : "
    "renvoie la demande ou ecris « continue » pour reprendre ici.");

} // namespace

// The answer reported is the last assistant text that is not empty: "LongAnswerCut" skips the
// empty final message and cuts 5000 characters to 1200. Labels are cut at 50 characters, so 80
// accented letters give 50, and steps count even in a message without text. A system note
// beginning "Arret :" means interrupted wherever it stands, even before a later answer. The plain
// interruption note does not, unless the cut-off flag is set: the same two messages give
// "TERMINEE" without it and "INTERROMPUE" with it.
INSTANTIATE_TEST_SUITE_P(
    Transcripts, SubAgentReportTest,
    ::testing::Values(
        ReportCase{"NothingSaid",
                   {},
                   false,
                   "SOUS-TACHE TERMINEE.\n\nEtapes :\n\n\nResume de l'agent delegue :\n(pas de "
                   "resume)",
                   false},
        ReportCase{"LastTwentySteps",
                   {said("user", "fais"), withTools("Voila.", 25, {}, false)},
                   false,
                   "SOUS-TACHE TERMINEE.\n\nEtapes :\n" + twentyLastOfTwentyFive() +
                       "\n\nResume de l'agent delegue :\nVoila.",
                   false},
        ReportCase{"LongLabelAndFailedStep",
                   {withTools(QString(), 1, QString(80, u'é'), true), said("assistant", "Fin.")},
                   false,
                   "SOUS-TACHE TERMINEE.\n\nEtapes :\n[write] " + QString(50, u'é') +
                       " -> erreur\n\nResume de l'agent delegue :\nFin.",
                   false},
        ReportCase{"LongAnswerCut",
                   {said("assistant", QString(5000, u'x')), said("assistant", QString())},
                   false,
                   "SOUS-TACHE TERMINEE.\n\nEtapes :\n\n\nResume de l'agent delegue :\n" +
                       QString(1200, u'x'),
                   false},
        ReportCase{
            "BudgetStopNote",
            {said("assistant", "En cours."), said("system", "Arret : budget epuise (15 etapes).")},
            false,
            "SOUS-TACHE INTERROMPUE.\n\nEtapes :\n\n\nResume de l'agent delegue :\nEn "
            "cours.",
            true},
        ReportCase{"EarlierStopNote",
                   {said("system", "Arret : erreur repetee."), said("assistant", "Repris.")},
                   false,
                   "SOUS-TACHE INTERROMPUE.\n\nEtapes :\n\n\nResume de l'agent delegue "
                   ":\nRepris.",
                   true},
        ReportCase{"PlainStopNoteIsNoStop",
                   {said("assistant", "A moitie."), said("system", interruption)},
                   false,
                   "SOUS-TACHE TERMINEE.\n\nEtapes :\n\n\nResume de l'agent delegue :\nA "
                   "moitie.",
                   false},
        ReportCase{"CutOffByTheLimit",
                   {said("assistant", "A moitie."), said("system", interruption)},
                   true,
                   "SOUS-TACHE INTERROMPUE.\n\nEtapes :\n\n\nResume de l'agent delegue :\nA "
                   "moitie.",
                   true}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });
