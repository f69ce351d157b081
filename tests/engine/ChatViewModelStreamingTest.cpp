#include "EngineTestSupport.h"
#include "agent/ToolPresentation.h"
#include "core/Text.h"
#include "models/UsageStore.h"

#include <QFile>

namespace {

class StreamingTest : public EngineTest {
protected:
    // The answer must be appended before a stream starts, since updates find their message by id
    // and are dropped if it is missing.
    void SetUp() override {
        EngineTest::SetUp();
        engine->bind(project, conversationId);
        answer = message(QStringLiteral("assistant"), QString());
        engine->appendMessage(answer);
    }

    QCoro::Task<StreamOutcome> start(bool hideToolJSON, QList<OllamaMessage> history = {},
                                     QString modelName = QString::fromLatin1(model)) {
        // An empty history stands for "the test does not care" and becomes one user message, so
        // the request holds a system and a user message.
        if (history.isEmpty()) history.append(OllamaMessage(QStringLiteral("user"), "Bonjour"));
        return engine->streamInto(answer.id, QStringLiteral("Systeme."), history, modelName,
                                  hideToolJSON, std::nullopt, cancel);
    }

    // Searches by id and not by position; a message that is gone reads as empty text.
    QString shown() const {
        for (const ChatMessage& each : engine->messages())
            if (each.id == answer.id) return each.content;
        return {};
    }

    static qsizetype ledgerLines() {
        QFile ledger(UsageStore::shared().location());
        // A ledger that cannot be opened, for instance because nothing was recorded yet, counts as
        // zero lines.
        if (!ledger.open(QIODevice::ReadOnly)) return 0;
        return ledger.readAll().count('\n');
    }

    ChatMessage answer;
    // Shared with the running stream, so that a test can cancel it from outside.
    std::shared_ptr<CancellationToken> cancel = std::make_shared<CancellationToken>();
};

struct ShowCase {
    const char* name;
    bool hideToolJSON;
    QStringList tokens;
    QString shown;
    QString status;
    // The status the caller wrote before the call.
    QString preset;
    friend void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name; }
};

class ShowingTest : public StreamingTest, public testing::WithParamInterface<ShowCase> {};

TEST_P(ShowingTest, TheAnswerIsShownAsItStreams) {
    const ShowCase& c = GetParam();
    QList<QByteArray> lines;
    for (const QString& piece : c.tokens)
        lines.append(token(piece));
    lines.append(done());
    models.queueChat(ModelStandin::stream(lines));
    // Set before the stream starts, because the case checks whether the stream keeps or replaces
    // it.
    engine->setStatusLine(c.preset);

    const StreamOutcome outcome = run(start(c.hideToolJSON));

    ASSERT_EQ(outcome.kind, StreamOutcome::Kind::text) << outcome.failure.toStdString();
    // The outcome carries the raw text with its tool call even when the transcript hides it; the
    // caller still needs the call.
    EXPECT_EQ(outcome.result.text, c.tokens.join(QString()));
    EXPECT_EQ(shown(), c.shown);
    EXPECT_EQ(engine->statusLine(), c.status);
    // Counts everything received, hidden JSON included, in characters as Text counts them and not
    // in UTF-16 units.
    EXPECT_EQ(engine->streamedChars(), Text::characterCount(c.tokens.join(QString())));
}

// 8 + 60 + 5 = 73 characters, long enough for the status hint to be cut at 50.
const QString longPath = QStringLiteral("dossier/") + QString(60, QLatin1Char('p')) + ".html";

