#include "ui/main/transcript/CodeHighlighter.h"

#include <gtest/gtest.h>

namespace {

// The colour of the first occurrence of `piece` when the whole piece has one colour, else
// "mixed"; "plain" when uncoloured.
std::string colourOf(const StyledText& styled, const QString& piece, qsizetype from = 0) {
    const qsizetype at = styled.text.indexOf(piece, from);
    if (at < 0) return "absent";
    const StyledRun first = styled.styleAt(at);
    for (qsizetype i = at; i < at + piece.size(); ++i) {
        if (!styled.styleAt(i).sameStyle(first)) return "mixed";
    }
    if (!first.color) return "plain";
    if (*first.color == CodeHighlighter::keywordColor()) return "keyword";
    if (*first.color == CodeHighlighter::stringColor()) return "string";
    if (*first.color == CodeHighlighter::numberColor()) return "number";
    if (*first.color == CodeHighlighter::commentColor()) return "comment";
    return "other";
}

TEST(CodeHighlighter, ColoursTheFourKinds) {
    const QString code = "// note\nconst x = \"salut\"\nfunction go() { return 42 }";
    const StyledText styled = CodeHighlighter::attributed(code, "js");
    EXPECT_EQ(styled.text, code);
    EXPECT_EQ(colourOf(styled, "// note"), "comment");
    EXPECT_EQ(colourOf(styled, "const"), "keyword");
    EXPECT_EQ(colourOf(styled, "function"), "keyword");
    EXPECT_EQ(colourOf(styled, "return"), "keyword");
    EXPECT_EQ(colourOf(styled, "\"salut\""), "string");
    EXPECT_EQ(colourOf(styled, "42"), "number");
    EXPECT_EQ(colourOf(styled, " x = "), "plain");
    EXPECT_EQ(colourOf(styled, "go() { "), "plain");
    EXPECT_GE(styled.runs.size(), 6);
}

TEST(CodeHighlighter, Cases) {
    struct Case {
        const char* name;
        QString code;
        QString language;
        QString piece;
        std::string colour;
    };
    const Case cases[] = {
        {"HashCommentInPython", "x = 1 # note", "Python", "# note", "comment"},
        {"HashIsNoCommentInC", "#include <a.h>", "c", "#include <a.h>", "plain"},
        {"HashCommentWithoutLanguage", "#include <a.h>", "", "#include <a.h>", "comment"},
        {"HtmlCommentInMarkdown", "<!-- a\nb -->", "md", "<!-- a\nb -->", "comment"},
        {"HashIsNoCommentInMarkdown", "# Title", "md", "# Title", "plain"},
        {"HtmlCommentNotInJs", "<!-- a -->", "js", "<!-- a -->", "plain"},
        {"BlockCommentAcrossLines", "a /* x\ny */ b", "js", "/* x\ny */", "comment"},
        {"UnclosedBlockCommentIsText", "a /* x", "js", "/* x", "plain"},
        {"BacktickStringAcrossLines", "`a\nb`", "js", "`a\nb`", "string"},
        {"DoubleQuotesStopAtLineEnd", "\"a\nb\"", "js", "\"a", "plain"},
        {"EscapedQuoteStaysInside", R"(s = "a\"b" + 1)", "js", R"("a\"b")", "string"},
        {"QuoteInsideComment", "// don't 'x'", "js", "'t '", "string"},
        {"KeywordsAreWholeWords", "format", "js", "format", "plain"},
        {"KeywordsAreCaseSensitive", "none TRUE None", "py", "none TRUE", "plain"},
        {"CapitalNoneIsKeyword", "none TRUE None", "py", "None", "keyword"},
        {"DecimalIsOneNumber", "x = 3.14", "js", "3.14", "number"},
        {"NoNumberInsideAWord", "x1 = 0", "js", "x1", "plain"},
        {"ExponentIsNoNumber", "1e5", "js", "1e5", "plain"},
        {"HexIsNoNumber", "0x1F", "js", "0x1F", "plain"},
        {"OnlyTheDigitsOfANegative", "-5", "js", "5", "number"},
        {"MinusStaysPlain", "-5", "js", "-", "plain"},
        {"NumbersInCommentsStayComment", "// 42 return", "js", "42", "comment"},
        {"LongestKeyword", "a instanceof b", "js", "instanceof", "keyword"},
        // A carriage return and its line feed are one character: a line comment ending
        // between them is left alone.
        {"CommentEndingInsideACrLf", "// a\r\nb", "js", "// a", "plain"},
        {"CommentBeforeALoneLineFeed", "// a\nb", "js", "// a", "comment"},
        {"NumberWithACombiningMark", "x = 1\u0301", "js", "1", "plain"},
        {"NumberBeforeAnAccentedLetter", "x = 1 \u00e9", "js", "1", "number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colourOf(CodeHighlighter::attributed(c.code, c.language), c.piece), c.colour)
            << c.name;
}

TEST(CodeHighlighter, StringHoldingSlashesRecoloursOnlyTheString) {
    const QString code = "s = \"http://x\" + 12 if";
    const StyledText styled = CodeHighlighter::attributed(code, "js");
    EXPECT_EQ(colourOf(styled, "\"http://x\""), "string");
    // After the closing quote the comment colour stays, and no number or keyword shows.
    EXPECT_EQ(colourOf(styled, " + 12 if"), "comment");
    EXPECT_EQ(colourOf(styled, "s = "), "plain");
}

TEST(CodeHighlighter, ColoursUpTo19999Characters) {
    const QString fits = "1 " + QString(19997, u'a');
    EXPECT_EQ(colourOf(CodeHighlighter::attributed(fits, "js"), "1"), "number");
    const QString tooLong = fits + u'a';
    const StyledText plain = CodeHighlighter::attributed(tooLong, "js");
    EXPECT_EQ(plain.text, tooLong);
    EXPECT_TRUE(plain.runs.isEmpty());
    // Counted in user-perceived characters: 19,999 accented letters of two code units each.
    const QString accented = "1 " + QString("e\u0301").repeated(19997);
    EXPECT_EQ(colourOf(CodeHighlighter::attributed(accented, "js"), "1"), "number");
}

} // namespace
