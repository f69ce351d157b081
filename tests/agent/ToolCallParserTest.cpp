/*
 * Feeds model answers to the tool call parser and checks what it makes of them. An answer may hold
 * a call as a raw ECRIRE block or as a JSON object in prose, and may be cut off or badly escaped.
 * The large table gives the verdicts for whole answers, from the free functions and from
 * ParsedAnswer, which must agree. The tests after it take the steps one by one: reading a write
 * block, dropping code fences, finding JSON objects, repairing strings, removing leftover markers
 * and judging tool names.
 */
#include "agent/ToolCallParser.h"

#include "agent/AgentPrinters.h"

#include <gtest/gtest.h>

namespace {

// Builds the expected call of a write. Fields not named here keep their defaults, so the path is
// given without the quotes that the answer may put around it.
ToolCall write(const QString& path, const QString& content) {
    return ToolCall{.tool = "write", .path = path, .content = content};
}

// With 29 characters this is far below the 200 needed to accept a block whose closing line is
// missing, so the same content gives a call with that line and none without it.
const QString html = "<h1>Bonjour</h1>\n<p>Salut</p>";
// One character written as two code units (a letter and a combining accent).
const QString decomposed = QString::fromUtf8("e\u0301");
// Five lines of 50 characters, 250 in all, are enough to be accepted without a closing line. The
// expected content is one character shorter because the final line break is dropped.
const QString longBody = QString("<p>ligne de contenu assez longue pour compter</p>\n").repeated(5);

// One answer of the model, and every verdict the parser gives on it.
struct AnswerCase {
    // Used as the generated test's name, so it must be unique and contain only letters, digits or
    // underscores.
    const char* name;
    QString text;
    // std::nullopt when no call can be read. A well-formed name that is no known tool still gives
    // a call: danser does, while Read, with its capital, does not.
    std::optional<ToolCall> call;
    // Independent of partial: the single-quoted {'tool': 'read'} is broken but not partial, and a
    // 41-character tool name is partial but not broken. In the table neither flag is set when
    // there is a call.
    bool broken;
    bool partial;
    // Taken from the text as written, so a quoted path in a block header keeps its quotes here
    // although the call loses them. It is std::nullopt when no known tool is named, as for danser.
    std::optional<ToolHint> hint;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolCallAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(ToolCallAnswer, GivesItsVerdicts) {
    const AnswerCase& c = GetParam();
    // With two complete objects only the first call counts, and an ECRIRE block wins over JSON
    // even when the JSON comes first. An unclosed brace ends the search: a call before it is still
    // found, one after it is lost.
    EXPECT_EQ(tryParseTool(c.text), c.call);
    EXPECT_EQ(looksLikeBrokenToolCall(c.text), c.broken);
    EXPECT_EQ(looksLikePartialTool(c.text), c.partial);
    // The hint does not follow the parsed call. In OnlyFirstOfTwoCalls the call is glob with *.js,
    // but the hint pairs glob with b, the path of the second object, because the first has none. A
    // cut-off command of 200 plain letters is shortened to 121.
    EXPECT_EQ(partialToolHint(c.text), c.hint);

    // The same verdicts from one parse, as the engine reads an answer.
    const ParsedAnswer answer(c.text);
    // A rule changed in the free functions but not in this class, or the reverse, shows up as a
    // difference between the two groups of checks.
    EXPECT_EQ(answer.call(), c.call);
    EXPECT_EQ(answer.isBrokenCall(), c.broken);
    EXPECT_EQ(answer.isPartialCall(), c.partial);
    EXPECT_EQ(answer.hint(), c.hint);
}

// Order matters inside several rows. A header repeated on the next line is skipped and does not
// become content, but when nothing follows it there is no call. Only a line made of exactly three
// angles and blanks closes a block: four angles, or three after other text, stay in the content.
// Windows line breaks inside the content are kept, and just the one before the closing line goes.
// An integer given as text, such as "etape":"2", makes the whole call unreadable.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolCallAnswer,
    testing::Values(
        AnswerCase{"WriteBlock",
                   "Je cree la page.\n<<<ECRIRE \"site/index.html\"\n" + html +
                       "\n>>>\nVoila, c'est fait.",
                   write("site/index.html", html), false, false,
                   ToolHint{"write", "\"site/index.html\""}},
        AnswerCase{"WriteBlockWinsOverJson",
                   "{\"tool\":\"read\",\"path\":\"a.js\"}\n<<<ECRIRE a.txt\nx\n>>>",
                   write("a.txt", "x"), false, false, ToolHint{"write", "a.txt"}},
        AnswerCase{"WriteBlockHeaderRepeated",
                   "<<<ECRIRE 'index.html'\n<<<ECRIRE 'index.html'\n" + html + "\n>>>",
                   write("index.html", html), false, false, ToolHint{"write", "'index.html'"}},
        AnswerCase{"WriteBlockRepeatedHeaderWithoutLineBreak", "<<<ECRIRE a.txt\n<<<ECRIRE a.txt",
                   std::nullopt, true, true, ToolHint{"write", "a.txt"}},
        AnswerCase{"WriteBlockShortWithoutClosingLine", "<<<ECRIRE \"index.html\"\n" + html,
                   std::nullopt, true, true, ToolHint{"write", "\"index.html\""}},
        AnswerCase{"WriteBlockLongWithoutClosingLine", "<<<ECRIRE `page.html`\n" + longBody,
                   write("page.html", longBody.chopped(1)), false, false,
                   ToolHint{"write", "`page.html`"}},
        // The length rule for a lost closing line counts characters, not code units.
        AnswerCase{"WriteBlockOf199CharactersWithoutClosingLine",
                   "<<<ECRIRE a.txt\n" + decomposed.repeated(199), std::nullopt, true, true,
                   ToolHint{"write", "a.txt"}},
        AnswerCase{"WriteBlockOf200CharactersWithoutClosingLine",
                   "<<<ECRIRE a.txt\n" + decomposed.repeated(200),
                   write("a.txt", decomposed.repeated(200)), false, false,
                   ToolHint{"write", "a.txt"}},
        AnswerCase{"WriteBlockClosingLineWithBlanks", "<<<ECRIRE a.txt\nun\n \t>>>\t \nfin",
                   write("a.txt", "un"), false, false, ToolHint{"write", "a.txt"}},
        AnswerCase{
            "WriteBlockFourAnglesDoNotClose", "<<<ECRIRE a.txt\nun\n>>>>\ndeux\ntexte >>>\n>>>",
            write("a.txt", "un\n>>>>\ndeux\ntexte >>>"), false, false, ToolHint{"write", "a.txt"}},
        AnswerCase{"WriteBlockWithWindowsLineBreaks",
                   "<<<ECRIRE \"a.txt\"\r\nun\r\ndeux\r\n>>>\r\nfin", write("a.txt", "un\r\ndeux"),
                   false, false, ToolHint{"write", "\"a.txt\""}},
        AnswerCase{"WriteBlockEndsOnHeader", "Voici :\n<<<ECRIRE index.html", std::nullopt, true,
                   true, ToolHint{"write", "index.html"}},
        AnswerCase{"WriteBlockWithoutPath", "<<<ECRIRE \"\"\nx\n>>>", std::nullopt, true, true,
                   ToolHint{"write", "\"\""}},
        AnswerCase{
            "FencedJson", "Je lis le fichier.\n```json\n{\"tool\":\"read\",\"path\":\"a.js\"}\n```",
            ToolCall{.tool = "read", .path = "a.js"}, false, false, ToolHint{"read", "a.js"}},
        AnswerCase{"JsonInProse", "Je lis {\"tool\":\"read\",\"path\":\"a.js\"} maintenant.",
                   ToolCall{.tool = "read", .path = "a.js"}, false, false,
                   ToolHint{"read", "a.js"}},
        AnswerCase{"NonToolObjectFirst",
                   "Config : {\"port\":3000}\n{\"tool\":\"execute\",\"command\":\"npm start\"}",
                   ToolCall{.tool = "execute", .command = "npm start"}, false, false,
                   ToolHint{"execute", "npm start"}},
        AnswerCase{"OnlyFirstOfTwoCalls",
                   "{\"tool\":\"glob\",\"pattern\":\"*.js\"} {\"tool\":\"read\",\"path\":\"b\"}",
                   ToolCall{.tool = "glob", .pattern = "*.js"}, false, false,
                   ToolHint{"glob", "b"}},
        AnswerCase{"RawLineBreaksRepaired",
                   "{\"tool\":\"write\",\"path\":\"a.txt\",\"content\":\"un\ndeux\"}",
                   write("a.txt", "un\ndeux"), false, false, ToolHint{"write", "a.txt"}},
        AnswerCase{"StrayBackslashRepaired", R"({"tool":"grep","pattern":"\d+"})",
                   ToolCall{.tool = "grep", .pattern = R"(\d+)"}, false, false,
                   ToolHint{"grep", "d+"}},
        AnswerCase{"BackslashBeforeLineBreakDropped",
                   "{\"tool\":\"write\",\"path\":\"a.sh\",\"content\":\"ls \\\nfin\"}",
                   write("a.sh", "ls \nfin"), false, false, ToolHint{"write", "a.sh"}},
        AnswerCase{"BracesInsideString",
                   R"({"tool":"write","path":"a.js","content":"if (x) { y(); }"})",
                   write("a.js", "if (x) { y(); }"), false, false, ToolHint{"write", "a.js"}},
        AnswerCase{
            "LoneBraceEndsTheSearch",
            "Avant {\"tool\":\"list\"} puis function f() {\n{\"tool\":\"read\",\"path\":\"a\"}",
            ToolCall{.tool = "list"}, false, false, ToolHint{"list", "a"}},
        AnswerCase{"LoneBraceHidesLaterCall",
                   "function f() {\n{\"tool\":\"read\",\"path\":\"a.js\"}", std::nullopt, true,
                   true, ToolHint{"read", "a.js"}},
        AnswerCase{"UnknownLowerCaseWord", R"({"tool":"danser","path":"x"})",
                   ToolCall{.tool = "danser", .path = "x"}, false, false, std::nullopt},
        AnswerCase{"AccentedLowerCaseWordAndDigits", R"({"tool":"créer_2"})",
                   ToolCall{.tool = "créer_2"}, false, false, std::nullopt},
        AnswerCase{"FortyCharacterName", QString(R"({"tool":"%1"})").arg(QString(40, u'a')),
                   ToolCall{.tool = QString(40, u'a')}, false, false, std::nullopt},
        AnswerCase{"FortyOneCharacterName", QString(R"({"tool":"%1"})").arg(QString(41, u'a')),
                   std::nullopt, false, true, std::nullopt},
        AnswerCase{"CapitalisedToolName", R"({"tool":"Read","path":"a.js"})", std::nullopt, false,
                   true, std::nullopt},
        AnswerCase{"NameWithSpace", R"({"tool":"read file","path":"a.js"})", std::nullopt, false,
                   true, std::nullopt},
        AnswerCase{"EmptyToolName", R"({"tool":"","path":"a.js"})", std::nullopt, false, true,
                   std::nullopt},
        AnswerCase{"IntegerAsTextGivesNoCall", R"({"tool":"plan","etape":"2"})", std::nullopt, true,
                   true, ToolHint{"plan", ""}},
        AnswerCase{"UnclosedContentString",
                   "{\"tool\":\"write\",\"path\":\"index.html\",\"content\":\"<html>\n<body>",
                   std::nullopt, true, true, ToolHint{"write", "index.html"}},
        AnswerCase{"CutOffCommandWithEscapedQuotes",
                   R"(Je lance : {"tool": "execute", "command" : "echo \"salut\" && ls)",
                   std::nullopt, true, true, ToolHint{"execute", "echo \"salut\" && ls"}},
        AnswerCase{"CutOffCommandStopsAt121",
                   QString(R"({"tool":"execute","command":"%1)").arg(QString(200, u'x')),
                   std::nullopt, true, true, ToolHint{"execute", QString(121, u'x')}},
        AnswerCase{"CutOffCommandCountsCharacters",
                   R"({"tool":"execute","command":")" + decomposed.repeated(200), std::nullopt,
                   true, true, ToolHint{"execute", decomposed.repeated(121)}},
        // Escaped characters do not end the value, however many there are.
        AnswerCase{"CutOffCommandOfManyEscapes",
                   R"({"tool":"execute","command":")" + QString(R"(\x)").repeated(600) + "yz",
                   std::nullopt, true, true, ToolHint{"execute", QString(600, u'x') + "y"}},
        // One character of thousands of code units is kept whole.
        AnswerCase{"CutOffCommandOfOneLongCharacter",
                   R"({"tool":"execute","command":"ae)" + QString(3000, QChar(0x0301)) + R"(" )",
                   std::nullopt, true, true,
                   ToolHint{"execute", "ae" + QString(3000, QChar(0x0301))}},
        AnswerCase{"SingleQuotedKey", R"(Je vais faire {'tool': 'read'} avec "read".)",
                   std::nullopt, true, false, std::nullopt},
        AnswerCase{"WordToolWithoutToolName", R"(Le mot "tool" designe un outil {par exemple}.)",
                   std::nullopt, false, false, std::nullopt},
        AnswerCase{"PlainProse", "Bonjour, tout est pret.", std::nullopt, false, false,
                   std::nullopt},
        AnswerCase{"EmptyAnswer", "", std::nullopt, false, false, std::nullopt}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(ToolCallParser, WriteBlockKeepsContentExactly) {
    // Blanks around the path and its quotes are removed, but the space inside it stays. In the
    // body the backslash and n are two ordinary characters, since a block has no escapes.
    const std::optional<ToolCall> call =
        parseWriteBlock("<<<ECRIRE   \t\"a b.txt\"\t\n  indent\\n \"quote\"\n\n>>>");
    // Stops the test before the empty optional would be dereferenced.
    ASSERT_TRUE(call.has_value());
    // The body ends with an empty line before the closing one. Only the break that belongs to the
    // closing line is dropped, so one remains.
    EXPECT_EQ(*call, write("a b.txt", "  indent\\n \"quote\"\n"));
}

TEST(ToolCallParser, CodeFencesAreDroppedLineByLine) {
    // Without a fence the text comes back as it is. Once a fence is found the text is rebuilt line
    // by line, each kept line followed by a break, which is why c gains one in the next check.
    EXPECT_EQ(stripCodeFences("pas de bloc"), "pas de bloc");
    EXPECT_EQ(stripCodeFences("a\n  ```js\nb\n```\nc"), "a\nb\nc\n");
    EXPECT_EQ(stripCodeFences("``` "), "");
}

TEST(ToolCallParser, CandidatesAreTheTopLevelObjects) {
    // Nested objects stay inside their parent and are not listed again. The brace in the string
    // "}" does not close anything, an empty object counts, and the last one is left out because it
    // never closes.
    EXPECT_EQ(jsonCandidates(R"(x {"a":{"b":"}"}} y {} z {"c")"),
              (QStringList{R"({"a":{"b":"}"}})", "{}"}));
    // The escaped quote keeps the string open, so the brace after it is still text and the object
    // ends at the second one.
    EXPECT_EQ(jsonCandidates(R"({"s":"\"}"} {)"), (QStringList{R"({"s":"\"}"})"}));
    // Closing signs with nothing open are passed over.
    EXPECT_TRUE(jsonCandidates("} ] sans objet").isEmpty());
}

