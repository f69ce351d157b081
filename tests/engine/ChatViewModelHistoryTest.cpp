#include "EngineTestSupport.h"
#include "models/OllamaClient.h"

#include <QSettings>

namespace {

// First line of a compaction marker; a line feed and the digest follow it. The tests also build
// markers from it by hand, so it must match the engine's text to the character for the cut to be
// found.
const QString markerLine = QStringLiteral(
    "✦ Conversation compactee — l'essentiel est resume pour le modele, les anciens messages "
    "restent lisibles au-dessus.");
// Takes the place of markerLine when the digest goes to the model: the transcript keeps the
// marker, the model reads this heading instead.
const QString contextHead = QStringLiteral(
    "CONTEXTE — resume de la partie precedente de cette conversation (fais-en ta memoire, ne "
    "redemande pas ce qui y figure) :\n");

// The number in the text also decides the role: even is user, odd is assistant. With from, a
// second batch carries on the numbering, so numbered(10, 20) runs from a user m20 to an assistant
// m29.
QList<ChatMessage> numbered(int count, int from = 0) {
    QList<ChatMessage> list;
    for (int i = from; i < from + count; ++i)
        list.append(
            EngineTest::message(i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                QStringLiteral("m%1").arg(i)));
    return list;
}

// Puts role and content in one string so that a single comparison checks order, speaker and text
// together.
QStringList texts(const QList<OllamaMessage>& history) {
    QStringList list;
    for (const OllamaMessage& message : history)
        list.append(message.role() + QStringLiteral(": ") + message.content);
    return list;
}

ToolInvocation card(const QString& tool, const QString& label, const QString& output,
                    bool isError = false) {
    ToolInvocation made;
    made.tool = tool;
    made.label = label;
    made.output = output;
    made.isError = isError;
    return made;
}

using HistoryTest = EngineTest;

TEST_F(HistoryTest, WithoutACutTheLastTwentyFourMessagesGoWithoutSystemNotes) {
    QList<ChatMessage> list = numbered(30);
    // m28 lies inside the window of the last 24 messages (m6 to m29). It is removed after the
    // window is taken, so 23 remain and m5 does not move in to fill the gap.
    list[28].role = QStringLiteral("system");
    loadMessages(list);
    const QList<OllamaMessage> history = engine->historyForModel(false);
    ASSERT_EQ(history.size(), 23);
    EXPECT_EQ(history.first().content, QStringLiteral("m6"));
    EXPECT_EQ(history.last().content, QStringLiteral("m29"));
    // With true the newest message, m29, is left out as well; m28 is a system note, so m27 comes
    // last.
    EXPECT_EQ(engine->historyForModel(true).last().content, QStringLiteral("m27"));
}

TEST_F(HistoryTest, ACutGivesTheDigestThenTheMessagesAfterIt) {
    QList<ChatMessage> list = numbered(19);
    // The marker lands at index 19, behind m0 to m18. The next batch starts at 20 so that the
    // number in a text is again its index in the list.
    list.append(message(QStringLiteral("system"), markerLine + QStringLiteral("\nA")));
    list.append(numbered(10, 20));
    loadMessages(list);
    // The cut is the index of the first message after the marker, not of the marker itself: 19 + 1
    // = 20.
    ASSERT_EQ(engine->lastCompactionCut()->index, 20);
    EXPECT_EQ(engine->messagesSinceCompaction(), 10);
    const QList<OllamaMessage> history = engine->historyForModel(false);
    // One digest message plus m20 to m29. The digest travels with the user role although its
    // marker is a system message, a role that is otherwise dropped from the history.
    ASSERT_EQ(history.size(), 11);
    EXPECT_EQ(history.first().role(), QStringLiteral("user"));
    EXPECT_EQ(history.first().content, contextHead + QStringLiteral("A"));
    EXPECT_EQ(history.at(1).content, QStringLiteral("m20"));
}

TEST_F(HistoryTest, ToolCardsComeBackAsCallsAndResults) {
    // With no text of its own, this message gives a call and a result but no third entry.
    ChatMessage first = message(QStringLiteral("assistant"), QString());
    first.tools = QList<ToolInvocation>{
        card("write", QStringLiteral("dit \"bonjour\""), QString(5000, QLatin1Char('o')))};
    ChatMessage second = message(QStringLiteral("assistant"), QStringLiteral("  fini  "));
    second.tools = QList<ToolInvocation>{card("read", "a.txt", "contenu")};
    ChatMessage imageOnly = message(QStringLiteral("user"), QString());
    // Both picture fields are filled, with different values, to show that the list is what gets
    // sent and the single field adds nothing to it.
    imageOnly.images = QStringList{QStringLiteral("aW1n")};
    imageOnly.image = QStringLiteral("c2V1bA==");
    // The last message has neither text, pictures nor cards and must vanish: 2 entries for first,
    // 3 for second and 1 for the picture make 6.
    loadMessages({first, second, imageOnly, message(QStringLiteral("user"), QString())});

    const QList<OllamaMessage> history = engine->historyForModel(false);
    ASSERT_EQ(history.size(), 6);
    // Double quotes inside a label turn into single ones, which keeps the rebuilt JSON line free
    // of escapes.
    EXPECT_EQ(history.at(0).content,
              QStringLiteral("{\"tool\":\"write\",\"label\":\"dit 'bonjour'\"}"));
    // The output of 5000 characters is cut to 4000; the heading is not counted in that limit.
    EXPECT_EQ(history.at(1).content,
              QStringLiteral("RESULTAT write:\n") + QString(4000, QLatin1Char('o')));
    // A message's own text follows the results of its tools and loses its outer spaces.
    EXPECT_EQ(texts(history.mid(2, 3)),
              QStringList({"assistant: {\"tool\":\"read\",\"label\":\"a.txt\"}",
                           "user: RESULTAT read:\ncontenu", "assistant: fini"}));
    EXPECT_EQ(history.at(5).images, QStringList{QStringLiteral("aW1n")});
}

// Helpers for trimHistory, which works on a shared TurnHistory: the tests keep the pointer and
// read the new history, the running summary and the chosen model from it after the call.
class TrimTest : public EngineTest {
protected:
    // Numbering restarts at h0 on each call, so a history joined from several calls holds repeated
    // texts.
    QList<OllamaMessage> plain(int count) {
        QList<OllamaMessage> list;
        for (int i = 0; i < count; ++i)
            list.append(OllamaMessage(i % 2 ? "assistant" : "user", QStringLiteral("h%1").arg(i)));
        return list;
    }

