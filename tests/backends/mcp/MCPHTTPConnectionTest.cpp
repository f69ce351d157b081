#include "backends/mcp/MCPHTTPConnection.h"

#include "backends/mcp/McpTestSupport.h"
#include "fixtures/StandinServer.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The test that expects this gets it from a loopback server, so the text goes with the 401 status
// and not with GitHub's address.
const QString gitHubAccessText =
    "Acces refuse par GitHub (HTTP 401). Ce serveur MCP officiel demande un abonnement GitHub "
    "Copilot — ou un jeton d'acces personnel (PAT) avec l'acces approprie.";

// Builds two events, each closed by a blank line. The notification has no id, so a client has to
// pass over it and go on to the event whose id matches its request. The JSON is compact because a
// line break inside it would cut the data line short.
QByteArray eventStream(const QJsonObject& reply) {
    // A progress notification first, as real servers send while they work.
    return "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n"
           "event: message\ndata: " +
           QJsonDocument(reply).toJson(QJsonDocument::Compact) + "\n\n";
}

/// An event stream that keeps the connection busy forever: a comment every 50 ms after
/// `first`, as servers do to keep proxies from closing it.
StandinResponse keptAlive(const QByteArray& first) {
    StandinResponse response = StandinResponse::text(200, "", "text/event-stream");
    response.pieces.append({first});
    // In an event stream a line starting with a colon is a comment: bytes keep arriving, but they
    // never make up an event.
    response.endless = StandinResponse::Piece{": ping\n\n", 50};
    return response;
}

/// An MCP server on the stand-in: sessions, tools, and a queue of scripted answers to
/// "tools/call" that take precedence over the normal reply.
class McpEndpoint {
public:
    // The route keeps a pointer to this object, so the endpoint must not be copied or moved and
    // has to live as long as requests can arrive.
    explicit McpEndpoint(StandinServer& server) {
        server.route("POST", "/mcp", [this](const StandinRequest& r) { return answer(r); });
    }

    // Used from the front, one for each call. Once the list is empty, calls get the normal reply
    // again.
    QList<StandinResponse> callAnswers;
    // Unlike the call answers this is not used up: each initialize gets it until a test resets it.
    std::optional<StandinResponse> initializeAnswer;
    bool eventStreams = false;
    // Replies as event streams that stay open after the reply.
    bool keepAlive = false;
    // Counts the sessions handed out. It is raised before use, so the first one is "s1".
    int sessions = 0;

    // Chooses by JSON-RPC method. Whatever is not part of the handshake is treated as a tool call.
    StandinResponse answer(const StandinRequest& request) {
        const QJsonObject message = request.json();
        const QString method = message.value("method").toString();
        const QJsonValue id = message.value("id");
        if (method == "initialize") {
            // Returned before the counter is raised, so a scripted handshake takes no session
            // number and carries no session header.
            if (initializeAnswer) return *initializeAnswer;
            StandinResponse response =
                reply(id, QJsonObject{{"protocolVersion", "2024-11-05"},
                                      {"serverInfo", QJsonObject{{"name", "nom-du-serveur"}}}});
            response.headers.append({"Mcp-Session-Id", "s" + QByteArray::number(++sessions)});
            return response;
        }
        // A notification has no id and expects no reply, so it gets 202 with an empty body.
        if (method == "notifications/initialized") return StandinResponse::text(202, "", "");
        if (method == "tools/list") {
            return reply(id,
                         QJsonObject{{"tools", QJsonArray{QJsonObject{{"name", "echo"},
                                                                      {"description", "Echo"}}}}});
        }
        if (!callAnswers.isEmpty()) return callAnswers.takeFirst();
        // Tool name, colon, then the session header the client sent: a call to echo in the first
        // session gives "echo:s1". Without the header nothing follows the colon.
        const QString text = message.value("params").toObject().value("name").toString() + ":" +
                             QString::fromUtf8(request.header("Mcp-Session-Id"));
        return reply(id, QJsonObject{{"content",
                                      QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}});
    }

