#include "models/ModelTestSupport.h"
#include "support/LoopbackPorts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

namespace {

using S = ModelStandin;

// Arguments stay optional because a call without arguments must arrive as `nullopt`, which is not
// the same as an empty object.
StreamChunk call(const QString& name, std::optional<JSONValue> arguments) {
    return StreamChunk::toolCall(OllamaToolCall{{name, std::move(arguments)}});
}

// The counts go generated first, then prompt. A count the server leaves out is expected as 0: an
// end line with only `"eval_count":3` gives `done(std::nullopt, 3, 0)`.
StreamChunk done(std::optional<QString> reason, qint64 generated, qint64 prompt) {
    return StreamChunk::done(StreamStats{std::move(reason), generated, prompt});
}

// One scripted reply and what reading it must give. `error` and `httpError` exclude each other,
// since `drain` stops at the first exception and stores it in one field or the other.
struct StreamCase {
    const char* name;
    StandinResponse reply;
    // Chunks delivered before the end or the failure; an error does not take back what was already
    // yielded.
    QList<StreamChunk> expected;
    std::optional<QString> error; // OllamaError::server text
    // Set when the transport itself fails, which surfaces as an `HttpClientError` and not as an
    // `OllamaError`. The default lets the other rows leave it out.
    std::optional<QNetworkReply::NetworkError> httpError = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from `::testing::Test`, so the parameter comes through
// `WithParamInterface`; `TestWithParam` would bring in a second `Test` base.
class StreamTest : public LocalModelServerTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, YieldsTheAnswerInOrder) {
    models.queueChat(GetParam().reply);
    const StreamResult result =
        drain(client->chatStream("gemma4:12b", {OllamaMessage("user", "Salut")}, 100, 0.7));
    EXPECT_EQ(result.chunks, GetParam().expected);
    // Presence is compared first, and the text only when both sides have one: a mismatch is then
    // reported here without reading an empty optional.
    EXPECT_EQ(result.ollamaError.has_value(), GetParam().error.has_value());
    if (result.ollamaError && GetParam().error) {
        EXPECT_EQ(result.ollamaError->kind(), OllamaError::Kind::server);
        EXPECT_EQ(result.ollamaError->description(), *GetParam().error);
    }
    // Comparing the optionals themselves also makes the rows without a transport error fail if one
    // turns up.
    EXPECT_EQ(result.httpError, GetParam().httpError);
}

// Written out here: a copy of the client's constant may be taken before it exists.
const QString retiredSentence =
    "Ce modele cloud n'est plus propose : il ne repond plus jamais. Choisis un autre modele dans "
    "la barre de saisie.";

// In the first row one line carrying both content and thinking yields the token first, a line with
// two tool calls yields two chunks, and the token after the end line is not delivered. For HTTP
// errors the body becomes the message: line breaks are dropped from plain text, an HTML page is
// reduced to its status and title, and an empty body leaves only the status. The last argument
// turns the names into test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamTest,
    ::testing::Values(
        StreamCase{"TokensThinkingToolCallsAndEnd",
                   S::stream({S::tokenAndThinkingLine("Bon", "hmm"),
                              S::toolCallsLine({{"lire", QJsonObject{{"chemin", "a.txt"}}},
                                                {"lister", std::nullopt}}),
                              S::tokenLine("jour"), S::doneLine("length", 512, 9000),
                              S::tokenLine("jamais lu")}),
                   {StreamChunk::token("Bon"), StreamChunk::thinking("hmm"),
                    call("lire", JSONValue::Object{{"chemin", "a.txt"}}),
                    call("lister", std::nullopt), StreamChunk::token("jour"),
                    done("length", 512, 9000)},
                   std::nullopt},
        StreamCase{"EndWithoutCounts", S::stream({S::tokenLine("x"), S::doneLine("stop")}),
                   {StreamChunk::token("x"), done("stop", 0, 0)}, std::nullopt},
        StreamCase{"EndWithoutReason", S::stream({R"({"done":true,"eval_count":3})"}),
                   {done(std::nullopt, 3, 0)}, std::nullopt},
        StreamCase{"SlowLines",
                   S::stream({S::thinkingLine("a"), S::tokenLine("b"), S::doneLine("stop", 1, 2)},
                             40),
                   {StreamChunk::thinking("a"), StreamChunk::token("b"), done("stop", 1, 2)},
                   std::nullopt},
        StreamCase{"JsonLinesOfAnotherShapeAreSkipped",
                   S::stream({R"({"message":{"role":"assistant"}})", "", "  ",
                              R"({"done":"oui"})", S::tokenLine("ok"), S::doneLine("stop", 1, 1)}),
                   {StreamChunk::token("ok"), done("stop", 1, 1)}, std::nullopt},
        // What such a line carries would be lost unsaid: the answer fails, naming it.
        StreamCase{"ALineThatIsNotJsonFailsTheAnswer",
                   S::stream({S::tokenLine("a"), "pas du json {\"content\":\"b\"",
                              S::tokenLine("c"), S::doneLine("stop", 1, 1)}),
                   {StreamChunk::token("a")},
                   QStringLiteral("Réponse du modèle illisible : une ligne du flux n'est pas du "
                                  "JSON (« pas du json {\"content\":\"b\" »).")},
        StreamCase{"NoEndLine", S::stream({S::tokenLine("a"), S::tokenLine("b")}),
                   {StreamChunk::token("a"), StreamChunk::token("b")}, std::nullopt},
        StreamCase{"LastLineWithoutBreak",
                   [] {
                       StandinResponse r = S::stream({S::tokenLine("a")});
                       // Appended as a raw piece, so no line break follows the end line. The
                       // reader must parse what is left when the body ends, or the final chunk
                       // would be missing.
                       r.pieces.append({S::doneLine("stop", 1, 1), 0});
                       return r;
                   }(),
                   {StreamChunk::token("a"), done("stop", 1, 1)}, std::nullopt},
        StreamCase{"ErrorLineEndsTheStream",
                   S::stream({S::tokenLine("a"), S::errorLine("panne du moteur"), S::tokenLine("b")}),
                   {StreamChunk::token("a")}, "panne du moteur"},
        StreamCase{"ErrorLineWinsOverItsMessage",
                   S::stream({R"({"error":"boom","message":{"role":"assistant","content":"x"}})"}),
                   {}, "boom"},
        StreamCase{"EmptyErrorIsNoError",
                   S::stream({R"({"error":"","message":{"role":"assistant","content":"x"}})"}),
                   {StreamChunk::token("x")}, std::nullopt},
        StreamCase{"RetiredErrorLine", S::stream({S::errorLine("model RETIRED by provider")}), {},
                   retiredSentence},
        StreamCase{"LocalHttpErrorKeepsTheServerText",
                   S::errorReply(404, "model 'gemma4:12b' not found"), {},
                   "model 'gemma4:12b' not found"},
        StreamCase{"LocalHttpErrorAboutARetiredModel",
                   S::errorReply(410, "this model is Retired"), {}, retiredSentence},
        StreamCase{"LocalHttpErrorWithoutBody", StandinResponse::text(500, ""), {}, "HTTP 500"},
        StreamCase{"LocalHttpErrorWithPlainBody",
                   StandinResponse::text(502, "mauvaise\npasserelle\n"), {}, "mauvaisepasserelle"},
        StreamCase{"LocalHttpErrorStreamed", [] {
                       // Neither piece is valid JSON alone. The text "lent" can only be found if
                       // an error body is gathered whole before it is parsed, and not read line by
                       // line like a good answer.
                       StandinResponse r = S::stream({R"({"error":)", R"("lent"})"});
                       // The status alone turns this streamed reply into an error.
                       r.status = 503;
                       return r;
                   }(), {}, "lent"},
        StreamCase{"InvalidUtf8IsKept",
                   S::stream({"{\"message\":{\"role\":\"assistant\",\"content\":\"d\xe9j\xe0\"}}",
                              S::doneLine("stop", 1, 1)}),
                   {StreamChunk::token(QStringLiteral("d\uFFFDj\uFFFD")), done("stop", 1, 1)},
                   std::nullopt},
        StreamCase{"LocalHttpErrorHtmlPage",
                   StandinResponse::text(502,
                                         "<!DOCTYPE html>\n<html><head>\n<title>502 Bad\n "
                                         "Gateway</title></head><body><h1>nginx</h1></body></html>",
                                         "text/html"),
                   {}, "HTTP 502 : 502 Bad Gateway"},
        StreamCase{"LocalHttpErrorHtmlTitleWithEntities",
                   StandinResponse::text(
                       500, "  <html><TITLE lang=fr>Erreur &amp; panne</TITLE></html>", "text/html"),
                   {}, "HTTP 500 : Erreur & panne"},
        StreamCase{"LocalHttpErrorHtmlWithoutTitle",
                   StandinResponse::text(503, "<html><body>indisponible</body></html>",
                                         "text/html"),
                   {}, "HTTP 503"},
        StreamCase{"MalformedChunkedBody",
                   [] {
                       StandinResponse r = StandinResponse::text(200, "zz\r\nnot a chunk\r\n");
                       // With this header the body must come in chunks that each open with a
                       // hexadecimal size. "zz" is not one, so the transfer fails with
                       // `ProtocolFailure` although the status is 200.
                       r.headers.emplaceBack("Transfer-Encoding", "chunked");
                       return r;
                   }(),
                   {}, std::nullopt, QNetworkReply::ProtocolFailure},
        StreamCase{"DroppedConnection", StandinResponse::cutLines({S::tokenLine("a")}),
                   {StreamChunk::token("a")}, std::nullopt,
                   QNetworkReply::RemoteHostClosedError}),
    [](const auto& info) { return std::string(info.param.name); });

