/*
 * Pins the sentences that describe how a model's answer ended badly, and the texts of OllamaError.
 * Each table entry pairs a StreamStats value with the sentence explanation() must return, or with
 * nullopt where the end was normal. The errors are checked through description(), and once through
 * what().
 */
#include "models/StreamStats.h"

#include "models/OllamaError.h"

#include <gtest/gtest.h>

namespace {

struct ExplanationCase {
    const char* name;
    StreamStats stats;
    std::optional<QString> expected;
};

void PrintTo(const ExplanationCase& c, std::ostream* os) {
    *os << c.name;
}

class ExplanationTest : public ::testing::TestWithParam<ExplanationCase> {};

TEST_P(ExplanationTest, WordsABadEnd) {
    EXPECT_EQ(GetParam().stats.explanation(), GetParam().expected);
}

// The initializers give the reason, then the generated tokens, then the context tokens. The
// reasons length and load decide the sentence whatever the count: load with 7 tokens still reports
// a failed load. With stop, the count decides, and 0 tokens is the bad end. Length with a capital
// is not recognized and gets that same sentence, and an absent reason is worded as inconnue.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExplanationTest,
    ::testing::Values(
        ExplanationCase{"StopWithTokens", {QString("stop"), 12, 400}, std::nullopt},
        ExplanationCase{"StopWithoutTokens",
                        {QString("stop"), 0, 3000},
                        "Le modele a termine sans generer un seul token (raison : stop, 3000 "
                        "tokens de contexte)."},
        ExplanationCase{"NoReason",
                        {std::nullopt, 0, 0},
                        "Le modele a termine sans generer un seul token (raison : inconnue, 0 "
                        "tokens de contexte)."},
        ExplanationCase{"Length",
                        {QString("length"), 512, 9000},
                        "Le modele a atteint sa limite de tokens (512 generes)."},
        ExplanationCase{"LengthWithoutTokens",
                        {QString("length"), 0, 10},
                        "Le modele a atteint sa limite de tokens (0 generes)."},
        ExplanationCase{"Load", {QString("load"), 7, 0}, "Le modele local n'a pas pu etre charge."},
        ExplanationCase{"ReasonIsCaseSensitive",
                        {QString("Length"), 0, 5},
                        "Le modele a termine sans generer un seul token (raison : Length, 5 "
                        "tokens de contexte)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OllamaErrorTest, Descriptions) {
    EXPECT_EQ(OllamaError::offline("127.0.0.1:11434").description(),
              "Le moteur local ne repond pas sur cet ordinateur (127.0.0.1:11434).");
    EXPECT_EQ(OllamaError::offline("[::1]:8080").description(),
              "Le moteur local ne repond pas sur cet ordinateur ([::1]:8080).");
    // Without an address the brackets go too, not just the text inside them.
    EXPECT_EQ(OllamaError::offline({}).description(),
              "Le moteur local ne repond pas sur cet ordinateur.");
    EXPECT_EQ(OllamaError::server("Texte exact").description(), "Texte exact");
    EXPECT_STREQ(OllamaError::server("é").what(), "é");
}

} // namespace