    // Sends the same JSON-RPC body in one of three forms. keepAlive is tested first, so it wins
    // when eventStreams is set too.
    StandinResponse reply(const QJsonValue& id, const QJsonObject& result) const {
        const QJsonObject body{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
        if (keepAlive) return keptAlive(eventStream(body));
        if (eventStreams) return StandinResponse::text(200, eventStream(body), "text/event-stream");
        return StandinResponse::json(200, body);
    }
};

class MCPHTTPConnectionTest : public testing::Test {
protected:
    // If listening fails, the fatal assertion makes gtest skip the test body, so no test runs
    // against a missing server.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Call it only after SetUp, since the address comes from the listening server. "declare" is
    // the name given by the caller; after a handshake the connection goes by the name the server
    // reported.
    std::shared_ptr<MCPHTTPConnection> connect(std::optional<QString> token = std::nullopt) {
        return MCPHTTPConnection::create("declare", server.baseUrl().toString() + "mcp", token);
    }

    std::shared_ptr<MCPHTTPConnection> connect(MCPHTTPConnection::Options options) {
        return MCPHTTPConnection::create("declare", server.baseUrl().toString() + "mcp",
                                         std::nullopt, options);
    }

    // Keeps the order of arrival, so index 0 is the first request with that method. Filtering by
    // method lets tests count repeated calls apart from repeated handshakes.
    QList<StandinRequest> posted(const QString& method) const {
        QList<StandinRequest> found;
        for (const StandinRequest& request : server.requests("/mcp")) {
            if (request.json().value("method").toString() == method) found.append(request);
        }
        return found;
    }

    StandinServer server;
    // Has to follow the server, because its constructor registers a route on it.
    McpEndpoint endpoint{server};
};

} // namespace

TEST_F(MCPHTTPConnectionTest, HandshakeCarriesTheSessionAndTheToken) {
    const auto connection = connect(QStringLiteral("jeton"));
    ASSERT_TRUE(connection);
    ASSERT_TRUE(QCoro::waitFor(connection->handshake()));
    EXPECT_EQ(connection->tools(), (QList<MCPTool>{{"echo", "Echo"}}));
    EXPECT_EQ(connection->sessionID(), QStringLiteral("s1"));
    EXPECT_EQ(connection->serverName(), QStringLiteral("nom-du-serveur"));

    const QList<StandinRequest> requests = server.requests("/mcp");
    // The handshake is three posts: initialize, the initialized notification and tools/list. The
    // session comes with the first answer, so only the last two requests can carry it.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests[0].hasHeader("Mcp-Session-Id"));
    EXPECT_EQ(requests[1].header("Mcp-Session-Id"), "s1");
    EXPECT_EQ(requests[2].header("Mcp-Session-Id"), "s1");
    for (const StandinRequest& request : requests) {
        EXPECT_EQ(request.header("Authorization"), "Bearer jeton");
        EXPECT_EQ(request.header("Accept"), "application/json, text/event-stream");
        EXPECT_TRUE(request.header("Content-Type").startsWith("application/json"));
    }
    // Only requests that expect a reply take an identifier: 1 for initialize, none for the
    // notification, 2 for tools/list.
    EXPECT_EQ(requests[0].json().value("id").toInt(), 1);
    EXPECT_FALSE(requests[1].json().contains("id"));
    EXPECT_EQ(requests[2].json().value("id").toInt(), 2);
}

TEST_F(MCPHTTPConnectionTest, WithoutATokenNoAuthorizationIsSent) {
    const auto connection = connect();
    ASSERT_TRUE(QCoro::waitFor(connection->handshake()));
    EXPECT_FALSE(server.requests("/mcp").first().hasHeader("Authorization"));
}

TEST_F(MCPHTTPConnectionTest, AnEmptyTokenStillSendsTheHeader) {
    // A present but empty token, unlike the absent one in the test above.
    const auto connection = connect(QString());
    ASSERT_TRUE(QCoro::waitFor(connection->handshake()));
    // "Bearer " with nothing after it (the stand-in trims the value).
    EXPECT_EQ(server.requests("/mcp").first().header("Authorization"), "Bearer");
}