using ChatStreamTest = LocalModelServerTest;

// The variable is changed after `SetUp` built the client, and the message must name the new port:
// the client has to look the address up again instead of relying on the one it was built with.
TEST_F(ChatStreamTest, OfflineLocalServer) {
    const quint16 port = LoopbackPorts::unused();
    qputenv("OLLAMA_HOST", "127.0.0.1:" + QByteArray::number(port));
    const StreamResult result = drain(client->chatStream("gemma4:12b", {}, 10, 0.5));
    // Fatal, because the lines below read the error.
    ASSERT_TRUE(result.ollamaError);
    EXPECT_EQ(result.ollamaError->kind(), OllamaError::Kind::offline);
    // The address tried is named, so a server listening elsewhere can be pointed at.
    EXPECT_EQ(result.ollamaError->description(),
              "Le moteur local ne repond pas sur cet ordinateur (127.0.0.1:" +
                  QString::number(port) + ").");
    EXPECT_TRUE(result.chunks.isEmpty());
}

// A model name and token limit as the caller gives them, with what the request body must then say.
struct BodyCase {
    const char* name;
    QString model;
    int maxTokens;
    // The limit actually sent. Cloud names are raised to at least 16000, so 4096 becomes 16000 and
    // 20000 stays; a local name keeps its 20.
    int numPredict;
    bool think; // "think": false present
};

