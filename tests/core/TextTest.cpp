#include "core/Text.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// "é" written as e + combining acute, and a family emoji joined by zero-width joiners: each one
// user-perceived character spread over several code units.
const QString eAcute = QStringLiteral("e\u0301");
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");

TEST(Text, CountsAndCutsByUserPerceivedCharacters) {
    const QString text = eAcute + family + QStringLiteral("ab");
    EXPECT_EQ(Text::characterCount(text), 4);
    EXPECT_EQ(Text::firstCharacters(text, 1), eAcute);
    EXPECT_EQ(Text::firstCharacters(text, 2), eAcute + family);
    EXPECT_EQ(Text::firstCharacters(text, 9), text);
    EXPECT_EQ(Text::firstCharacters(text, 0), QString());
    EXPECT_EQ(Text::lastCharacters(text, 3), family + QStringLiteral("ab"));
    EXPECT_EQ(Text::lastCharacters(text, 4), text);
    EXPECT_EQ(Text::lastCharacters(text, 9), text);
    EXPECT_EQ(Text::lastCharacters(text, 0), QString());
    EXPECT_EQ(Text::characters(text), (QStringList{eAcute, family, "a", "b"}));
}

TEST(Text, TrimsBlanksButNeverLineBreaks) {
    const QString nbsp = QStringLiteral("\u00A0");
    EXPECT_EQ(Text::trimmedSpaces(QStringLiteral(" \t\nx\n\t ")), QStringLiteral("\nx\n"));
    EXPECT_EQ(Text::trimmedSpaces(nbsp + "x" + nbsp), QStringLiteral("x"));
    // The narrow form keeps every blank but the ASCII space and the tab.
    EXPECT_EQ(Text::trimmedAsciiBlanks(" \t" + nbsp + "x \t"), nbsp + "x");
    EXPECT_EQ(Text::trimmedAsciiBlanks(QStringLiteral(" \n ")), QStringLiteral("\n"));
}

struct ReplaceCase {
    const char* name;
    const char* text;
    const char* expected;
};

class ReplacedAll : public testing::TestWithParam<ReplaceCase> {};

// Line ends and two entities: the order of the list decides when two searches start alike.
TEST_P(ReplacedAll, ReplacesInOnePassFromTheStart) {
    const QString got = Text::replacedAll(
        QString::fromUtf8(GetParam().text),
        {{u"\r\n", u"\n"}, {u"\r", u"\n"}, {u"&amp;", u"&"}, {u"&lt;", u"<"}, {u"", u"never"}});
    EXPECT_EQ(got, QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacedAll,
    testing::Values(ReplaceCase{"empty", "", ""}, ReplaceCase{"nothingToReplace", "abc é", "abc é"},
                    ReplaceCase{"crlfBeforeLoneCr", "a\r\nb\rc\r\r\n", "a\nb\nc\n\n"},
                    ReplaceCase{"replacedTextIsNotSearchedAgain", "&amp;lt;", "&lt;"},
                    ReplaceCase{"atBothEnds", "&lt;x&amp;", "<x&"},
                    ReplaceCase{"partialMatchAtTheEnd", "x&am", "x&am"}),
    [](const testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

} // namespace
