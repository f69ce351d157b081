/*
 * Checks the JSON-RPC messages exchanged with an MCP server: how requests are built, how tool
 * lists and call replies are read, and how an HTTP body is reduced to the reply of one request.
 * The readers are checked with tables: a case struct holds raw text and the expected value, a
 * parameterised fixture carries it, one TEST_P compares, and the suite lists the cases. The work
 * is done on values in memory, with no server started. For tool lists and bodies, nullopt means
 * the reading failed, which is distinct from an empty result.
 */
#include "backends/mcp/MCPMessages.h"

#include "backends/mcp/MCPHTTPConnection.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Text that is not a JSON object gives an empty object with no error, so a typing mistake in a
// case changes what is tested instead of stopping the test.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

struct ToolListCase {
    const char* name;
    const char* reply;
    // nullopt expects the whole reading to fail; an empty list expects a success that found no
    // tool.
    std::optional<QList<MCPTool>> tools;
};

// GoogleTest finds this overload through the type's own namespace, so it must stay beside
// ToolListCase. Failures then show the case's name instead of the bytes of the struct.
void PrintTo(const ToolListCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolListReading : public testing::TestWithParam<ToolListCase> {};

struct CallCase {
    const char* name;
    const char* reply;
    MCPCallResult result;
};

void PrintTo(const CallCase& c, std::ostream* os) {
    *os << c.name;
}

class CallReading : public testing::TestWithParam<CallCase> {};

struct DecodeCase {
    const char* name;
    QByteArray body;
    QString contentType;
    // The identifier of the request whose reply is sought, which may differ from the one written
    // in the body.
    qint64 id;
    // JSON text of the expected reply, or nullopt when the body must yield none.
    std::optional<const char*> reply;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class BodyDecoding : public testing::TestWithParam<DecodeCase> {};

} // namespace

TEST(MCPMessages, RequestsCarryVersionIdentifierMethodAndParams) {
    // The exact text can be compared because QJsonObject keeps its keys sorted: "id" comes out
    // before "jsonrpc" whatever the order of insertion. Params that are not given still appear, as
    // {}.
    EXPECT_EQ(MCPMessages::compact(MCPMessages::request(3, "tools/list")),
              QByteArray(R"({"id":3,"jsonrpc":"2.0","method":"tools/list","params":{}})"));
    const QJsonObject initialize =
        MCPMessages::request(1, "initialize", MCPMessages::initializeParams());
    // Compared as objects, so the order of the keys in the expected text has no effect.
    EXPECT_EQ(
        initialize.value("params").toObject(),
        object(
            R"({"protocolVersion":"2024-11-05","clientInfo":{"name":"Korvu","version":"2.0"},"capabilities":{}})"));
    const QJsonObject notification = MCPMessages::initializedNotification();
    // In JSON-RPC the missing id is what makes a message a notification, one that expects no
    // reply.
    EXPECT_FALSE(notification.contains("id"));
    EXPECT_EQ(notification.value("method").toString(), "notifications/initialized");
    EXPECT_EQ(notification.value("params").toObject(), QJsonObject());
}

TEST(MCPMessages, CallParamsPassTheArgumentsUnchanged) {
    // Nesting, a null and a non-ASCII letter are the values a careless conversion would drop or
    // alter.
    const QJsonObject arguments = object(R"({"a":[1,{"b":null}],"c":"é"})");
    EXPECT_EQ(MCPMessages::callParams("outil", arguments),
              (QJsonObject{{"name", "outil"}, {"arguments", arguments}}));
}

TEST(MCPMessages, OnlyWholeNumbersAreIdentifiers) {
    // JSON has a single number type, so 3 and 3.0 are the same identifier, while 3.5 is none.
    EXPECT_EQ(MCPMessages::integerId(QJsonValue(3)), 3);
    EXPECT_EQ(MCPMessages::integerId(QJsonValue(3.0)), 3);
    EXPECT_EQ(MCPMessages::integerId(QJsonValue(3.5)), std::nullopt);
    // Text is not converted to a number; the StringIdentifierIsNoMatch body below expects the same
    // strictness.
    EXPECT_EQ(MCPMessages::integerId(QJsonValue("3")), std::nullopt);
    EXPECT_EQ(MCPMessages::integerId(QJsonValue()), std::nullopt);
}

TEST_P(ToolListReading, KeepsNamedToolsOrFails) {
    EXPECT_EQ(MCPMessages::readToolList(object(GetParam().reply)), GetParam().tools);
}

// An object without a name is dropped and the rest kept: OddEntries goes from three entries to
// two. An entry that is not an object, such as "b", fails the whole list instead. A missing
// description, or one that is not text, becomes empty.
INSTANTIATE_TEST_SUITE_P(
    MCPMessages, ToolListReading,
    testing::Values(
        ToolListCase{
            "OddEntries",
            R"({"result":{"tools":[{"name":"a"},{"description":"x"},{"name":"b","description":"B"}]}})",
            QList<MCPTool>{{"a", ""}, {"b", "B"}}},
        ToolListCase{"DescriptionNotText", R"({"result":{"tools":[{"name":"a","description":4}]}})",
                     QList<MCPTool>{{"a", ""}}},
        ToolListCase{"EmptyListSucceeds", R"({"result":{"tools":[]}})", QList<MCPTool>{}},
        ToolListCase{"EntryNotAnObject", R"({"result":{"tools":[{"name":"a"},"b"]}})",
                     std::nullopt},
        ToolListCase{"ToolsNotAnArray", R"({"result":{"tools":{}}})", std::nullopt},
        ToolListCase{"ResultNotAnObject", R"({"result":[]})", std::nullopt},
        ToolListCase{"ErrorOnly", R"({"error":{"message":"x"}})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CallReading, GivesTheToolsTextOrTheFailure) {
    EXPECT_EQ(MCPMessages::readCallReply(object(GetParam().reply)), GetParam().result);
}

// The failure flag counts only as a JSON boolean, so "true" in quotes leaves the call successful.
// Texts are joined with a line break, and an item needs no "type" to be read as text. One item
// that is not an object discards the content as a whole: [{"text":"x"},3] gives the empty-reply
// text, not "x". An error object without a message is shown as compact JSON, and an error that is
// not an object gives way to the result.
INSTANTIATE_TEST_SUITE_P(
    MCPMessages, CallReading,
    testing::Values(
        CallCase{"OneText", R"({"result":{"content":[{"type":"text","text":"x"}]}})", {true, "x"}},
        CallCase{
            "TwoTexts",
            R"({"result":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}})",
            {true, "a\nb"}},
        CallCase{"ImageOnly",
                 R"({"result":{"content":[{"type":"image","data":"AA"}]}})",
                 {true, "(reponse vide)"}},
        CallCase{"FlaggedError",
                 R"({"result":{"isError":true,"content":[{"type":"text","text":"x"}]}})",
                 {false, "x"}},
        CallCase{"ErrorFlagNotBoolean",
                 R"({"result":{"isError":"true","content":[{"text":"x"}]}})",
                 {true, "x"}},
        CallCase{"ContentWithANonObject",
                 R"({"result":{"content":[{"text":"x"},3]}})",
                 {true, "(reponse vide)"}},
        CallCase{"ServerError",
                 R"({"error":{"code":1,"message":"x"}})",
                 {false, "Erreur du serveur : x"}},
        CallCase{"ServerErrorWithoutMessage",
                 R"({"error":{"code":7}})",
                 {false, R"(Erreur du serveur : {"code":7})"}},
        CallCase{"ErrorNotAnObjectIsIgnored",
                 R"({"error":"x","result":{"content":[{"text":"y"}]}})",
                 {true, "y"}},
        CallCase{"NoResult", R"({"jsonrpc":"2.0","id":3})", {false, "Reponse MCP sans resultat."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MCPMessages, NoReplyTextNamesTheServer) {
    EXPECT_EQ(MCPMessages::noReplyText("calc"), "Le serveur MCP « calc » ne repond pas.");
}

TEST_P(BodyDecoding, FindsTheReplyOfTheRequest) {
    const DecodeCase& c = GetParam();
    const auto reply = MCPHTTPConnection::decodeReply(c.body, c.contentType, c.id);
    // Nothing is left to compare once the absence of a reply has been checked.
    if (!c.reply) {
        EXPECT_EQ(reply, std::nullopt);
        return;
    }
    // The fatal form ends the test here, since the next line dereferences the optional.
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, object(*c.reply));
}

// In an event stream the identifier must match and the last match wins. Data lines of one event
// may form a single document, as with {"id":7, then "result": then {"x":1}}, and a data line that
// is complete counts alone, as in LaterMatchWins, where no blank line separates the two. The "id:
// 4" line is a field of the stream, not the identifier of a message. A plain JSON body is taken
// whatever its identifier: 3 is accepted when 5 was asked. With no content type, both forms are
// recognised from the body.
INSTANTIATE_TEST_SUITE_P(
    MCPMessages, BodyDecoding,
    testing::Values(
        DecodeCase{
            "EventStream",
            "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{\"ok\":true}}\n\n",
            "text/event-stream", 7, R"({"jsonrpc":"2.0","id":7,"result":{"ok":true}})"},
        DecodeCase{"EventStreamWithCharset", "data:\t{\"id\":7,\"result\":{}} \t\n",
                   "text/event-stream; charset=utf-8", 7, R"({"id":7,"result":{}})"},
        DecodeCase{"LaterMatchWins",
                   "data: {\"id\":7,\"result\":{\"x\":1}}\ndata: {\"id\":7,\"result\":{\"x\":2}}\n",
                   "text/event-stream", 7, R"({"id":7,"result":{"x":2}})"},
        DecodeCase{"OneEventOnSeveralDataLines",
                   "event: message\r\ndata: {\"id\":7,\r\ndata:  \"result\":\r\ndata: "
                   "{\"x\":1}}\r\n\r\ndata: {\"id\":8,\"result\":{}}\r\n\r\n",
                   "text/event-stream", 7, R"({"id":7,"result":{"x":1}})"},
        DecodeCase{"EventsSplitByBlankLines",
                   "data: {\"id\":7,\ndata: \"result\":{\"x\":1}}\n\ndata: {\"id\":7,\ndata: "
                   "\"result\":{\"x\":2}}\n\n",
                   "text/event-stream", 7, R"({"id":7,"result":{"x":2}})"},
        DecodeCase{"OtherIdentifierOnly", "data: {\"id\":8,\"result\":{}}\n", "text/event-stream",
                   7, std::nullopt},
        DecodeCase{"NotificationsSkipped",
                   "data: {\"method\":\"notifications/progress\"}\nid: 4\n: note\ndata: "
                   "{\"id\":7,\"result\":{}}\n",
                   "text/event-stream", 7, R"({"id":7,"result":{}})"},
        DecodeCase{"StringIdentifierIsNoMatch", "data: {\"id\":\"7\",\"result\":{}}\n",
                   "text/event-stream", 7, std::nullopt},
        DecodeCase{"Json", R"({"jsonrpc":"2.0","id":3,"result":{}})", "application/json", 3,
                   R"({"jsonrpc":"2.0","id":3,"result":{}})"},
        DecodeCase{"JsonIgnoresTheIdentifier", R"({"jsonrpc":"2.0","id":3,"result":{}})",
                   "application/json", 5, R"({"jsonrpc":"2.0","id":3,"result":{}})"},
        // A declared JSON body is read as JSON even when a string in it holds "data:".
        DecodeCase{
            "JsonHoldingData",
            R"({"id":3,"result":{"content":[{"type":"text","text":"metadata: x data: y"}]}})",
            "application/json", 3,
            R"({"id":3,"result":{"content":[{"type":"text","text":"metadata: x data: y"}]}})"},
        DecodeCase{"UndeclaredEventStream", "data: {\"id\":2,\"result\":{}}\n", "", 2,
                   R"({"id":2,"result":{}})"},
        DecodeCase{"UndeclaredJson", R"({"id":2,"result":{}})", "", 2, R"({"id":2,"result":{}})"},
        DecodeCase{"JsonArray", "[1]", "application/json", 1, std::nullopt},
        DecodeCase{"EmptyBody", "", "application/json", 1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });
