#include "models/OllamaMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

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
    EXPECT_EQ(full->toolCalls->value(0),
              call("lire", JSONValue(JSONValue::Object{{"chemin", "a.txt"}, {"n", 3}})));
    EXPECT_EQ(full->toolName, "shell");

    const auto nulls = OllamaMessage::fromJson(parse(
        R"({"role":"user","content":"","images":null,"thinking":null,"tool_calls":null,"tool_name":null})"));
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, OllamaMessage("user", ""));
}

TEST(OllamaMessageTest, RejectsMissingOrMistypedKeys) {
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
    message.toolCalls = QList{call("lire", std::nullopt), call("ecrire", JSONValue::Object{})};
    message.images = QStringList{};

    const QJsonObject json = message.toJson();
    EXPECT_EQ(json.value("thinking").toString(), "raisonnement");
    EXPECT_EQ(json.value("images").toArray(), QJsonArray());
    EXPECT_FALSE(json.contains("tool_name"));
    EXPECT_EQ(OllamaMessage::fromJson(json), message);
    EXPECT_EQ(OllamaMessage("user", "x").toJson(), parse(R"({"role":"user","content":"x"})"));
}

TEST(OllamaToolCallTest, AbsentArgumentsDifferFromEmptyObject) {
    const auto absent = OllamaToolCall::fromJson(parse(R"({"function":{"name":"f"}})"));
    const auto null =
        OllamaToolCall::fromJson(parse(R"({"function":{"name":"f","arguments":null}})"));
    const auto empty =
        OllamaToolCall::fromJson(parse(R"({"function":{"name":"f","arguments":{}}})"));
    ASSERT_TRUE(absent && null && empty);
    EXPECT_EQ(*absent, *null);
    EXPECT_NE(*absent, *empty);
    EXPECT_NE(qHash(*absent), qHash(*empty));
    EXPECT_FALSE(OllamaToolCall::fromJson(parse(R"({"name":"f"})")));
}

struct AsDictCase {
    const char* name;
    std::function<OllamaMessage()> make;
    const char* expected;
};

void PrintTo(const AsDictCase& c, std::ostream* os) {
    *os << c.name;
}

class AsDictTest : public ::testing::TestWithParam<AsDictCase> {};

TEST_P(AsDictTest, BuildsTheRequestForm) {
    EXPECT_EQ(QJsonDocument(GetParam().make().asDict()).toJson(QJsonDocument::Compact),
              QJsonDocument(parse(GetParam().expected)).toJson(QJsonDocument::Compact));
}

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

TEST(AsDictTest, IntegralArgumentsAreWrittenAsIntegers) {
    OllamaMessage message("assistant", "");
    message.toolCalls = QList{call("f", JSONValue::Object{{"n", 3.0}})};
    const QByteArray text = QJsonDocument(message.asDict()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(text.contains(R"("n":3})")) << text.constData();
}

} // namespace
