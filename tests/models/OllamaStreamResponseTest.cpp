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
        QByteArray line;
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
    EXPECT_FALSE(OllamaTagsResponse::fromBody(R"({"models":[{"name":"a"},{"size":3}]})"));
    EXPECT_FALSE(OllamaTagsResponse::fromBody(R"({"error":"x"})"));
    EXPECT_FALSE(OllamaTagsResponse::fromBody("<html>"));
    EXPECT_EQ(OllamaModel::fromJson(OllamaModel{"x"}.toJson()), OllamaModel{"x"});
}

} // namespace