// Calls are split over several tokens so that detection has to work on the text gathered so far. A
// joined accent and a family emoji arrive in pieces and must come out whole. In the last two cases
// the tool name is still incomplete, so no hint can be made: a status set by the caller stays, and
// an empty one becomes the general text about preparing a tool.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowingTest,
    testing::Values(
        ShowCase{"onlyAToolCallHidden",
                 true,
                 {R"({"tool":"write",)", R"("path":"index.html",)", R"("content":"<p>x</p>"})"},
                 "",
                 toolFrenchVerb("write") + " : index.html"},
        ShowCase{"proseBeforeABrace",
                 true,
                 {"  Je cree le fichier.\n", R"({"tool":"write","path":"a.html","content":"x"})"},
                 "Je cree le fichier.",
                 toolFrenchVerb("write") + " : a.html"},
        ShowCase{"proseBeforeAWriteBlock",
                 true,
                 {"Voici :\n", "<<<ECRIRE a.txt\n", "bonjour\n>>>"},
                 "Voici :",
                 toolFrenchVerb("write") + " : a.txt"},
        ShowCase{"rawWhenNotHidden",
                 false,
                 {R"({"tool":"write",)", R"("path":"index.html"})"},
                 R"({"tool":"write","path":"index.html"})",
                 "Redaction de la reponse"},
        ShowCase{"hintTargetCutToFifty",
                 true,
                 {R"({"tool":"read","path":")" + longPath + R"("})"},
                 "",
                 toolFrenchVerb("read") + " : " + longPath.left(50)},
        ShowCase{"plainProse",
                 true,
                 {"Bon", "jour ", "à toi"},
                 "Bonjour à toi",
                 "Redaction de la reponse"},
        ShowCase{"charactersAcrossTokens",
                 false,
                 {"cafe", "\u0301 ", "👨", "\u200D👩", "\u200D👧 fin"},
                 "cafe\u0301 👨\u200D👩\u200D👧 fin",
                 "Redaction de la reponse"},
        ShowCase{"callerStatusKeptWithoutHint",
                 true,
                 {"Je commence. ", R"({"tool":"zz)"},
                 "Je commence.",
                 "Etape 2",
                 "Etape 2"},
        ShowCase{"preparingWithoutHintOrStatus",
                 true,
                 {"Je commence. ", R"({"tool":"zz)"},
                 "Je commence.",
                 "Preparation d'un outil"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingTest, ALongAnswerEndsWhole) {
    QList<QByteArray> lines;
    QString whole;
    // Thousands of small tokens check that nothing is lost at the end of the stream, whatever
    // rhythm the display is updated at. The closing space stays too, as there is no call to cut
    // before.
    for (int i = 0; i < 3000; ++i) {
        const QString piece = QStringLiteral("mot%1 ").arg(i);
        whole += piece;
        lines.append(token(piece));
    }
    lines.append(done(3000, 10));
    models.queueChat(ModelStandin::stream(lines));
    const StreamOutcome outcome = run(start(true));
    ASSERT_EQ(outcome.kind, StreamOutcome::Kind::text);
    EXPECT_EQ(shown(), whole);
    // Plain ASCII, so the number of characters equals the size of the string.
    EXPECT_EQ(engine->streamedChars(), whole.size());
    EXPECT_EQ(ledgerLines(), 1);
}

TEST_F(StreamingTest, ANativeCallSetsTheStatusAndAddsNoText) {
    models.queueChat(ModelStandin::stream(
        {ModelStandin::toolCallsLine({{"write", QJsonObject{{"path", "a.html"}}}}), done()}));
    const StreamOutcome outcome = run(start(true));
    ASSERT_EQ(outcome.kind, StreamOutcome::Kind::text);
    EXPECT_EQ(outcome.result.toolCalls.size(), 1);
    // A native call gives the verb followed by dots, without the path, unlike a call written as
    // JSON in the text.
    EXPECT_EQ(engine->statusLine(), toolFrenchVerb("write") + QStringLiteral("..."));
    EXPECT_EQ(shown(), QString());
}

TEST_F(StreamingTest, ThinkingIsKeptButNeverShown) {
    models.queueChat(
        ModelStandin::stream({ModelStandin::thinkingLine("je "),
                              ModelStandin::thinkingLine("pense"), token("Oui"), done()}));
    const StreamOutcome outcome = run(start(false));
    EXPECT_EQ(outcome.result.thinking, QStringLiteral("je pense"));
    EXPECT_EQ(shown(), QStringLiteral("Oui"));
}

QList<OllamaMessage> withImage() {
    OllamaMessage user(QStringLiteral("user"), QStringLiteral("Regarde"));
    user.images = QStringList{QStringLiteral("aGVsbG8=")};
    return {user};
}

TEST_F(StreamingTest, AModelWithoutVisionGetsNoImage) {
    // Declared with completion alone: the engine knows that the model lacks vision and strips the
    // picture before the first request.
    models.addModel(QStringLiteral("texte:1b"), {"completion"});
    models.queueChat(ModelStandin::stream({token("Vu"), done()}));
    ASSERT_EQ(run(start(false, withImage(), QStringLiteral("texte:1b"))).kind,
              StreamOutcome::Kind::text);
    const QJsonArray sent = streamedChats().last().json().value("messages").toArray();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).toObject().value("role").toString(), QStringLiteral("system"));
    EXPECT_FALSE(sent.at(1).toObject().contains("images"));
}

TEST_F(StreamingTest, AMultimodalRefusalIsAskedAgainWithoutImages) {
    // Not declared: its capabilities are unknown, so the images go first.
    models.queueChat(ModelStandin::stream(
        {token("Partiel "), ModelStandin::errorLine("this model is not multimodal")}));
    models.queueChat(ModelStandin::stream({token("Sans image"), done()}));
    const StreamOutcome outcome = run(start(false, withImage(), QStringLiteral("inconnu:1b")));
    ASSERT_EQ(outcome.kind, StreamOutcome::Kind::text) << outcome.failure.toStdString();
    EXPECT_EQ(outcome.result.text, QStringLiteral("Sans image"));
    // "Partiel " from the refused attempt is gone; the second answer replaces it and is not
    // appended.
    EXPECT_EQ(shown(), QStringLiteral("Sans image"));
    const QList<StandinRequest> chats = streamedChats();
    ASSERT_EQ(chats.size(), 2);
    // Index 1 is the user message, since the system message comes first. The picture is in the
    // first request and missing from the second.
    EXPECT_TRUE(chats.at(0).json()["messages"].toArray().at(1).toObject().contains("images"));
    EXPECT_FALSE(chats.at(1).json()["messages"].toArray().at(1).toObject().contains("images"));
}