void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamBodyTest : public LocalModelServerTest,
                       public ::testing::WithParamInterface<BodyCase> {};

// No reply is queued and the stream's result is ignored, since only the recorded request matters
// here.
TEST_P(StreamBodyTest, FollowsTheRequestRules) {
    OllamaMessage assistant("assistant", "");
    // Reasoning is set on the message only to show, further down, that it does not go back to the
    // server.
    assistant.thinking = "raisonnement";
    assistant.toolCalls = QList{OllamaToolCall{{"lire", std::nullopt}}};
    OllamaMessage image("user", "vois");
    image.images = QStringList{"aGk="};
    const QList<QJsonObject> tools{
        {{"type", "function"}, {"function", QJsonObject{{"name", "lire"}}}}};

    drain(client->chatStream(GetParam().model, {OllamaMessage("system", "sys"), assistant, image},
                             GetParam().maxTokens, 0.25, tools));

    // Fatal, since `first()` must not be called on an empty list. It also shows that the request
    // went out once.
    ASSERT_EQ(server.requests("/api/chat").size(), 1);
    const StandinRequest request = server.requests("/api/chat").first();
    const QJsonObject body = request.json();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The rows with cloud names go to the local server here too, and no credential or device
    // header may go with them.
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_FALSE(request.hasHeader("X-Korvu-Device"));
    EXPECT_EQ(body.value("model").toString(), GetParam().model);
    EXPECT_EQ(body.value("stream"), true);
    EXPECT_EQ(body.value("keep_alive"), "30m");
    // Presence is checked apart from the value, because a missing key and an explicit false mean
    // different things to these rules.
    EXPECT_EQ(body.contains("think"), GetParam().think);
    if (GetParam().think) EXPECT_EQ(body.value("think"), false);
    // The whole object is compared, so an extra option would fail too. The outer parentheses keep
    // the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(body.value("options").toObject(),
              (QJsonObject{{"num_predict", GetParam().numPredict}, {"temperature", 0.25}}));
    EXPECT_EQ(body.value("messages").toArray(), (QJsonArray{OllamaMessage("system", "sys").asDict(),
                                                            assistant.asDict(), image.asDict()}));
    // The check above takes `asDict()` as its reference and would accept reasoning written by
    // `asDict()` itself. Searching the raw bytes closes that gap.
    EXPECT_FALSE(request.body.contains("raisonnement"));
    EXPECT_EQ(body.value("tools").toArray(), QJsonArray{tools.first()});
    // The bytes are those of the whole document written at once: keys in order, no spaces.
    EXPECT_EQ(request.body, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// A name ending in "-cloud" follows the same rules as one tagged ":cloud": its limit of 100
// becomes 16000 and "think" is left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamBodyTest,
    ::testing::Values(BodyCase{"LocalModel", "gemma4:12b", 20, 20, true},
                      BodyCase{"CloudNameRaisedTo16000", "glm-5.3-flash:cloud", 4096, 16000, false},
                      BodyCase{"CloudNameAbove16000", "glm-5.3-flash:cloud", 20000, 20000, false},
                      BodyCase{"DashCloudName", "gemma4:31b-cloud", 100, 16000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The schemas' text is kept between requests: each request still carries the schemas it was
// given, whether they are the same as the last ones, other ones, or the first ones again.
TEST_F(ChatStreamTest, EachRequestCarriesItsOwnTools) {
    const QJsonObject read{{"type", "function"}, {"function", QJsonObject{{"name", "lire"}}}};
    // The accent and the guillemets show that the kept text is encoded as `QJsonDocument` would
    // encode it.
    const QJsonObject write{
        {"type", "function"},
        {"function", QJsonObject{{"name", "ecrire"}, {"description", "é « »"}}}};
    // Text kept from an earlier request would show up in the third or fourth body, and the last
    // entry checks that the first pair comes back complete after the empty list.
    const QList<QList<QJsonObject>> sent{{read, write}, {read, write}, {write}, {}, {read, write}};
    for (const QList<QJsonObject>& tools : sent)
        drain(client->chatStream("gemma4:12b", {OllamaMessage("user", "salut")}, 10, 0.5, tools));

    const QList<StandinRequest> requests = server.requests("/api/chat");
    // The loop pairs requests and inputs by index, so a missing request has to stop the test here.
    ASSERT_EQ(requests.size(), sent.size());
    for (qsizetype at = 0; at < sent.size(); ++at) {
        const QJsonObject body = requests.at(at).json();
        QJsonArray expected;
        for (const QJsonObject& tool : sent.at(at))
            expected.append(tool);
        EXPECT_EQ(body.value("tools").toArray(), expected) << at;
        // A missing key also reads as an empty array, so the comparison above cannot tell it from
        // `[]`. With no tools the key itself must be absent.
        EXPECT_EQ(body.contains("tools"), !expected.isEmpty()) << at;
        // Parsing the body and writing it again gives Qt's own form, with sorted keys and no
        // spaces. Equal bytes mean that text assembled from kept parts has the same order, spacing
        // and escapes.
        EXPECT_EQ(requests.at(at).body, QJsonDocument(body).toJson(QJsonDocument::Compact)) << at;
    }
}

// Each message's text is kept between requests: each request still carries exactly the
// history it was given (the bytes a JSON document writes), whatever changed since the last one.
TEST_F(ChatStreamTest, EachRequestCarriesItsOwnHistory) {
    // The accent, the guillemets and U+2028 check the encoding of a message's kept text against
    // that of the JSON writer.
    OllamaMessage system("system", "Tu es un agent. é « » \u2028");
    OllamaMessage request("user", "Ecris a.txt");
    // Hides the `call` helper of this file for the rest of the test.
    OllamaMessage call("assistant", "");
    call.toolCalls = QList{OllamaToolCall{{"write", JSONValue::Object{{"path", "a.txt"}}}}};
    OllamaMessage result("tool", "Cree: a.txt");
    result.toolName = "write";
    // The changed copies differ from their source in a single field, so text looked up by role or
    // position alone would be stale.
    OllamaMessage changedSystem = system;
    changedSystem.content += "\nETAT DU WORKSPACE\na.txt";
    OllamaMessage longer = result;
    longer.content += " (1 lignes)";
    OllamaMessage pictured = request;
    // Same role and content as `request`: only the images differ, which catches kept text that is
    // matched on content alone.
    pictured.images = QStringList{"aGVsbG8="};
    const QList<QList<OllamaMessage>> sent{
        {system, request},
        {system, request, call, result},        // a step added
        {changedSystem, request, call, result}, // the prompt changed
        {changedSystem, request, call, longer}, // the last message changed
        {changedSystem, call, longer},          // one cut out in the middle
        {},
        {system, pictured, call, result},
        {system, request, call, result},
    };
    for (const QList<OllamaMessage>& history : sent)
        drain(client->chatStream("gemma4:12b", history, 10, 0.5, std::nullopt));

    const QList<StandinRequest> requests = server.requests("/api/chat");
    ASSERT_EQ(requests.size(), sent.size());
    for (qsizetype at = 0; at < sent.size(); ++at) {
        const QJsonObject body = requests.at(at).json();
        QJsonArray expected;
        for (const OllamaMessage& message : sent.at(at))
            expected.append(message.asDict());
        // Shows which message differs; the byte comparison after it covers order, spacing and
        // escapes.
        EXPECT_EQ(body.value("messages").toArray(), expected) << at;
        EXPECT_EQ(requests.at(at).body, QJsonDocument(body).toJson(QJsonDocument::Compact)) << at;
    }
}

// An empty list and an omitted argument must give the same body, without a "tools" key.
TEST_F(ChatStreamTest, EmptyOrAbsentToolsAreLeftOut) {
    drain(client->chatStream("gemma4:12b", {}, 10, 0.5, QList<QJsonObject>{}));
    drain(client->chatStream("gemma4:12b", {}, 10, 0.5));
    for (const StandinRequest& request : server.requests("/api/chat"))
        EXPECT_FALSE(request.json().contains("tools"));
}

// Two lines at once, then one every 3 s: the cancel lands while the reader waits, with room
// for a loaded machine to be late.
StandinResponse slowAfterTwo() {
    QList<QByteArray> lines;
    // The lines carry their index as text, so a test can recognise the second one by "1".
    for (int i = 0; i < 20; ++i)
        lines.append(S::tokenLine(QString::number(i)));
    // The stream would run 54 s: a wait of 20 s still tells an abort from its end.
    StandinResponse reply = S::stream(lines, 3000);
    // The first two pieces go out at once. The other 18 wait 3000 ms each, which makes the 54 s
    // above.
    reply.pieces[0].delayMs = reply.pieces[1].delayMs = 0;
    return reply;
}

// Covers a cancel that arrives while no data does: the wait itself has to be interrupted, not just
// the next step of the loop.
TEST_F(ChatStreamTest, CancellingWhileWaitingAbortsTheRequestAtOnce) {
    models.queueChat(slowAfterTwo());
    auto cancel = std::make_shared<CancellationToken>();

    const StreamResult result =
        drain(client->chatStream("gemma4:12b", {}, 10, 0.5, std::nullopt, cancel),
              [&](const StreamChunk& chunk) {
                  // Cancelling right here would land between two elements. The 20 ms delay lets
                  // `drain` go back to waiting for the third line, due about 3 s later.
                  if (chunk.text == "1")
                      QTimer::singleShot(20, cancel.get(), &CancellationToken::cancel);
              });

    EXPECT_EQ(result.chunks, (QList{StreamChunk::token("0"), StreamChunk::token("1")}));
    // A cancel ends the stream like a normal end, without an exception.
    EXPECT_FALSE(result.ollamaError || result.httpError);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 20'000));
}

// The whole reply is sent without delay, so "b" may already be buffered when the callback cancels
// after "a". It must be dropped all the same.
TEST_F(ChatStreamTest, CancellingBetweenElementsYieldsNoFurtherElement) {
    models.queueChat(S::stream({S::tokenLine("a"), S::tokenLine("b"), S::doneLine()}));
    auto cancel = std::make_shared<CancellationToken>();

    const StreamResult result =
        drain(client->chatStream("gemma4:12b", {}, 10, 0.5, std::nullopt, cancel),
              [&](const StreamChunk&) { cancel->cancel(); });

    EXPECT_EQ(result.chunks, QList{StreamChunk::token("a")});
    EXPECT_FALSE(result.ollamaError || result.httpError);
}

// The token is cancelled after the stream is created but before its first element is asked for,
// and the read must end empty without an error.
TEST_F(ChatStreamTest, CancelledBeforeReadingYieldsNothing) {
    auto cancel = std::make_shared<CancellationToken>();
    auto stream = client->chatStream("gemma4:12b", {}, 10, 0.5, std::nullopt, cancel);
    cancel->cancel();
    const StreamResult result = drain(std::move(stream));
    EXPECT_TRUE(result.chunks.isEmpty());
    EXPECT_FALSE(result.ollamaError || result.httpError);
}

// The request goes out when `chatStream` is called, not at the first read, so a cancel has to
// abort it even if nobody has started reading.
TEST_F(ChatStreamTest, CancellingAStreamNotYetReadAbortsTheRequestAtOnce) {
    models.queueChat(slowAfterTwo());
    auto cancel = std::make_shared<CancellationToken>();
    auto stream = client->chatStream("gemma4:12b", {}, 10, 0.5, std::nullopt, cancel);
    // Waiting runs the event loop, which lets the connection open; only then does the cancel below
    // have something to abort.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 1; }, 10000));

    cancel->cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 20'000));
    // Lines that arrived before the cancel must not be handed out afterwards.
    EXPECT_TRUE(drain(std::move(stream)).chunks.isEmpty());
}

TEST_F(ChatStreamTest, DroppingTheStreamClosesTheConnection) {
    models.queueChat(S::stream({S::tokenLine("a"), S::tokenLine("b"), S::doneLine()}, 300));
    // The coroutine owns the stream by value, so returning after one element destroys it in the
    // middle of the answer. The text is copied out before that happens.
    auto readOne = [](QCoro::AsyncGenerator<StreamChunk> stream) -> QCoro::Task<QString> {
        auto it = co_await stream.begin();
        co_return (*it).text;
    };
    EXPECT_EQ(QCoro::waitFor(readOne(client->chatStream("gemma4:12b", {}, 10, 0.5))), "a");
    // A finished answer would leave the connection open for reuse, so reaching zero shows that the
    // dropped stream closed it. The 300 ms between lines keeps the answer unfinished at that
    // moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 20'000));
}

// With no delay between 200000 lines, the reader finds many complete lines buffered at once and
// must deliver them all, the end line included.
TEST_F(ChatStreamTest, AHugeBufferedAnswerArrivesWhole) {
    constexpr int count = 200000;
    QList<QByteArray> lines;
    lines.reserve(count + 1);
    const QByteArray token = S::tokenLine("x");
    for (int i = 0; i < count; ++i)
        lines.append(token);
    lines.append(S::doneLine("stop", count, 1));
    models.queueChat(S::stream(lines));

    qint64 tokens = 0;
    // Left empty until the end chunk comes, so a stream that stops early fails the check below
    // instead of comparing zeros.
    std::optional<StreamStats> end;
    drain(client->chatStream("gemma4:12b", {}, 10, 0.5), [&](const StreamChunk& chunk) {
        if (chunk.kind == StreamChunk::Kind::token) ++tokens;
        if (chunk.kind == StreamChunk::Kind::done) end = chunk.stats;
    });
    EXPECT_EQ(tokens, count);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->generated, count);
}

TEST_F(ChatStreamTest, ALineUpToTheCapArrivesWhole) {
    // The line is the cap exactly, its JSON around the text included.
    const QByteArray head = S::tokenLine("");
    // The line with an empty text measures the JSON around it. Each "x" adds one byte and needs no
    // escape, so filling the rest of the cap gives a line of exactly that length.
    const qsizetype textSize = OllamaClient::maxStreamLineBytes - head.size();
    const QString text(textSize, u'x');
    const QByteArray line = S::tokenLine(text);
    // Confirms the sum above before the line is used: one byte more would belong to the error
    // case.
    ASSERT_EQ(line.size(), OllamaClient::maxStreamLineBytes);
    models.queueChat(S::stream({S::tokenLine("a"), line, S::doneLine("stop", 2, 1)}));

    const StreamResult result = drain(client->chatStream("gemma4:12b", {}, 10, 0.5));
    EXPECT_FALSE(result.ollamaError);
    // Fatal, because the checks below index the list.
    ASSERT_EQ(result.chunks.size(), 3);
    // Only the length is compared, which keeps a failure from printing millions of characters.
    EXPECT_EQ(result.chunks[1].text.size(), textSize);
    EXPECT_EQ(result.chunks[2], done("stop", 2, 1));
}

// Which connection brought each chat request, in order.
QList<int> chatConnections(const StandinServer& server) {
    QList<int> numbers;
    for (const StandinRequest& request : server.requests(QStringLiteral("/api/chat")))
        numbers.append(request.connection);
    return numbers;
}

// The caller queues the reply first. Errors are dropped here, so a failed stream shows up as
// missing chunks.
QList<StreamChunk> answered(OllamaClient& client) {
    return drain(client.chatStream("gemma4:12b", {}, 10, 0.5)).chunks;
}

// What a reply made of `tokenLine("ok")` and `doneLine("stop", 1, 1)` must give.
const QList<StreamChunk> okAnswer{StreamChunk::token("ok"), done("stop", 1, 1)};

TEST_F(ChatStreamTest, ConsecutiveStreamsShareOneConnection) {
    for (int i = 0; i < 3; ++i)
        models.queueChat(S::stream({S::tokenLine("ok"), S::doneLine("stop", 1, 1)}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(answered(*client), okAnswer);
    // Connections are numbered from 1, so three times 1 means that no second one was opened.
    EXPECT_EQ(chatConnections(server), (QList{1, 1, 1}));
    // HTTP/1.1 connections persist by default, so the client has no need to ask for it.
    EXPECT_FALSE(server.requests().first().hasHeader("Connection"));
}

TEST_F(ChatStreamTest, AConnectionTheServerClosedIsReplacedWithoutLosingTheRequest) {
    for (const bool seenBeforeReuse : {false, true}) {
        SCOPED_TRACE(seenBeforeReuse ? "close seen while idle" : "close found on reuse");
        // Leaves only this round's two requests in the list that is read below.
        server.clearRequests();
        for (int i = 0; i < 2; ++i)
            models.queueChat(S::stream({S::tokenLine("ok"), S::doneLine("stop", 1, 1)}));
        EXPECT_EQ(answered(*client), okAnswer);
        // Closes the connection kept from the first answer. The second request must then go out on
        // a new one, without the caller seeing an error.
        server.dropConnections();
        // Unseen, the close is found when the request goes out on the kept connection.
        if (seenBeforeReuse) QTest::qWait(0);
        EXPECT_EQ(answered(*client), okAnswer);
        const QList<int> connections = chatConnections(server);
        // Exactly two also means that the replaced connection did not leave the same request
        // recorded twice.
        ASSERT_EQ(connections.size(), 2);
        // Only the difference is checked, because the numbers go on from one round to the next.
        EXPECT_NE(connections[0], connections[1]);
    }
}

TEST_F(ChatStreamTest, AConnectionIsKeptOnlyAfterACleanEnd) {
    StandinResponse closing = S::stream({S::tokenLine("ok"), S::doneLine("stop", 1, 1)});
    // With this header the server announces that it closes after the answer, so the client must
    // not keep the connection even though the answer ended well.
    closing.headers.emplaceBack("Connection", "close");
    const StandinResponse cancelled = slowAfterTwo();
    models.queueChat(closing);
    EXPECT_EQ(answered(*client), okAnswer);
    models.queueChat(S::stream({S::tokenLine("ok"), S::doneLine("stop", 1, 1)}));
    EXPECT_EQ(answered(*client), okAnswer);
    // A stream cancelled mid-answer leaves its connection closed, never reused.
    models.queueChat(cancelled);
    auto cancel = std::make_shared<CancellationToken>();
    // Cancels at the first element, while most of the slow reply is still to come.
    drain(client->chatStream("gemma4:12b", {}, 10, 0.5, std::nullopt, cancel),
          [&](const StreamChunk&) { cancel->cancel(); });
    models.queueChat(S::stream({S::tokenLine("ok"), S::doneLine("stop", 1, 1)}));
    EXPECT_EQ(answered(*client), okAnswer);
    // The first request uses connection 1, which its "close" header ends. The second opens 2 and
    // leaves it reusable, the cancelled stream takes 2 and closes it, and the last one needs 3.
    EXPECT_EQ(chatConnections(server), (QList{1, 2, 2, 3}));
}

struct LongLineCase {
    const char* name;
    StandinResponse reply;
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
    *os << c.name;
}

class LongLineTest : public LocalModelServerTest,
                     public ::testing::WithParamInterface<LongLineCase> {};

// What came before the long line is still delivered. The failure is an `OllamaError` with its own
// text, not a transport error.
TEST_P(LongLineTest, EndsTheStreamWithAnError) {
    models.queueChat(GetParam().reply);
    const StreamResult result = drain(client->chatStream("gemma4:12b", {}, 10, 0.5));
    EXPECT_EQ(result.chunks, QList{StreamChunk::token("a")});
    ASSERT_TRUE(result.ollamaError);
    EXPECT_EQ(result.ollamaError->description(),
              QStringLiteral("Réponse du modèle interrompue : une ligne du flux dépasse 16 Mo."));
}

// One byte over the cap. It is not JSON either, so the expected message also shows that the length
// is judged before the content.
const QByteArray overTheCap(OllamaClient::maxStreamLineBytes + 1, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, LongLineTest,
    ::testing::Values(
        LongLineCase{"CompleteLine", S::stream({S::tokenLine("a"), overTheCap, S::doneLine()})},
        // The body never ends: the reader must give up without waiting for a line break.
        LongLineCase{"UnendingLine",
                     [] {
                         StandinResponse r = S::stream({S::tokenLine("a")});
                         r.pieces.append({overTheCap, 0});
                         // Keeps the body open for another 60 s with no line break. A reader that
                         // checked the length only on complete lines would sit waiting here.
                         r.pieces.append({"x", 60000});
                         return r;
                     }()}),
    [](const auto& info) { return std::string(info.param.name); });

using ChatOnceTest = LocalModelServerTest;

// `chatOnce` asks for a single JSON object instead of a stream and returns the message text
// without the blanks around it.
TEST_F(ChatOnceTest, ReturnsTheTrimmedAnswer) {
    models.queueChat(S::onceReply("\n  Un titre  \n"));
    const auto answer = QCoro::waitFor(client->chatOnce("glm-5.3:cloud", "Titre ?", {"aGk="}, 64));
    EXPECT_EQ(answer, "Un titre");

    ASSERT_EQ(server.requests("/api/chat").size(), 1);
    const QJsonObject body = server.requests("/api/chat").first().json();
    EXPECT_EQ(body.value("stream"), false);
    EXPECT_EQ(body.value("model"), "glm-5.3:cloud");
    EXPECT_EQ(body.value("keep_alive"), "30m");
    EXPECT_FALSE(body.contains("think"));
    EXPECT_FALSE(body.contains("tools"));
    // The limit stays at 64 although the name is a cloud one: the raise to 16000 applies to
    // streams, not here. The temperature is the client's own, since the caller gives none.
    EXPECT_EQ(body.value("options").toObject(),
              (QJsonObject{{"num_predict", 64}, {"temperature", 0.2}}));
    EXPECT_EQ(body.value("messages").toArray(),
              (QJsonArray{QJsonObject{
                  {"role", "user"}, {"content", "Titre ?"}, {"images", QJsonArray{"aGk="}}}}));
}

// The whole message object is compared, so an empty image list must leave the "images" key out and
// not send an empty array.
TEST_F(ChatOnceTest, LocalFormWithoutImages) {
    QCoro::waitFor(client->chatOnce("gemma4:12b", "p", {}, 5));
    ASSERT_EQ(server.requests("/api/chat").size(), 1);
    const QJsonObject body = server.requests("/api/chat").first().json();
    EXPECT_EQ(body.value("think"), false);
    EXPECT_EQ(body.value("messages").toArray(),
              (QJsonArray{QJsonObject{{"role", "user"}, {"content", "p"}}}));
}

struct OnceFailureCase {
    const char* name;
    StandinResponse reply;
};

void PrintTo(const OnceFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ChatOnceFailureTest : public LocalModelServerTest,
                            public ::testing::WithParamInterface<OnceFailureCase> {};

// `chatOnce` reports a failure as `nullopt`, with no exception and no reason, unlike the stream,
// which throws.
TEST_P(ChatOnceFailureTest, GivesNothing) {
    models.queueChat(GetParam().reply);
    EXPECT_EQ(QCoro::waitFor(client->chatOnce("gemma4:12b", "p", {}, 5)), std::nullopt);
}

// An answer made only of blanks counts as no answer, not as an empty string. In the last row the
// body is complete, readable JSON, but the connection is cut before its proper end, so the text is
// still refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatOnceFailureTest,
    ::testing::Values(OnceFailureCase{"OnlyBlanks", S::onceReply(" \n\t \n")},
                      OnceFailureCase{"HttpError", S::errorReply(500, "boom")},
                      OnceFailureCase{"NotJson", StandinResponse::text(200, "bonjour")},
                      OnceFailureCase{"NoMessage", StandinResponse::json(200, {{"done", true}})},
                      OnceFailureCase{
                          "ContentNotText",
                          StandinResponse::json(200, {{"message", QJsonObject{{"role", "assistant"},
                                                                              {"content", 3}}}})},
                      OnceFailureCase{"Dropped", StandinResponse::cutLines({"{"})},
                      OnceFailureCase{"DroppedAfterAReadableAnswer",
                                      StandinResponse::cutLines({S::onceReply("tronque").body})}),
    [](const auto& info) { return std::string(info.param.name); });

// The same unreachable server that makes a stream throw an `offline` error only yields `nullopt`
// here.
TEST_F(ChatOnceTest, OfflineGivesNothing) {
    qputenv("OLLAMA_HOST", "127.0.0.1:" + QByteArray::number(LoopbackPorts::unused()));
    EXPECT_EQ(QCoro::waitFor(client->chatOnce("gemma4:12b", "p", {}, 5)), std::nullopt);
}

struct CloudErrorCase {
    const char* name;
    int status;
    QString text;
    QString expected;
};

void PrintTo(const CloudErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// The wording is a static function of status and text, so plain `TestWithParam` is enough and no
// server is started.
class FriendlyCloudErrorTest : public ::testing::TestWithParam<CloudErrorCase> {};

TEST_P(FriendlyCloudErrorTest, WordsTheFailure) {
    EXPECT_EQ(OllamaClient::friendlyCloudHTTPError(GetParam().status, GetParam().text),
              GetParam().expected);
}

// Shared by 401 and 403. The 403 row passes the text "retired" to show that the status decides
// before the text is looked at.
const QString refused = "Korvu Cloud refuse l'acces : ta session ou ta cle personnelle n'est plus "
                        "valide. Ouvre Reglages > Compte pour te reconnecter.";

// For 401, 403, 404 and 429 the status picks a fixed sentence. Other statuses get a prefix with
// the code, then the server's text, or the retired-model sentence in its place. A text that
// already names the service, whatever its case, passes unchanged. "100% %1" must come through
// literally: inserted before a further `QString::arg` call, its "%1" would be taken for a
// placeholder.
INSTANTIATE_TEST_SUITE_P(
    Cases, FriendlyCloudErrorTest,
    ::testing::Values(
        CloudErrorCase{"Unauthorized", 401, "x", refused},
        CloudErrorCase{"Forbidden", 403, "retired", refused},
        CloudErrorCase{"NotFound", 404, "x",
                       "Korvu Cloud ne propose pas ce modele. Choisis un modele propose dans la "
                       "barre de saisie."},
        CloudErrorCase{"TooMany", 429, "x",
                       "Korvu Cloud limite le rythme de requetes (429). Attends une minute et "
                       "relance."},
        CloudErrorCase{"EmptyBody", 500, "HTTP 500",
                       "Korvu Cloud a repondu une erreur (HTTP 500) : HTTP 500"},
        CloudErrorCase{"AlreadyWorded", 502, "korvu CLOUD est en maintenance",
                       "korvu CLOUD est en maintenance"},
        CloudErrorCase{"Retired", 410, "Model Retired",
                       "Korvu Cloud a repondu une erreur (HTTP 410) : " + retiredSentence},
        CloudErrorCase{"PercentSigns", 500, "100% %1",
                       "Korvu Cloud a repondu une erreur (HTTP 500) : 100% %1"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty "error" string is returned as such, while an empty body gives `nullopt`. A body that is
// not JSON, or whose "error" is not a string, comes back as it is, so the caller still has some
// text to show.
TEST(ExtractErrorTest, ReadsTheErrorText) {
    EXPECT_EQ(OllamaClient::extractError(R"({"error":"x"})"), "x");
    EXPECT_EQ(OllamaClient::extractError(R"({"error":""})"), "");
    EXPECT_EQ(OllamaClient::extractError(R"({"error":3})"), R"({"error":3})");
    EXPECT_EQ(OllamaClient::extractError("texte"), "texte");
    EXPECT_EQ(OllamaClient::extractError(""), std::nullopt);
}

} // namespace
