/*
 * Checks how chat messages and tool calls are turned into JSON and back. fromJson and toJson form
 * a pair that must return an equal message, with optional fields kept apart from empty ones.
 * asDict builds the narrower form sent in a request, and asJson writes that form directly as text,
 * so the tests compare its bytes with those of QJsonDocument. The tests work on plain values and
 * need no server.
 */
#include "models/OllamaMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Invalid JSON gives an empty object and no error, so a typo in a literal looks like a message
// without keys. Keep the literals valid, above all where a rejection is expected.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// The inner braces fill the nested function part of the call. std::nullopt stands for a call
// without arguments, which is not equal to one with an empty object.
OllamaToolCall call(const QString& name, std::optional<JSONValue> arguments) {
    return OllamaToolCall{{name, std::move(arguments)}};
}

TEST(OllamaMessageTest, DecodesRequiredAndOptionalKeys) {
    const auto full = OllamaMessage::fromJson(parse(R"({
        "role": "assistant", "content": "ok", "images": ["aGk="], "thinking": "hmm",
        "tool_calls": [{"function": {"name": "lire", "arguments": {"chemin": "a.txt", "n": 3}},
                        "id": "ignored"}],
        "tool_name": "shell"})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->role(), "assistant");
    EXPECT_EQ(full->content, "ok");
    EXPECT_EQ(full->images, QStringList{"aGk="});
    EXPECT_EQ(full->thinking, "hmm");
    ASSERT_TRUE(full->toolCalls);
    // value(0) gives a default call if the list is empty, so a decoding error ends in a failed
    // comparison and not in an access out of range. The unknown key "id" has no effect on the
    // result.
    EXPECT_EQ(full->toolCalls->value(0),
              call("lire", JSONValue(JSONValue::Object{{"chemin", "a.txt"}, {"n", 3}})));
    EXPECT_EQ(full->toolName, "shell");

    const auto nulls = OllamaMessage::fromJson(parse(
        R"({"role":"user","content":"","images":null,"thinking":null,"tool_calls":null,"tool_name":null})"));
    ASSERT_TRUE(nulls);
    // A null counts as an absent key, so the result equals a message built from role and content
    // alone.
    EXPECT_EQ(*nulls, OllamaMessage("user", ""));
}

TEST(OllamaMessageTest, RejectsMissingOrMistypedKeys) {
    // One bad field rejects the whole message, even an optional one. Null would be accepted for
    // these optional keys, but a value of the wrong type is not, be it false, a plain string in
    // place of a list or a number inside the list.
    const char* cases[] = {
        R"({"role":"assistant"})",
        R"({"content":"x"})",
        R"({"role":1,"content":"x"})",
        R"({"role":"user","content":"x","images":"aGk="})",
        R"({"role":"user","content":"x","images":[1]})",
        R"({"role":"user","content":"x","tool_calls":[{"function":{}}]})",
        R"({"role":"user","content":"x","tool_name":false})",
    };
    for (const char* json : cases)
        EXPECT_FALSE(OllamaMessage::fromJson(parse(json))) << json;
}

TEST(OllamaMessageTest, EncodesPresentFieldsAndDecodesBack) {
    OllamaMessage message("assistant", "voici");
    message.thinking = "raisonnement";
    // One call has no arguments and the other has an empty object, so the round trip below also
    // checks that this difference survives.
    message.toolCalls = QList{call("lire", std::nullopt), call("ecrire", JSONValue::Object{})};
    message.images = QStringList{};

    const QJsonObject json = message.toJson();
    EXPECT_EQ(json.value("thinking").toString(), "raisonnement");
    EXPECT_EQ(json.value("images").toArray(), QJsonArray());
    EXPECT_FALSE(json.contains("tool_name"));
    // fromJson returns an optional; an empty one never equals the message, so a failed decoding is
    // caught here too.
    EXPECT_EQ(OllamaMessage::fromJson(json), message);
    EXPECT_EQ(OllamaMessage("user", "x").toJson(), parse(R"({"role":"user","content":"x"})"));
}

TEST(OllamaToolCallTest, AbsentArgumentsDifferFromEmptyObject) {
    const auto absent = OllamaToolCall::fromJson(parse(R"({"function":{"name":"f"}})"));
    const auto null =
        OllamaToolCall::fromJson(parse(R"({"function":{"name":"f","arguments":null}})"));
    const auto empty =
        OllamaToolCall::fromJson(parse(R"({"function":{"name":"f","arguments":{}}})"));
    // The values are dereferenced below, which requires all three to be present.
    ASSERT_TRUE(absent && null && empty);
    EXPECT_EQ(*absent, *null);
    EXPECT_NE(*absent, *empty);
    // The hash takes in the presence of the arguments as well, as equality does.
    EXPECT_NE(qHash(*absent), qHash(*empty));
    // The name has to be inside "function"; at the top level it is not found.
    EXPECT_FALSE(OllamaToolCall::fromJson(parse(R"({"name":"f"})")));
}