struct RepairCase {
    const char* name;
    QString text;
    QString repaired;
};

// Makes a failure show the row's name; it has to stay in the namespace of RepairCase to be found.
void PrintTo(const RepairCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolCallRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(ToolCallRepair, MakesStringsLegal) {
    // Compares the text before any JSON parsing, so a row may expect output that is still not
    // valid JSON.
    EXPECT_EQ(repairedJSON(GetParam().text), GetParam().repaired);
}

// Only the inside of strings changes. Raw breaks and tabs become escapes, and a carriage return
// with line feed becomes two. A backslash that starts no valid escape is doubled, so \d is later
// read back as \d. Before a raw break the backslash is dropped instead and only the escaped break
// stays. At the end of the text it is doubled too, but the open string is not closed. Outside
// strings even a stray backslash is left alone.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolCallRepair,
    testing::Values(RepairCase{"Empty", "", ""},
                    RepairCase{"ValidEscapesKept", R"({"a":"\" \\ \/ \b \f \n \r \t \u00e9"})",
                               R"({"a":"\" \\ \/ \b \f \n \r \t \u00e9"})"},
                    RepairCase{"RawBreaksInsideStrings", "{\"a\":\"x\ny\rz\tw\"}\n",
                               "{\"a\":\"x\\ny\\rz\\tw\"}\n"},
                    RepairCase{"WindowsLineBreak", "{\"a\":\"x\r\ny\"}", "{\"a\":\"x\\r\\ny\"}"},
                    RepairCase{"StrayBackslashDoubled", R"({"a":"\d\."})", R"({"a":"\\d\\."})"},
                    RepairCase{"BackslashBeforeBreak", "{\"a\":\"x\\\ny\"}", "{\"a\":\"x\\ny\"}"},
                    RepairCase{"TrailingBackslash", "{\"a\":\"x\\", "{\"a\":\"x\\\\"},
                    RepairCase{"OutsideStringsUntouched", "{\n\t\"a\" : 1\\\n}",
                               "{\n\t\"a\" : 1\\\n}"}),
    [](const testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

// Content as it arrives in a write call, and the same content once block markers that slipped into
// it are gone.
struct UnwrapCase {
    const char* name;
    QString content;
    QString unwrapped;
};

void PrintTo(const UnwrapCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteMarkers : public testing::TestWithParam<UnwrapCase> {};

TEST_P(WriteMarkers, AreRemovedFromContent) {
    EXPECT_EQ(unwrapWriteMarkers(GetParam().content), GetParam().unwrapped);
}

// A closing line goes together with the break before it and the empty line after it, so a, b and
// the marker give a and b without a final break. Without a marker, trailing empty lines are
// content and stay. A last line holding nothing but angles, backslashes and blanks counts as
// debris of a marker; the one with a >> 2 has other characters and is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteMarkers,
    testing::Values(UnwrapCase{"ClosingLineAndEmptyLine", "a\nb\n>>>\n", "a\nb"},
                    UnwrapCase{"HeaderLine", "  <<<ECRIRE index.html\n<html>", "<html>"},
                    UnwrapCase{"TwoHeaderLines", "<<<ECRIRE a\n<<<ECRIRE a\nx", "x"},
                    UnwrapCase{"TrailingEmptyLinesKept", "a\n\n", "a\n\n"},
                    UnwrapCase{"OnlyClosingLine", ">>>", ""},
                    UnwrapCase{"DebrisOfAnglesAndBackslashes", "x = 1;\n >\\>\\ ", "x = 1;"},
                    UnwrapCase{"ComparisonIsNotDebris", "if (a >> 2)\n", "if (a >> 2)\n"},
                    UnwrapCase{"Untouched", "a\nb", "a\nb"}),
    [](const testing::TestParamInfo<UnwrapCase>& info) { return info.param.name; });

// The length limit is covered by the answer table, where a name of 40 characters gives a call and
// one of 41 does not.
TEST(ToolCallParser, ToolNameRule) {
    EXPECT_TRUE(looksLikeToolName("lire-fichier_2"));
    // The accent is a separate code point that is not itself a letter, so the rule has to judge
    // whole characters and not code units.
    EXPECT_TRUE(looksLikeToolName(QString::fromUtf8("e\u0301crire"))); // decomposed accent
    EXPECT_TRUE(looksLikeToolName(QString::fromUtf8("\u0663")));       // Arabic-Indic digit three
    // Hyphen and underscore are allowed, but a dot or a slash is not, which keeps file names and
    // paths from passing as tools.
    EXPECT_FALSE(looksLikeToolName("read.file"));
    EXPECT_FALSE(looksLikeToolName("a/b"));
    EXPECT_FALSE(looksLikeToolName("Lire"));
}

} // namespace
