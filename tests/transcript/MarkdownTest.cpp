#include "ui/main/transcript/Markdown.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

using Kind = MarkdownBlock::Kind;

MarkdownBlock paragraph(const QString& text) {
    return {Kind::paragraph, text, 0, {}, {}};
}
MarkdownBlock heading(int level, const QString& text) {
    return {Kind::heading, text, level, {}, {}};
}
MarkdownBlock code(const QString& language, const QString& body) {
    return {Kind::code, body, 0, language, {}};
}
MarkdownBlock bullet(const QStringList& items) {
    return {Kind::bullet, {}, 0, {}, items};
}
MarkdownBlock numbered(const QStringList& items) {
    return {Kind::numbered, {}, 0, {}, items};
}
MarkdownBlock quote(const QString& text) {
    return {Kind::quote, text, 0, {}, {}};
}
const MarkdownBlock rule{Kind::rule, {}, 0, {}, {}};

struct BlockCase {
    const char* name;
    QString text;
    QList<MarkdownBlock> blocks;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkdownBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(MarkdownBlocks, Parse) {
    EXPECT_EQ(parseMarkdown(GetParam().text), GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Markdown, MarkdownBlocks,
    testing::Values(
        BlockCase{"TenLineSample",
                  "# Titre\n\ntexte **gras**\n\n```js\nlet a = 1;\n```\n\n- un\n- deux",
                  {heading(1, "Titre"), paragraph("texte **gras**"), code("js", "let a = 1;"),
                   bullet({"un", "deux"})}},
        BlockCase{"EmptyText", "", {}}, BlockCase{"OnlyBlankLines", "\n  \n\t\n", {}},
        BlockCase{"UnclosedFence", "```python  \na\nb", {code("python", "a\nb")}},
        BlockCase{"TwoBareFences", "```\n```", {code("", "")}},
        BlockCase{
            "ClosingLineWithLanguage", "```\nx\n```js\nafter", {code("", "x"), paragraph("after")}},
        BlockCase{"CodeKeepsBlankLinesAndIndent", "```\n  a\n\n  b\n```", {code("", "  a\n\n  b")}},
        BlockCase{"IndentedFenceOpensCode", "   ```sh\nls\n   ```", {code("sh", "ls")}},
        BlockCase{"HeadingNeedsASpace", "#Titre", {paragraph("#Titre")}},
        BlockCase{"SevenSignsIsNoHeading", "####### x", {paragraph("####### x")}},
        BlockCase{"IndentedHeading", "   ## x", {heading(2, "x")}},
        BlockCase{"HeadingKeepsSecondSpace", "#  x", {heading(1, " x")}},
        BlockCase{"LoneMarkersAreParagraphs",
                  "# \n\n> \n\n- \n\n1. ",
                  {paragraph("#"), paragraph(">"), paragraph("-"), paragraph("1.")}},
        BlockCase{"QuotesAreOneLineEach", "> a\n> b", {quote("a"), quote("b")}},
        BlockCase{"NestedQuoteMarker", "> > a", {quote("> a")}},
        BlockCase{"QuoteNeedsASpace", ">a", {paragraph(">a")}},
        BlockCase{"Rules", "***\n---\n___", {rule, rule, rule}},
        BlockCase{"SpacedStarsAreAnItem", "* * *", {bullet({"* *"})}},
        BlockCase{"FourDashesAreText", "----", {paragraph("----")}},
        BlockCase{"BulletMarkersMix", "- a\n* b\n+ c", {bullet({"a", "b", "c"})}},
        BlockCase{"BulletKeepsExtraSpace", "-  a", {bullet({" a"})}},
        BlockCase{"NumberedDropsNumbers", "3. a\n7) b", {numbered({"a", "b"})}},
        BlockCase{"NumberNeedsASpace", "1.a", {paragraph("1.a")}},
        BlockCase{"ListKindsAlternate",
                  "- a\n1. b\n- c",
                  {bullet({"a"}), numbered({"b"}), bullet({"c"})}},
        BlockCase{
            "NoContinuationLines", "- a\n  continued", {bullet({"a"}), paragraph("continued")}},
        BlockCase{"ParagraphKeepsLinesAndIndent", "a\n  b\nc", {paragraph("a\n  b\nc")}},
        BlockCase{"NoTables", "| x | y |\n|---|---|", {paragraph("| x | y |\n|---|---|")}},
        BlockCase{"ArabicIndicDigitsNumber", "\u0663. a", {numbered({"a"})}}),
    [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST(Markdown, IdentitiesFollowContentButRulesAreAlwaysNew) {
    const auto blocks = parseMarkdown("same\n\nsame");
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].id(), blocks[1].id());
    EXPECT_TRUE(blocks[0].id().startsWith("p:"));
    EXPECT_NE(rule.id(), rule.id());
    const QString ruleId = rule.id();
    EXPECT_TRUE(ruleId.startsWith("hr:"));
    EXPECT_EQ(ruleId.mid(3), ruleId.mid(3).toUpper());
    EXPECT_TRUE(heading(3, "x").id().startsWith("h3:"));
    EXPECT_TRUE(code("js", "x").id().startsWith("c:js:"));
    EXPECT_NE(bullet({"ab"}).id(), numbered({"ab"}).id());
    EXPECT_EQ(bullet({"a", "b"}).id(), bullet({"ab"}).id());
}

// The text and, for each run, its styled stretch and what it carries.
std::string describe(const StyledText& styled) {
    std::string out = styled.text.toStdString();
    for (const StyledRun& run : styled.runs) {
        out += " [" + styled.text.mid(run.start, run.length).toStdString() + ":";
        if (run.strong) out += "S";
        if (run.emphasis) out += "E";
        if (run.code) out += "C";
        if (run.strikethrough) out += "X";
        if (run.link) out += "L=" + run.link->toStdString();
        out += "]";
    }
    return out;
}

TEST(Markdown, InlineStyles) {
    const std::pair<QString, std::string> cases[] = {
        {"**mot**", "mot [mot:S]"},
        {"# x", "# x"},
        {"> cite", "> cite"},
        {"- item", "- item"},
        {"1. item", "1. item"},
        {"---", "---"},
        {"***", "***"},
        {"**gras** puis *fin*", "gras puis fin [gras:S] [fin:E]"},
        {"_a_ et `code`", "a et code [a:E] [code:C]"},
        {"~~barre~~", "barre [barre:X]"},
        {"[lien](https://exemple.fr) ok", "lien ok [lien:L=https://exemple.fr]"},
        {"[ref]: https://x", "[ref]: https://x"},
        {"a\n  b\nc", "a\n  b\nc"},
        {"deux  espaces", "deux  espaces"},
        {"  avant et apres  ", "  avant et apres  "},
        {"**a\nb**", "a\nb [a\nb:S]"},
        {"\\*pas gras\\*", "*pas gras*"},
        {"| a | b |", "| a | b |"},
        {"x &amp; y &#233;", "x & y é"},
        {"<b>gras?</b>", "<b>gras?</b>"},
        {"titre\n===", "titre\n==="},
        {"```\ncode", "```\ncode"},
        {"- `one\n- two`", "- one\n- two [one\n- two:C]"},
        {"`a\n# b\n1. c`", "a\n# b\n1. c [a\n# b\n1. c:C]"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(describe(inlineAttributed(text)), expected) << text.toStdString();
}

TEST(Markdown, PicturesInAnswersAreNeverFetched) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/x.png").arg(server.serverPort());
    const StyledText html = inlineAttributed("<img src=" + url + "> et ![chat](" + url + ")");
    EXPECT_TRUE(html.text.startsWith("<img src=" + url + ">"));
    EXPECT_TRUE(html.text.endsWith("chat"));
    for (const StyledRun& run : html.runs)
        EXPECT_FALSE(run.link) << describe(html);
    // Parsing is pure: nothing ever connects to the server.
    QCoreApplication::processEvents();
    EXPECT_FALSE(server.hasPendingConnections());
}

} // namespace