struct AsDictCase {
    const char* name;
    // A function, so that the message is built when the test runs and each case sets only the
    // fields it is about.
    std::function<OllamaMessage()> make;
    const char* expected;
};

void PrintTo(const AsDictCase& c, std::ostream* os) {
    *os << c.name;
}

class AsDictTest : public ::testing::TestWithParam<AsDictCase> {};

TEST_P(AsDictTest, BuildsTheRequestForm) {
    const OllamaMessage message = GetParam().make();
    // The expected text is parsed and printed again, so spaces, line breaks and the order of keys
    // in the literals do not matter.
    EXPECT_EQ(QJsonDocument(message.asDict()).toJson(QJsonDocument::Compact),
              QJsonDocument(parse(GetParam().expected)).toJson(QJsonDocument::Compact));
    // The text written directly is the document's, byte for byte.
    EXPECT_EQ(message.asJson(), QJsonDocument(message.asDict()).toJson(QJsonDocument::Compact));
}

// Empty lists are left out of the request, but an empty tool name is kept. A call without
// arguments is sent with an empty object, so here the difference between the two disappears.
// Numbers without a fraction lose it, as 3.0 becomes 3, while 2.5 and null pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsDictTest,
    ::testing::Values(AsDictCase{"EmptyImagesLeftOut",
                                 [] {
                                     OllamaMessage m("user", "x");
                                     m.images = QStringList{};
                                     m.toolCalls = QList<OllamaToolCall>{};
                                     return m;
                                 },
                                 R"({"role":"user","content":"x"})"},
                      AsDictCase{"ImagesKept",
                                 [] {
                                     OllamaMessage m("user", "vois");
                                     m.images = QStringList{"aGk=", "Ynll"};
                                     return m;
                                 },
                                 R"({"role":"user","content":"vois","images":["aGk=","Ynll"]})"},
                      AsDictCase{"EmptyToolNameKept",
                                 [] {
                                     OllamaMessage m("tool", "resultat");
                                     m.toolName = "";
                                     return m;
                                 },
                                 R"({"role":"tool","content":"resultat","tool_name":""})"},
                      AsDictCase{"ThinkingNeverSent",
                                 [] {
                                     OllamaMessage m("assistant", "fin");
                                     // Set on purpose: the expected text has no trace of it,
                                     // although toJson does write this field.
                                     m.thinking = "secret";
                                     return m;
                                 },
                                 R"({"role":"assistant","content":"fin"})"},
                      AsDictCase{"ToolCallsWithPlainArguments",
                                 [] {
                                     OllamaMessage m("assistant", "");
                                     m.toolCalls =
                                         QList{call("sans", std::nullopt),
                                               call("avec", JSONValue::Object{{"n", 3.0},
                                                                              {"x", 2.5},
                                                                              {"z", JSONValue()}})};
                                     return m;
                                 },
                                 R"({"role":"assistant","content":"","tool_calls":[
                       {"function":{"name":"sans","arguments":{}}},
                       {"function":{"name":"avec","arguments":{"n":3,"x":2.5,"z":null}}}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Contents whose JSON form has escapes or several bytes per character: the text written
// directly is still the document's, byte for byte.
TEST(AsJsonTest, WritesEveryContentAsTheDocumentDoes) {
    // All 128 units from 0 to 0x7F, with the control characters, the quote and the backslash that
    // JSON has to escape.
    QString ascii;
    for (char16_t unit = 0; unit < 0x80; ++unit)
        ascii += QChar(unit);
    const QList<std::pair<const char*, QString>> contents{
        {"empty", QString()},
        {"every ASCII unit", ascii},
        {"two and three bytes",
         QStringLiteral("é « » — → \u07ff \u0800 \u2028 \ufdd0 \ufffe \uffff")},
        {"a pair", QStringLiteral("a \U0001F600 b")},
        {"a high half at the end", QStringLiteral("x") + QChar(0xD83D)},
        {"a low half alone", QChar(0xDE00) + QStringLiteral("y")},
        {"a high half before a pair", QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00)},
        {"a long prompt", QStringLiteral("Tu es Korvu « ok » — \"cite\" \\ \t\n").repeated(2000)}};
    for (const auto& [name, content] : contents) {
        OllamaMessage message("system", content);
        // A second field outside ASCII, so that the escaping is not checked on the content alone.
        message.toolName = QStringLiteral("outil « x »");
        EXPECT_EQ(message.asJson(), QJsonDocument(message.asDict()).toJson(QJsonDocument::Compact))
            << name;
    }
}

TEST(AsDictTest, IntegralArgumentsAreWrittenAsIntegers) {
    OllamaMessage message("assistant", "");
    message.toolCalls = QList{call("f", JSONValue::Object{{"n", 3.0}})};
    const QByteArray text = QJsonDocument(message.asDict()).toJson(QJsonDocument::Compact);
    // Searches the text itself, with the closing brace included, so that "3.0" would not match.
    EXPECT_TRUE(text.contains(R"("n":3})")) << text.constData();
}

} // namespace
