/*
 * Checks how one line of a streamed answer becomes an OllamaStreamResponse, and how a model list
 * is read from a reply body. The centre is a table of lines, each marked with whether the direct
 * reading takes it and whether the general parse reads it. One parameterized test runs
 * fromJsonLine, fromUsualLine and fromLine on each entry: the direct reading may decline a line,
 * but what it accepts has to equal the general result, and fromLine has to match the general
 * result either way. Smaller tests pin single fields, the repair of invalid UTF-8 and the refusal
 * of wrong types.
 */
#include "models/OllamaStreamResponse.h"

#include "models/OllamaTagsResponse.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

TEST(OllamaStreamResponseTest, ReadsLines) {
    const auto done = OllamaStreamResponse::fromLine(R"({"done":true})");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->done, true);
    EXPECT_FALSE(done->message || done->error || done->doneReason || done->evalCount ||
                 done->promptEvalCount || done->model);

    // An error does not hide the message beside it: both are kept from the same line, and the
    // unknown key extra is skipped even though its value is an array.
    const auto both = OllamaStreamResponse::fromLine(
        R"({"model":"m","error":"boom","message":{"role":"assistant","content":"x"},"extra":[1]})");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->error, "boom");
    EXPECT_EQ(both->message->content, "x");

    const auto end = OllamaStreamResponse::fromLine(
        R"({"done":true,"done_reason":"length","eval_count":512,"prompt_eval_count":9000})");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->doneReason, "length");
    EXPECT_EQ(end->evalCount, 512);
    EXPECT_EQ(end->promptEvalCount, 9000);
}

TEST(OllamaStreamResponseTest, InvalidUtf8KeepsTheRestOfTheText) {
    const struct {
        const char* name;
        // The bytes are written as hex escapes, which in C++ swallow the hex digits that follow
        // them; the space after \x82 keeps the b of the cut sequence a letter of its own.
        QByteArray line;
        // A cut sequence is replaced byte by byte: the lone \xe9 gives one U+FFFD, while \xe2\x82
        // without its third byte gives two, and the text after it survives. The complete
        // \xe2\x82\xac stays one character, U+20AC.
        QString content;
    } cases[] = {
        {"latin-1 byte", "{\"message\":{\"role\":\"assistant\",\"content\":\"caf\xe9 noir\"}}",
         QStringLiteral("caf\uFFFD noir")},
        {"cut sequence", "{\"message\":{\"role\":\"assistant\",\"content\":\"a\xe2\x82 b\"}}",
         QStringLiteral("a\uFFFD\uFFFD b")},
        {"valid", "{\"message\":{\"role\":\"assistant\",\"content\":\"\xe2\x82\xac\"}}",
         QStringLiteral("\u20AC")},
    };
    for (const auto& c : cases) {
        const auto response = OllamaStreamResponse::fromLine(c.line);
        ASSERT_TRUE(response && response->message) << c.name;
        EXPECT_EQ(response->message->content, c.content) << c.name;
    }
    // Repaired bytes still have to make a valid line.
    EXPECT_FALSE(OllamaStreamResponse::fromLine("{\"done\":\xff}"));
}

TEST(OllamaStreamResponseTest, RejectsUnreadableLines) {
    // Each line breaks one rule: a message needs content, done has to be a boolean, a count a
    // whole number and not text, an error a string, and the line a complete JSON object. The array
    // [] is valid JSON and is still refused.
    const char* cases[] = {
        R"({"message":{"role":"assistant"}})",
        R"({"done":"true"})",
        R"({"eval_count":1.5})",
        R"({"eval_count":"3"})",
        R"({"error":{"text":"x"}})",
        R"({"done":true)",
        "pas du json",
        "[]",
    };
    for (const char* line : cases)
        EXPECT_FALSE(OllamaStreamResponse::fromLine(line)) << line;
}

TEST(OllamaTagsResponseTest, NeedsANameOnEveryEntry) {
    const auto tags =
        OllamaTagsResponse::fromBody(R"({"models":[{"name":"a:1","size":3},{"name":"b"}]})");
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->models, (QList<OllamaModel>{{"a:1"}, {"b"}}));
    // One entry without a name fails the whole body; the valid entry a is not returned on its own.
    EXPECT_FALSE(OllamaTagsResponse::fromBody(R"({"models":[{"name":"a"},{"size":3}]})"));
    EXPECT_FALSE(OllamaTagsResponse::fromBody(R"({"error":"x"})"));
    EXPECT_FALSE(OllamaTagsResponse::fromBody("<html>"));
    EXPECT_EQ(OllamaModel::fromJson(OllamaModel{"x"}.toJson()), OllamaModel{"x"});
}