TEST_F(StreamingTest, AFailureWithoutImagesIsNotRetried) {
    // The error mentions multimodality, yet no picture was sent. A second request would be
    // identical, so the failure is returned at once.
    models.queueChat(ModelStandin::errorReply(500, QStringLiteral("not multimodal")));
    const StreamOutcome outcome = run(start(false));
    EXPECT_EQ(outcome.kind, StreamOutcome::Kind::failed);
    EXPECT_TRUE(outcome.failure.contains(QStringLiteral("multimodal")));
    EXPECT_EQ(streamedChats().size(), 1);
    EXPECT_EQ(ledgerLines(), 0);
}

struct BrokenCase {
    const char* name;
    // The whole reply of the server, so that a case can also cut the connection or send something
    // other than model lines.
    StandinResponse reply;
    QString shown;
    QString failure; // what the transcript shows of it, when the case knows it
    friend void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }
};

class BrokenStreamTest : public StreamingTest, public testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenStreamTest, AStreamWithoutItsEndIsAFailedAnswer) {
    models.queueChat(GetParam().reply);
    const StreamOutcome outcome = run(start(false));
    EXPECT_EQ(outcome.kind, StreamOutcome::Kind::failed);
    EXPECT_FALSE(outcome.failure.isEmpty());
    // Compared when the case gives a text; for the others it is enough that the failure is not
    // empty.
    if (!GetParam().failure.isEmpty()) EXPECT_EQ(outcome.failure, GetParam().failure);
    // Text received before the break stays visible, although the answer counts as failed.
    EXPECT_EQ(shown(), GetParam().shown);
    EXPECT_EQ(ledgerLines(), 0);
}

// The second case closes the body normally but lacks the done line: the end of the data alone does
// not make an answer complete.
INSTANTIATE_TEST_SUITE_P(
    Replies, BrokenStreamTest,
    testing::Values(
        BrokenCase{"cutConnection", StandinResponse::cutLines({ModelStandin::tokenLine("Debut ")}),
                   "Debut ", QStringLiteral("La connexion au serveur a ete coupee.")},
        BrokenCase{"bodyEndsWithoutDone",
                   StandinResponse::lines({ModelStandin::tokenLine("Debut ")}), "Debut "},
        BrokenCase{"notTheModelsFormat",
                   StandinResponse::text(200, "<html>une page</html>", "text/html"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingTest, ACancelWhileTokensArriveRecordsNothing) {
    StandinResponse reply = StandinResponse::lines({token("Debut")});
    // The end would come much later; the test cancels as soon as the first token is shown.
    reply.pieces.append({done(), 60000});
    models.queueChat(reply);

    QCoro::Task<StreamOutcome> streaming = start(false);
    // Cancelling earlier would not show that text already received survives; the wait makes sure
    // that a token is on screen first.
    ASSERT_TRUE(waitUntil([&] { return shown() == QStringLiteral("Debut"); }));
    cancel->cancel();
    const StreamOutcome outcome = run(std::move(streaming));
    EXPECT_EQ(outcome.kind, StreamOutcome::Kind::cancelled);
    // Cancelling keeps the partial text, and the outcome is cancelled, not failed.
    EXPECT_EQ(shown(), QStringLiteral("Debut"));
    EXPECT_EQ(ledgerLines(), 0);
}

TEST_F(StreamingTest, UpdatesOfAMessageThatIsGoneAreDropped) {
    models.queueChat(ModelStandin::stream({token("Perdu"), done()}));
    QCoro::Task<StreamOutcome> streaming = start(false);
    // Empties the transcript while the stream is pending, so the tokens that follow have no
    // message to go to. The stream itself still ends as a normal text outcome.
    engine->startNewChat(project, conversationId);
    const StreamOutcome outcome = run(std::move(streaming));
    EXPECT_EQ(outcome.kind, StreamOutcome::Kind::text);
    EXPECT_TRUE(engine->messages().isEmpty());
}

TEST(ProseBeforeCall, CutsAtTheFirstCallMark) {
    // The prose before a call loses its outer spaces.
    EXPECT_EQ(proseBeforeCall(QStringLiteral("  Texte  {\"tool\"")), QStringLiteral("Texte"));
    // The earliest mark decides: the write block comes before the brace.
    EXPECT_EQ(proseBeforeCall(QStringLiteral("A <<<ECRIRE x { }")), QStringLiteral("A"));
    // The code fence in front of the JSON belongs to the call, so nothing is left to show.
    EXPECT_EQ(proseBeforeCall(QStringLiteral("```json\n{\"a\":1}\n```")), QString());
    // Without a call the text comes back untouched, outer spaces included; trimming here would eat
    // the space between two streamed words.
    EXPECT_EQ(proseBeforeCall(QStringLiteral("  sans appel  ")), QStringLiteral("  sans appel  "));
}

} // namespace
