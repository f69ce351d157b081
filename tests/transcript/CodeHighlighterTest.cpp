#include "ui/main/transcript/CodeHighlighter.h"

#include <gtest/gtest.h>
#include <random>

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

// A streamed code block is coloured again only from its settled point at each piece: the
// colours must be those of the whole code coloured at once, whatever the cut, above all for
// comments and strings opened on one piece and closed on a later one.
TEST(CodeHighlighter, GrowingCodeIsColouredAsTheWholeCode) {
    struct Case {
        const char* name;
        QString code;
        QString language;
    };
    const Case cases[] = {
        {"BlockCommentClosedLinesLater", "a = 1\nb /* x\nif 2\n\"q\nz */ c = 3\nreturn 4\n", "js"},
        {"BlockCommentNeverClosed", "a = 1\nb /* x\nif 2\n// c\nreturn 4\n", "js"},
        {"TwoBlockComments", "a\n/* 1\n*/ if\n/* 2\n3 */ 4\nx\n", "js"},
        {"BacktickStringAcrossLines", "a = 1\ns = `x\nif 2 // no\n` + 3\nreturn\n", "js"},
        {"BacktickNeverClosed", "a = 1\ns = `x\nif 2 /* y */\n'q' 3\n", "js"},
        {"BacktickEscapedLineFeed", "a = 1\ns = `x\\\nif 2\n` 3\nb `c` 4\n", "js"},
        {"QuoteStoppedByLineFeed", "a = \"b\nif 2\n\" 3\nc = 'd\\\n4'\n", "js"},
        {"CommentInsideString", "s = \"/*\"\nif 1\n\"*/\" 2\n", "js"},
        {"StringInsideComment", "/* `\nif 1 */\nx 2 `\nreturn\n", "js"},
        {"HtmlCommentAcrossLines", "# T\n<!-- a\nb\n--> 1\ntrue\n", "md"},
        {"HashCommentsInPython", "x = 1 # a\n'''b\nc''' if\nreturn 2\n", "py"},
        {"CrLfLines", "a = 1 // b\r\nif 2\r\n/* c\r\n*/ 3\r\n", "js"},
        {"CombiningMarks", "x = 1\u0301\n/* e\u0301\n*/ 2\ny = 3 \u00e9\n", "js"},
    };
    for (const Case& c : cases) {
        // One character a piece: every cut there can be.
        StyledText styled;
        qsizetype settled = 0;
        for (qsizetype size = 1; size <= c.code.size(); ++size) {
            const QString code = c.code.first(size);
            CodeHighlighter::grow(styled, settled, code, c.language);
            const StyledText whole = CodeHighlighter::attributed(code, c.language);
            ASSERT_EQ(styled.text, whole.text) << c.name;
            ASSERT_TRUE(styled.runs == whole.runs) << c.name << " after " << size << " characters";
            ASSERT_LE(settled, size) << c.name;
        }
    }
}

// Codes drawn from the characters that open, close or escape comments and strings, with a
// fixed seed: cuts the table above does not think of.
TEST(CodeHighlighter, GrowingMixedMarksIsColouredAsTheWholeCode) {
    const QString marks = QString("/*`'\"\\\n#<!->ab1 \r") + QChar(0x00e9) + QChar(0x0301);
    std::mt19937 random(66);
    std::uniform_int_distribution<qsizetype> pick(0, marks.size() - 1);
    for (const QString language : {"js", "md", "py"}) {
        for (int round = 0; round < 300; ++round) {
            QString code;
            StyledText styled;
            qsizetype settled = 0;
            for (int size = 0; size < 40; ++size) {
                code += marks[pick(random)];
                CodeHighlighter::grow(styled, settled, code, language);
                ASSERT_TRUE(styled.runs == CodeHighlighter::attributed(code, language).runs)
                    << qPrintable(code) << " (" << qPrintable(language) << ")";
            }
        }
    }
}

TEST(CodeHighlighter, OrdinaryCodeSettlesBehindItsLastLine) {
    QString code;
    StyledText styled;
    qsizetype settled = 0;
    for (int i = 0; i < 50; ++i) {
        code += QString("if (a) v%1 = \"t\"; /* c */ // %1\n").arg(i);
        CodeHighlighter::grow(styled, settled, code, "js");
    }
    // Nothing is left open: the next piece colours only what follows.
    EXPECT_EQ(settled, code.size());
    EXPECT_TRUE(styled.runs == CodeHighlighter::attributed(code, "js").runs);
    // A block comment left open holds the point at its line until it closes.
    const qsizetype before = code.size();
    code += "x /* open\nstill\n";
    CodeHighlighter::grow(styled, settled, code, "js");
    EXPECT_EQ(settled, before);
    code += "*/ 1\n";
    CodeHighlighter::grow(styled, settled, code, "js");
    EXPECT_EQ(settled, code.size());
    EXPECT_EQ(colourOf(styled, "/* open\nstill\n*/"), "comment");
}

TEST(CodeHighlighter, GrowingPastTheLimitLosesTheColours) {
    QString code = "1 " + QString(19997, u'a');
    StyledText styled;
    qsizetype settled = 0;
    CodeHighlighter::grow(styled, settled, code, "js");
    EXPECT_EQ(colourOf(styled, "1"), "number");
    code += "\n2";
    CodeHighlighter::grow(styled, settled, code, "js");
    EXPECT_EQ(styled.text, code);
    EXPECT_TRUE(styled.runs.isEmpty());
}

} // namespace