// Every line is read by the general JSON parse and by the direct reading of the usual shape;
// where the direct reading takes a line, both must agree exactly.
struct LineCase {
    // Doubles as the suffix of the test's name, so it has to be unique in the table and use just
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    QByteArray line;
    // True needs readable to be true as well, since the test compares a direct result with the
    // general one. False with readable true means that fromUsualLine returns nothing for a valid
    // line.
    bool direct;   // the usual shape: read without the general parse
    bool readable; // the general parse reads it
};

// Stops right after the content key, so whatever is appended becomes its value. It has to be
// defined above lineCases, whose entries use it while they are built at start-up in order of
// definition.
const QByteArray tokenHead =
    R"({"model":"gemma4:12b","created_at":"2026-01-01T00:00:00.000Z","message":{"role":"assistant","content":)";

// Takes the value as raw JSON with its own quotes, so that a case can hold escapes or broken text;
// the tail closes message first, then adds done to the outer object.
QByteArray token(const QByteArray& content) {
    return tokenHead + content + R"(},"done":false})";
}

const LineCase lineCases[] = {
    {"token", token(R"("Bonjour")"), true, true},
    {"empty_content", token(R"("")"), true, true},
    {"escapes", token(R"("a\"b\\c\/d\be\ff\ng\rh\ti")"), true, true},
    {"only_escapes", token(R"("\n\n")"), true, true},
    {"unicode_escapes", token(R"("caf\u00e9 \u20AC \u0000 \u001f")"), true, true},
    {"utf8_text", token("\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbf\""), true, true},
    {"thinking",
     R"({"model":"m","message":{"role":"assistant","content":"","thinking":"je pense\n"},"done":false})",
     true, true},
    {"thinking_null", R"({"message":{"role":"assistant","content":"x","thinking":null}})", true,
     true},
    {"tool_name", R"({"message":{"role":"tool","content":"ok","tool_name":"read"}})", true, true},
    {"calls_and_images_null",
     R"({"message":{"role":"assistant","content":"x","tool_calls":null,"images":null}})", true,
     true},
    {"done_line",
     R"({"model":"gemma4:12b","created_at":"2026-01-01T00:00:00Z","message":{"role":"assistant","content":""},"done":true,"done_reason":"stop","total_duration":4883583458,"load_duration":1334875,"prompt_eval_count":26,"prompt_eval_duration":342546000,"eval_count":282,"eval_duration":4535599000})",
     true, true},
    {"done_only", R"({"done":true})", true, true},
    {"error_line", R"({"error":"model \"x\" not found, try pulling it first"})", true, true},
    {"empty_object", "{}", true, true},
    {"nulls",
     R"({"model":null,"message":null,"done":null,"error":null,"done_reason":null,"eval_count":null,"prompt_eval_count":null})",
     true, true},
    {"odd_whitespace",
     " \t{ \"done\" :\r\n false ,\"message\" : {\"content\" :\"x\" , "
     "\"role\":\"assistant\"}\n}\r\n ",
     true, true},
    {"counts_zero_and_negative", R"({"done":true,"eval_count":0,"prompt_eval_count":-3})", true,
     true},
    {"unknown_simple_values",
     R"({"a":true,"b":false,"c":null,"d":-1.25,"e":0,"f":"s\n\u00e9","message":{"role":"assistant","content":"x","g":12}})",
     true, true},
    {"long_text_with_escapes",
     token('"' + QByteArray(100000, 'z') + "\\n\\\"" + QByteArray(70000, 'y') + '"'), true, true},
    // Texts of several megabytes are built in memory of their own.
    {"megabytes_plain", token('"' + QByteArray(5 << 20, 'p') + '"'), true, true},
    {"megabytes_with_escapes",
     token('"' + QByteArray(3 << 20, 'q') + "\\t\\u00e9" + QByteArray(3 << 20, 'r') + '"'), true,
     true},
    {"megabytes_of_multibyte_text",
     token('"' + QByteArray("\xc3\xa9\xe2\x82\xac").repeated(1 << 20) + '"'), true, true},
    // Left to the general parse.
    {"tool_calls",
     R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"read","arguments":{"path":"a.txt","n":[1,2]}}}]},"done":false})",
     false, true},
    {"tool_calls_empty", R"({"message":{"role":"assistant","content":"","tool_calls":[]}})", false,
     true},
    {"images", R"({"message":{"role":"user","content":"","images":["aGk="]}})", false, true},
    {"surrogate_pair_escape", token(R"("\ud83d\ude00")"), false, true},
    {"lone_surrogate_escape", token(R"("a\ud800b")"), false, true},
    {"byte_order_mark", token("\"\xef\xbb\xbfx\""), false, true},
    {"byte_order_mark_escape", token(R"("\ufeffx")"), false, true},
    {"raw_control_character", token("\"a\tb\""), false, true},
    {"unknown_escape", token(R"("\q")"), false, true},
    {"doubled_key", R"({"message":{"role":"assistant","content":"a","content":"b"}})", false, true},
    {"doubled_done", R"({"done":false,"done":true})", false, true},
    {"escaped_key", R"({"message":{"role":"assistant","con\u0074ent":"a"}})", false, true},
    {"nested_unknown", R"({"context":[1,2,3],"options":{"a":1},"done":true})", false, true},
    {"fraction_count", R"({"done":true,"eval_count":512.0})", false, true},
    {"exponent_count", R"({"done":true,"eval_count":1e3})", false, true},
    {"sixteen_digit_count", R"({"done":true,"eval_count":1234567890123456})", false, true},
    {"latin1_byte", "{\"message\":{\"role\":\"assistant\",\"content\":\"caf\xe9\"}}", false, true},
    // Unreadable lines.
    {"fraction_count_unreadable", R"({"done":true,"eval_count":1.5})", false, false},
    {"leading_zero", R"({"done":true,"eval_count":01})", false, false},
    {"huge_unknown_number", R"({"x":1e400,"done":true})", false, false},
    {"bad_unicode_escape", token(R"("\u12g4")"), false, false},
    {"cut_string", R"({"message":{"role":"assistant","content":"abc)", false, false},
    {"cut_object", R"({"done":true)", false, false},
    {"trailing_comma", R"({"done":true,})", false, false},
    {"garbage_after", R"({"done":true} x)", false, false},
    {"misspelt_literal", R"({"done":truex})", false, false},
    {"message_without_content", R"({"message":{"role":"assistant"}})", false, false},
    {"message_as_text", R"({"message":"x"})", false, false},
    {"done_as_text", R"({"done":"true"})", false, false},
    {"count_as_text", R"({"eval_count":"3"})", false, false},
    {"error_as_object", R"({"error":{"text":"x"}})", false, false},
    {"array", "[]", false, false},
    {"not_json", "pas du json", false, false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase. A failure then shows the case's name and not its content, which runs to megabytes in
// some entries.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class UsualLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(UsualLineTest, ReadsAsTheGeneralParse) {
    const LineCase& c = GetParam();
    const std::optional<OllamaStreamResponse> general = OllamaStreamResponse::fromJsonLine(c.line);
    const std::optional<OllamaStreamResponse> direct = OllamaStreamResponse::fromUsualLine(c.line);
    EXPECT_EQ(general.has_value(), c.readable);
    EXPECT_EQ(direct.has_value(), c.direct);
    if (direct) {
        ASSERT_TRUE(general);
        EXPECT_TRUE(*direct == *general);
    }
    // Two empty optionals compare equal, so this also covers unreadable lines: fromLine has to
    // return nothing where the general parse does. A plain truth check keeps GoogleTest from
    // printing both values.
    EXPECT_TRUE(OllamaStreamResponse::fromLine(c.line) == general);
}

INSTANTIATE_TEST_SUITE_P(Shapes, UsualLineTest, testing::ValuesIn(lineCases),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(OllamaStreamResponseTest, ARepeatedModelNameFollowsItsChanges) {
    // The order covers a change, a repeat, a return to an earlier name and an empty name. A name
    // held over from the line before would fail at the second step, where a gives way to b.
    for (const char* model : {"a", "b", "b", "a", ""}) {
        const QByteArray line = QByteArray(R"({"model":")") + model + R"(","done":false})";
        const auto response = OllamaStreamResponse::fromUsualLine(line);
        ASSERT_TRUE(response) << model;
        EXPECT_EQ(response->model, QString::fromUtf8(model));
    }
}

} // namespace