TEST_F(MCPHTTPConnectionTest, CallsReadEventStreamsAndCarryTheSession) {
    endpoint.eventStreams = true;
    const auto connection = connect();
    ASSERT_TRUE(QCoro::waitFor(connection->handshake()));
    // The reply is the second event of the stream, so this also shows that the progress
    // notification before it is skipped.
    EXPECT_EQ(QCoro::waitFor(connection->call("echo", {})), (MCPCallResult{true, "echo:s1"}));
}

TEST_F(MCPHTTPConnectionTest, ARefusedTokenGivesTheAccessText) {
    endpoint.initializeAnswer = StandinResponse::text(401, "Unauthorized");
    const auto connection = connect(QStringLiteral("jeton"));
    EXPECT_FALSE(QCoro::waitFor(connection->handshake()));
    // The response body "Unauthorized" is not shown; the status alone chooses the text.
    EXPECT_EQ(connection->diagnostic(), gitHubAccessText);
}

TEST_F(MCPHTTPConnectionTest, AnErrorStatusWithoutBodyIsNamed) {
    endpoint.initializeAnswer = StandinResponse::text(500, "", "");
    const auto connection = connect();
    EXPECT_FALSE(QCoro::waitFor(connection->handshake()));
    EXPECT_EQ(connection->diagnostic(), QStringLiteral("HTTP 500 du serveur MCP."));
}

// The HTTP status is 200, so the failure comes from the JSON-RPC error alone, and its message is
// taken over unchanged.
TEST_F(MCPHTTPConnectionTest, AnInitializeErrorBecomesTheDiagnostic) {
    endpoint.initializeAnswer = StandinResponse::json(
        200,
        {{"jsonrpc", "2.0"}, {"id", 1}, {"error", QJsonObject{{"message", "Version refusee"}}}});
    const auto connection = connect();
    EXPECT_FALSE(QCoro::waitFor(connection->handshake()));
    EXPECT_EQ(connection->diagnostic(), QStringLiteral("Version refusee"));
}

TEST_F(MCPHTTPConnectionTest, AClosedSessionIsOpenedAgainAndTheCallRepeatedOnce) {
    const auto connection = connect();
    ASSERT_TRUE(QCoro::waitFor(connection->handshake()));
    // Only one answer is scripted. The repeated call finds the list empty and gets the normal
    // reply, which names the new session.
    endpoint.callAnswers.append(StandinResponse::text(404, "Session not found"));
    EXPECT_EQ(QCoro::waitFor(connection->call("echo", {})), (MCPCallResult{true, "echo:s2"}));

    const QList<StandinRequest> initializes = posted("initialize");
    ASSERT_EQ(initializes.size(), 2);
    // The new handshake goes without the closed session.
    EXPECT_FALSE(initializes[1].hasHeader("Mcp-Session-Id"));
    const QList<StandinRequest> calls = posted("tools/call");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].header("Mcp-Session-Id"), "s1");
    EXPECT_EQ(calls[1].header("Mcp-Session-Id"), "s2");
    // Identifiers never go back: 1, 2 for the first handshake, 3 for the call, 4 and 5 for
    // the second handshake, 6 for the repeated call.
    EXPECT_EQ(calls[1].json().value("id").toInt(), 6);
}

TEST_F(MCPHTTPConnectionTest, ACallIsRepeatedAtMostOnce) {
    const auto connection = connect();
    ASSERT_TRUE(QCoro::waitFor(connection->handshake()));
    // Status 410 closes the session just as 404 does. The first answer leads to a new handshake
    // and a second call; the second answer ends the call with a failure instead of starting
    // another round.
    endpoint.callAnswers = {StandinResponse::text(410, ""), StandinResponse::text(410, "")};
    EXPECT_EQ(QCoro::waitFor(connection->call("echo", {})),
              (MCPCallResult{false, "Session MCP fermee par le serveur (HTTP 410)."}));
    EXPECT_EQ(posted("tools/call").size(), 2);
}