    // currentModel has to be filled in, since it is the model that summarises when the client is
    // offline.
    std::shared_ptr<TurnHistory> turn(QList<OllamaMessage> history) {
        auto made = std::make_shared<TurnHistory>();
        made->history = std::move(history);
        made->currentModel = QString::fromLatin1(model);
        return made;
    }

    std::shared_ptr<TurnHistory> trimmed(QList<OllamaMessage> history, int cap) {
        auto state = turn(std::move(history));
        run(engine->trimHistory(state, cap));
        return state;
    }
};

struct UnchangedCase {
    const char* name;
    int size;
    int cap;
    // Lets GoogleTest print the case by name instead of dumping the bytes of the struct.
    friend void PrintTo(const UnchangedCase& c, std::ostream* os) { *os << c.name; }
};

class TrimUnchangedTest : public TrimTest, public testing::WithParamInterface<UnchangedCase> {};

TEST_P(TrimUnchangedTest, NothingIsTrimmed) {
    const QList<OllamaMessage> history = plain(GetParam().size);
    EXPECT_EQ(trimmed(history, GetParam().cap)->history, history);
    // No request at all means that the decision not to trim is taken before a summary is asked
    // for.
    EXPECT_TRUE(server.requests().isEmpty());
}

// 30 messages under a cap of 30 are not over it. 20 messages under a cap of 7 are well over it and
// still stay whole: a cap that small turns trimming off.
INSTANTIATE_TEST_SUITE_P(Cases, TrimUnchangedTest,
                         testing::Values(UnchangedCase{"atTheCap", 30, 30},
                                         UnchangedCase{"capBelowEight", 20, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrimTest, OneOverTheCapBecomesHeadSummaryAndTail) {
    models.queueChat(ModelStandin::onceReply(QStringLiteral("FAIT : tout")));
    // With 31 messages and a cap of 30, the first 2 stay, one summary follows and the last 27 (h4
    // to h30) close the list: 2 + 1 + 27 = 30. So h2 and h3 leave although the history was just
    // one message too long.
    const QList<OllamaMessage> history = plain(31);
    const auto state = trimmed(history, 30);
    ASSERT_EQ(state->history.size(), 30);
    EXPECT_EQ(state->history.mid(0, 2), history.mid(0, 2));
    EXPECT_EQ(
        state->history.at(2).content,
        QStringLiteral("ETAT DE LA TACHE (resume de ce qui est sorti du contexte — fais-en ta "
                       "memoire, ne refais pas ce qui est FAIT) :\nFAIT : tout"));
    EXPECT_EQ(state->history.mid(3), history.mid(4));
    // The bare summary is kept without its heading, ready to be fed into the next trim of the same
    // turn.
    EXPECT_EQ(state->runningSummary, QStringLiteral("FAIT : tout"));
    EXPECT_EQ(engine->statusLine(), QStringLiteral("Compactage du contexte..."));
    const QString prompt = server.requests("/api/chat")
                               .last()
                               .json()["messages"]
                               .toArray()
                               .at(0)["content"]
                               .toString();
    // The new elements begin at h2 because h0 and h1 stay in the head and need no summary.
    EXPECT_TRUE(
        prompt.contains(QStringLiteral("NOUVEAUX ELEMENTS SORTIS DU CONTEXTE :\n\nuser: h2")))
        << prompt.toStdString();
}

TEST_F(TrimTest, CapTenKeepsSevenAtTheEnd) {
    const auto state = trimmed(plain(11), 10);
    ASSERT_EQ(state->history.size(), 10);
    EXPECT_EQ(state->history.at(3).content, QStringLiteral("h4"));
}

TEST_F(TrimTest, AFailedSummaryFallsBackOnActionsOrThePlaceholder) {
    models.queueChat(ModelStandin::errorReply(500, QStringLiteral("panne")));
    // 2 + 2 + 7 = 11 messages against a cap of 10, so exactly the two in the middle leave. Neither
    // is a tool call by the assistant, which leaves no action to list and brings out the
    // placeholder.
    QList<OllamaMessage> onlyNotes = plain(2);
    onlyNotes.append(OllamaMessage("user", QStringLiteral("precision")));
    onlyNotes.append(OllamaMessage("user", QStringLiteral("RESULTAT read:\nx")));
    onlyNotes.append(plain(7));
    EXPECT_EQ(trimmed(onlyNotes, 10)->history.at(2).content,
              QStringLiteral("[... debut de la tache resume ...]"));

    models.queueChat(ModelStandin::errorReply(500, QStringLiteral("panne")));
    // Same layout, but one of the two departing messages now holds a call. Its tool and path are
    // read out of the JSON even though prose comes before it.
    QList<OllamaMessage> withAction = plain(2);
    withAction.append(OllamaMessage("user", QStringLiteral("precision")));
    withAction.append(OllamaMessage(
        "assistant",
        QStringLiteral("Je cree.\n{\"tool\":\"write\",\"path\":\"a.html\",\"content\":\"x\"}")));
    withAction.append(plain(7));
    EXPECT_EQ(
        trimmed(withAction, 10)->history.at(2).content,
        QStringLiteral("RESUME DES ETAPES DEJA FAITES (ne les refais pas) :\n- write a.html"));
}

TEST_F(TrimTest, AResultStaysWithTheCallItAnswers) {
    // The tail would start on the result of the call just before it.
    QList<OllamaMessage> history = plain(4);
    OllamaMessage call("assistant", QString());
    OllamaToolCall native;
    native.function.name = QStringLiteral("read");
    native.function.arguments = JSONValue::fromJson(QJsonObject{{"path", "b.txt"}});
    call.toolCalls = QList<OllamaToolCall>{native};
    history.append(call);
    OllamaMessage result("tool", QStringLiteral("contenu"));
    result.toolName = QStringLiteral("read");
    history.append(result);
    history.append(plain(6));
    ASSERT_EQ(history.size(), 12);
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Etat.")));

    const auto state = trimmed(history, 10);
    for (qsizetype at = 0; at < state->history.size(); ++at) {
        // The rule checked here is that a tool message directly follows a message carrying tool
        // calls; a summary in between would break the pair.
        if (state->history.at(at).role() != u"tool") continue;
        ASSERT_GT(at, 0);
        EXPECT_TRUE(state->history.at(at - 1).toolCalls.has_value());
    }
    // Keeping the call too would give 2 + 1 + 8 = 11, over the cap. Moving the result out with it
    // leaves 2 + 1 + 6 = 9, hence a bound and not an exact size.
    EXPECT_LE(state->history.size(), 10);
    const QString prompt = server.requests("/api/chat")
                               .last()
                               .json()["messages"]
                               .toArray()
                               .at(0)["content"]
                               .toString();
    // The call has no text, so the summary can mention it just through its native tool name and
    // argument.
    EXPECT_TRUE(prompt.contains(QStringLiteral("read b.txt")));
}

TEST_F(TrimTest, TheSummaryModelIsChosenOncePerTurn) {
    // Declared before checkStatus so that the client finds it among the server's models.
    models.addModel(QStringLiteral("glm-5.3-flash:cloud"), {"completion"});
    // The window's refresh has checked the server; trimming reads what the client knows.
    ASSERT_TRUE(run(OllamaClient::shared().checkStatus()));
    auto state = turn(plain(12));
    run(engine->trimHistory(state, 10));
    // The first trim leaves 10 messages; 4 more make 14, over the cap again, which forces a second
    // summary in the same turn.
    state->history.append(plain(4));
    run(engine->trimHistory(state, 10));
    EXPECT_EQ(state->summaryModel, QStringLiteral("glm-5.3-flash:cloud"));
    // The single request is the one made by checkStatus above; neither trim adds another.
    EXPECT_EQ(server.requests("/api/tags").size(), 1);
    const QString second = server.requests("/api/chat")
                               .last()
                               .json()["messages"]
                               .toArray()
                               .at(0)["content"]
                               .toString();
    EXPECT_TRUE(second.contains(QStringLiteral("RESUME PRECEDENT :\nok")));
}

// Trimming reads the client's online flag: it never asks the server for its status.
TEST_F(TrimTest, AnOfflineClientSummarisesWithTheTurnsModelWithoutAskingTheServer) {
    models.addModel(QStringLiteral("glm-5.3-flash:cloud"), {"completion"});
    // Precondition of the test: without a checkStatus call the client counts as offline, even
    // though the server does hold the flash model.
    ASSERT_FALSE(OllamaClient::shared().isOnline());
    auto state = turn(plain(12));
    run(engine->trimHistory(state, 10));
    EXPECT_EQ(state->summaryModel, QString::fromLatin1(model));
    EXPECT_TRUE(server.requests("/api/tags").isEmpty());
}

using CompactionTest = EngineTest;

TEST_F(CompactionTest, ThirteenMessagesAreCompactedBeforeTheLastSix) {
    QList<ChatMessage> list = numbered(13);
    // A card with an error and no output, to see how a failed tool is told to the summariser.
    list[1].tools = QList<ToolInvocation>{card("check", "page index.html", "", true)};
    list[2].role = QStringLiteral("system");
    list[2].content = QStringLiteral("note invisible");
    loadMessages(list);
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Resume.")));

    run(engine->compactConversation(false));

    // Compaction adds and does not delete: 13 messages plus the marker. It goes in at index 7,
    // just before the last six (m7 to m12).
    ASSERT_EQ(engine->messages().size(), 14);
    const ChatMessage& marker = engine->messages().at(7);
    EXPECT_EQ(marker.role, QStringLiteral("system"));
    EXPECT_EQ(marker.content, markerLine + QStringLiteral("\nResume."));
    EXPECT_EQ(engine->messagesSinceCompaction(), 6);
    EXPECT_FALSE(engine->isCompacting());
    // The marker must also reach the saved conversation, or reopening it would lose the digest.
    EXPECT_EQ(stored()->messages.at(7).content, marker.content);
    const QList<OllamaMessage> history = engine->historyForModel(false);
    // The digest and the six messages after the marker; m0 to m6 remain in the transcript but are
    // no longer sent.
    ASSERT_EQ(history.size(), 7);
    EXPECT_EQ(history.first().content, contextHead + QStringLiteral("Resume."));

    const QString prompt = server.requests("/api/chat")
                               .last()
                               .json()["messages"]
                               .toArray()
                               .at(0)["content"]
                               .toString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("outil check page index.html -> erreur")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("note invisible")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("user: m0")));
    // m7 is the first message kept in full, so it has no place in the text to summarise.
    EXPECT_FALSE(prompt.contains(QStringLiteral("m7")));
}

TEST_F(CompactionTest, TwelveMessagesSinceTheCutAreLeftAlone) {
    // One message fewer than the smallest count compacted above. Passing true here, where the
    // other tests pass false, does not lower that limit.
    loadMessages(numbered(12));
    run(engine->compactConversation(true));
    EXPECT_EQ(engine->messages().size(), 12);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CompactionTest, ASecondCompactionStartsFromThePreviousDigest) {
    loadMessages(numbered(13));
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Premier resume.")));
    run(engine->compactConversation(false));
    // Starting at 100 keeps these texts distinct from the first batch. 6 messages were left since
    // the marker, so 13 more make 19, enough to compact again.
    for (const ChatMessage& each : numbered(13, 100))
        engine->appendMessage(each);
    run(engine->compactConversation(false));

    const QString prompt = server.requests("/api/chat")
                               .last()
                               .json()["messages"]
                               .toArray()
                               .at(0)["content"]
                               .toString();
    // The earlier digest has its own section, placed after the instructions, so the messages it
    // covers need not be read again.
    EXPECT_TRUE(prompt.contains(QStringLiteral("…\n\nRESUME PRECEDENT :\nPremier resume.\n")))
        << prompt.toStdString();
    // Counted from the new marker: of the 19 messages, 13 went into the second digest.
    EXPECT_EQ(engine->messagesSinceCompaction(), 6);
}

TEST_F(CompactionTest, AFailedSummaryListsTheRecentLines) {
    loadMessages(numbered(13));
    models.queueChat(ModelStandin::errorReply(500, QStringLiteral("panne")));
    run(engine->compactConversation(false));
    // With no summary available the marker is still written, listing the seven messages before the
    // cut with their roles, so the cut works as usual.
    EXPECT_EQ(engine->messages().at(7).content,
              markerLine + QStringLiteral("\nPoints recents :\n- user: m0\n- assistant: m1\n- "
                                          "user: m2\n- assistant: m3\n- user: m4\n- assistant: "
                                          "m5\n- user: m6"));
}

TEST_F(CompactionTest, WithoutAProjectTheDefaultModelSummarises) {
    QSettings().setValue(QStringLiteral("defaultModel"), QStringLiteral("autre:3b"));
    // Neither project nor conversation is given, so no project can name a model and the setting
    // written above decides.
    engine->startNewChat(std::nullopt, std::nullopt);
    for (const ChatMessage& each : numbered(13))
        engine->appendMessage(each);
    run(engine->compactConversation(false));
    EXPECT_EQ(server.requests("/api/chat").last().json()["model"].toString(),
              QStringLiteral("autre:3b"));
}

struct SummaryModelCase {
    const char* name;
    bool checked; // the client's last check found the server
    const char* summaryModel;
};

// A free function in the type's own namespace, which GoogleTest finds by argument-dependent
// lookup.
void PrintTo(const SummaryModelCase& c, std::ostream* os) {
    *os << c.name;
}

class CompactionModelTest : public EngineTest,
                            public testing::WithParamInterface<SummaryModelCase> {};

// The summary model follows what the client knows from its last check; compacting adds no
// status request of its own.
TEST_P(CompactionModelTest, FollowsTheClientsLastCheck) {
    models.addModel(QStringLiteral("glm-5.3-flash:cloud"), {"completion"});
    if (GetParam().checked) ASSERT_TRUE(run(OllamaClient::shared().checkStatus()));
    // The starting count is 1 in the checked case and 0 in the other; comparing with it lets one
    // assertion serve both.
    const qsizetype checks = server.requests("/api/tags").size();
    loadMessages(numbered(13));
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Resume.")));

    run(engine->compactConversation(false));

    EXPECT_EQ(server.requests("/api/chat").last().json()["model"].toString(),
              QString::fromLatin1(GetParam().summaryModel));
    EXPECT_EQ(server.requests("/api/tags").size(), checks);
}

// The flash model is installed on the server in both cases. What differs is whether the client has
// learnt of it; if not, the summary falls to gemma4:12b.
INSTANTIATE_TEST_SUITE_P(Clients, CompactionModelTest,
                         testing::Values(SummaryModelCase{"OnlineWithTheFlashModel", true,
                                                          "glm-5.3-flash:cloud"},
                                         SummaryModelCase{"NeverChecked", false, "gemma4:12b"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompactionTest, ASwitchDuringTheSummaryLeavesTheOtherConversationIntact) {
    QList<ChatMessage> list = numbered(13);
    loadMessages(list);
    Conversation other = pm().createConversation(project.id);
    other.messages = {message(QStringLiteral("user"), QStringLiteral("Ailleurs"))};
    EXPECT_FALSE(pm().saveConversation(other));
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Resume.")));

    // A QCoro task starts running at once and is deliberately not awaited yet, so the test can act
    // while the summary is pending.
    QCoro::Task<> compacting = engine->compactConversation(false);
    // Switching before the request has arrived would not test the critical moment: the summary
    // must be under way for one conversation while another is loaded.
    ASSERT_TRUE(waitUntil([&] { return !server.requests("/api/chat").isEmpty(); }));
    engine->loadConversation(*pm().conversation(project.id, other.id), project);
    run(std::move(compacting));

    EXPECT_EQ(contents(engine->messages()), QStringList({"user: Ailleurs"}));
    EXPECT_EQ(pm().conversation(project.id, other.id)->messages.size(), 1);
    // The marker goes to the stored copy of the conversation that asked for it, not to the one on
    // screen.
    const QList<ChatMessage> first = stored()->messages;
    ASSERT_EQ(first.size(), 14);
    EXPECT_EQ(first.at(7).content, markerLine + QStringLiteral("\nResume."));
    // m7 directly follows the marker under its old id, so the kept messages were not recreated.
    EXPECT_EQ(first.at(8).id, list.at(7).id);
}

} // namespace