// One scripted answer and the result the call must give. Answers meant to match use id 3, since
// the handshake takes 1 and 2; an additional request in the handshake would break these cases.
struct LostReplyCase {
    const char* name;
    StandinResponse response;
    MCPCallResult result;
};

void PrintTo(const LostReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class LostReplies : public MCPHTTPConnectionTest,
                    public testing::WithParamInterface<LostReplyCase> {};

// The server may have run the tool: the call is never sent a second time.
TEST_P(LostReplies, AreNotRepeated) {
    const auto connection = connect();
    ASSERT_TRUE(QCoro::waitFor(connection->handshake()));
    // Added after the handshake for readability only: the endpoint keeps these answers for calls,
    // so the handshake would not use them up.
    endpoint.callAnswers.append(GetParam().response);
    EXPECT_EQ(QCoro::waitFor(connection->call("echo", {})), GetParam().result);
    EXPECT_EQ(posted("tools/call").size(), 1);
    // A single initialize shows that no new session was opened either, so these answers are not
    // taken for a closed session.
    EXPECT_EQ(posted("initialize").size(), 1);
}

// An empty error answer is named by its status. A reply that cannot be read, or that carries id 99
// instead of 3, counts as no answer. A readable reply with the right id is used whatever the
// status, so the 400 case gives the server's own message.
INSTANTIATE_TEST_SUITE_P(
    MCPHTTPConnection, LostReplies,
    testing::Values(
        LostReplyCase{"ServerFailure",
                      StandinResponse::text(500, "", ""),
                      {false, "HTTP 500 du serveur MCP."}},
        LostReplyCase{"UnreadableBody",
                      StandinResponse::text(200, "<html>", "text/html"),
                      {false, "Le serveur MCP « nom-du-serveur » ne repond pas."}},
        LostReplyCase{
            "EventForAnotherRequest",
            StandinResponse::text(200, "data: {\"id\":99,\"result\":{}}\n\n", "text/event-stream"),
            {false, "Le serveur MCP « nom-du-serveur » ne repond pas."}},
        // A JSON body whose text holds "data:" is still read as JSON.
        LostReplyCase{"JsonHoldingData",
                      StandinResponse::json(
                          200, {{"jsonrpc", "2.0"},
                                {"id", 3},
                                {"result", QJsonObject{{"content",
                                                        QJsonArray{QJsonObject{
                                                            {"type", "text"},
                                                            {"text", "metadata: a\ndata: b"}}}}}}}),
                      {true, "metadata: a\ndata: b"}},
        // An error status with a readable reply gives that reply.
        LostReplyCase{
            "ErrorStatusWithReply",
            StandinResponse::json(400, {{"jsonrpc", "2.0"},
                                        {"id", 3},
                                        {"error", QJsonObject{{"message", "Bad Request"}}}}),
            {false, "Erreur du serveur : Bad Request"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MCPHTTPConnectionTest, AServerGoneBeforeTheCallIsTriedAgainThenNamed) {
    const auto connection = connect();
    ASSERT_TRUE(QCoro::waitFor(connection->handshake()));
    // Closed after the handshake, so the connection still holds a session when the call finds
    // nobody listening.
    server.close();
    const MCPCallResult result = QCoro::waitFor(connection->call("echo", {}));
    EXPECT_FALSE(result.ok);
    // Only the start is compared; the text is printed on failure to show the rest.
    EXPECT_TRUE(result.text.startsWith("Reseau injoignable : ")) << result.text.toStdString();
}

// A server that keeps each stream open after its reply: every exchange ends with the reply.
TEST_F(MCPHTTPConnectionTest, KeepAlivesAfterTheReplyDoNotHoldTheExchange) {
    endpoint.keepAlive = true;
    const auto connection = connect();
    // The stream never closes, so an exchange that waited for the end of the body would run past
    // the 20 seconds.
    EXPECT_EQ(McpTest::finishedWithin(connection->handshake(), 20s), true);
    EXPECT_EQ(connection->tools(), (QList<MCPTool>{{"echo", "Echo"}}));
    EXPECT_EQ(McpTest::finishedWithin(connection->call("echo", {}), 20s),
              (MCPCallResult{true, "echo:s1"}));
}

// Keep-alives without the reply: each exchange ends at its whole limit, not at a pause.
TEST_F(MCPHTTPConnectionTest, EndlessStreamsEndAtTheWholeLimit) {
    MCPHTTPConnection::Options options;
    // A comment arrives every 50 ms, so a limit on silence would never be reached. Only a limit on
    // the whole exchange can end it, after about 20 comments here.
    options.handshakeTimeout = 1s;
    options.callTimeout = 1s;
    const QString cut = QStringLiteral("Le serveur MCP n'a pas termine sa reponse en 1 s.");

    // The stream opens an event but never gives it data, so there is no reply to find.
    endpoint.initializeAnswer = keptAlive("event: message\n");
    const auto refused = connect(options);
    EXPECT_EQ(McpTest::finishedWithin(refused->handshake(), 20s), false);
    EXPECT_EQ(refused->diagnostic(), cut);

    // The scripted answer would otherwise meet the next handshake too, and the call limit could
    // not be tested.
    endpoint.initializeAnswer.reset();
    const auto connection = connect(options);
    ASSERT_TRUE(QCoro::waitFor(connection->handshake()));
    endpoint.callAnswers.append(keptAlive("event: message\n"));
    EXPECT_EQ(McpTest::finishedWithin(connection->call("echo", {}), 20s),
              (MCPCallResult{false, cut}));
    // The server may be running the tool: not sent again.
    EXPECT_EQ(posted("tools/call").size(), 1);
}

// A body past the cap, with or without line ends, is cut and the server given up.
TEST_F(MCPHTTPConnectionTest, ABodyPastTheCapGivesTheServerUp) {
    MCPHTTPConnection::Options options;
    // 1 << 20 is 1,048,576 bytes, the "1 Mo" of the expected message.
    options.maxMessageBytes = 1 << 20;
    // The first piece never ends a line: 16 of 65,536 bytes fill the cap exactly and the next one
    // passes it. The second has 64 complete lines of 9 bytes, 576 in all, so it takes 1,821
    // pieces. It holds no blank line, so no event is ever completed.
    for (const QByteArray& piece :
         {QByteArray(65536, 'x'), QByteArray("data: {}\n").repeated(64)}) {
        // A new connection for each piece, because the one before has been given up by then.
        const auto connection = connect(options);
        ASSERT_TRUE(QCoro::waitFor(connection->handshake()));
        StandinResponse endless = StandinResponse::text(200, "", "text/event-stream");
        // The pause of 1 ms between pieces makes the small ones take about two seconds or more to
        // reach the cap, hence the wider 60-second limit below.
        endless.endless = StandinResponse::Piece{piece, 1};
        endpoint.callAnswers.append(endless);
        EXPECT_TRUE(connection->isAlive());
        EXPECT_EQ(
            McpTest::finishedWithin(connection->call("echo", {}), 60s),
            (MCPCallResult{false,
                           "Reponse du serveur MCP trop longue (plus de 1 Mo) : serveur ecarte."}));
        // Unlike a failed status or an unreadable reply, which only fail the call, passing the cap
        // ends the use of this connection.
        EXPECT_FALSE(connection->isAlive());
    }
}

// Creation alone decides here and needs no server: a refused address gives a null pointer. The
// file address is well formed, so it is turned down for its scheme and not for its syntax.
TEST(MCPHTTPConnection, OnlyWebAddressesMakeAConnection) {
    EXPECT_FALSE(MCPHTTPConnection::create("x", "pas une adresse", std::nullopt));
    EXPECT_FALSE(MCPHTTPConnection::create("x", "file:///etc/passwd", std::nullopt));
    EXPECT_FALSE(MCPHTTPConnection::create("x", "", std::nullopt));
    EXPECT_TRUE(MCPHTTPConnection::create("x", "https://exemple.fr/mcp/", std::nullopt));
}
