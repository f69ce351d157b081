/*
 * Checks how Diff computes, encodes, decodes and counts lines, by turning each line into a short
 * text and comparing lists of these texts. Tables written by hand pin the small cases, and random
 * texts are then compared with referenceDiff, a plain longest common subsequence kept here as a
 * second opinion. The tables, render and referenceDiff share one text form for a line, so a change
 * to that form must be made in all three together. The random generators have fixed seeds, so a
 * failing round can be run again.
 */
#include "core/Diff.h"

#include "support/QtPrinters.h"

#include <QSet>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using Kind = Diff::Line::Kind;

namespace {

// One line as "<prefix><text> (<old>,<new>)", "-" for an absent number.
QString render(const Diff::Line& line) {
    // Asks whether the number is set, not whether it is nonzero, so a stored 0 would show as "0"
    // and not as "-".
    const auto number = [](const std::optional<int>& n) {
        return n ? QString::number(*n) : QStringLiteral("-");
    };
    // The prefix comes from encoding a list of this one line, so the tests see the very character
    // Diff writes. The four values go in through a single arg call, which fills the markers in one
    // pass: a text that itself holds "%1" is left as it is.
    return QStringLiteral("%1%2 (%3,%4)")
        .arg(Diff::encode({line}).left(1), line.text, number(line.oldNumber),
             number(line.newNumber));
}

QStringList render(const QList<Diff::Line>& lines) {
    QStringList result;
    for (const Diff::Line& line : lines)
        result.append(render(line));
    return result;
}

// Lines count from 1, so the default changedAt of 0 changes none: numbered(20) is untouched and
// numbered(20, 10) differs in its tenth line only. No break follows the last line, which leaves
// callers free to add one.
QString numbered(int count, int changedAt = 0) {
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(i == changedAt ? QStringLiteral("changed") : QStringLiteral("line %1").arg(i));
    return lines.join(u'\n');
}

} // namespace

// One row of the table: before and after are compared with context unchanged lines kept around
// each change, and the rendered result must match expected in order.
struct ComputeCase {
    const char* name;
    QString before;
    QString after;
    int context;
    QStringList expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in messages, in
// place of a dump of the struct's bytes.
void PrintTo(const ComputeCase& c, std::ostream* out) {
    *out << c.name;
}

class DiffComputeTest : public testing::TestWithParam<ComputeCase> {};

TEST_P(DiffComputeTest, GivesTheExpectedLines) {
    const auto& [name, before, after, context, expected] = GetParam();
    // The last argument is the most lines a side may have. The rows stay far below it, so an empty
    // result is a failure, and the assertion stops the test before the result is read.
    const auto lines = Diff::compute(before, after, context, 4000);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(render(*lines), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, DiffComputeTest,
    testing::Values(
        ComputeCase{"bothEmpty", "", "", 2, {}},
        ComputeCase{"equalTexts", "a\nb\n", "a\nb\n", 2, {}},
        ComputeCase{"lineAgainstEmpty", "only", "", 2, {"-only (1,-)"}},
        ComputeCase{"emptyAgainstLines", "", "x\ny", 2, {"+x (-,1)", "+y (-,2)"}},
        // A break ends its line: a final one starts no empty line, and is part of its line.
        ComputeCase{"finalBreakAddedIsNoLine", "a", "a\n", 2, {}},
        ComputeCase{"oneLineFileWithItsBreakIsOneLine", "", "hello\n", 2, {"+hello (-,1)"}},
        ComputeCase{"carriageReturnsEndLines", "", "a\rb\r", 2, {"+a (-,1)", "+b (-,2)"}},
        ComputeCase{"lineEndsMadeLfChangeNoLine", "a\r\nb\r\n", "a\nb", 0, {}},
        ComputeCase{
            "changeAfterCarriageReturns",
            "a\rb\rc",
            "a\rx\rc",
            0,
            {"@1 ligne inchangee (-,-)", "-b (2,-)", "+x (-,2)", "@1 ligne inchangee (-,-)"}},
        ComputeCase{"swappedLinesRemoveBeforeInserting",
                    "a\nb",
                    "b\na",
                    2,
                    {"-a (1,-)", " b (2,1)", "+a (-,2)"}},
        ComputeCase{
            "replacementRemovesThenAdds",
            "a\nold\nc",
            "a\nnew\nc",
            0,
            {"@1 ligne inchangee (-,-)", "-old (2,-)", "+new (-,2)", "@1 ligne inchangee (-,-)"}},
        ComputeCase{"oneChangeInTwentyLines",
                    numbered(20),
                    numbered(20, 10),
                    2,
                    {"@7 lignes inchangees (-,-)", " line 8 (8,8)", " line 9 (9,9)",
                     "-line 10 (10,-)", "+changed (-,10)", " line 11 (11,11)", " line 12 (12,12)",
                     "@8 lignes inchangees (-,-)"}},
        ComputeCase{
            "contextWiderThanTheFile", "a\nb\nc", "a\nc", 5, {" a (1,1)", "-b (2,-)", " c (3,2)"}},
        ComputeCase{"nearbyChangesShareTheirContext",
                    numbered(8),
                    "line 1\nline 2\nX\nline 4\nY\nline 6\nline 7\nline 8",
                    1,
                    {"@1 ligne inchangee (-,-)", " line 2 (2,2)", "-line 3 (3,-)", "+X (-,3)",
                     " line 4 (4,4)", "-line 5 (5,-)", "+Y (-,5)", " line 6 (6,6)",
                     "@2 lignes inchangees (-,-)"}},
        ComputeCase{"crlfEndsALine", "a\r\nb", "a\r\nc", 1, {" a (1,1)", "-b (2,-)", "+c (-,2)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiffTest, SideOverTheLimitGivesNoDiff) {
    // The limit holds for each side alone: 4001 lines on one side are refused however short the
    // other is.
    EXPECT_FALSE(Diff::compute(numbered(4001), QStringLiteral("x"), 2, 4000).has_value());
    EXPECT_FALSE(Diff::compute(QString(), numbered(4001), 2, 4000).has_value());
    // Exactly the limit is accepted; a final line break ends the last line and adds none.
    EXPECT_TRUE(Diff::compute(numbered(4000), QStringLiteral("x"), 2, 4000).has_value());
    EXPECT_TRUE(Diff::compute(numbered(4000) + u'\n', QStringLiteral("x"), 2, 4000).has_value());
    EXPECT_FALSE(
        Diff::compute(numbered(4000) + QStringLiteral("\nx"), QString(), 2, 4000).has_value());
}

TEST(DiffTest, EveryLineGetsItsOwnId) {
    const auto lines = Diff::compute(numbered(30), numbered(30, 15), 2, 4000);
    ASSERT_TRUE(lines.has_value());
    QSet<QUuid> ids;
    for (const Diff::Line& line : *lines) {
        EXPECT_FALSE(line.id.isNull());
        ids.insert(line.id);
    }
    // A repeated id would be stored once in the set and leave it smaller than the list.
    EXPECT_EQ(ids.size(), lines->size());

    // Equality takes the id: the same diff computed twice is not equal line for line.
    const auto again = Diff::compute(numbered(30), numbered(30, 15), 2, 4000);
    // Rendering leaves the ids out, so the texts agree while the lines themselves do not.
    EXPECT_EQ(render(*again), render(*lines));
    EXPECT_NE(*again, *lines);
}

TEST(DiffTest, KindsHaveRawValues) {
    for (const Kind kind : {Kind::added, Kind::removed, Kind::context, Kind::gap})
        EXPECT_EQ(Diff::kindFromRawValue(Diff::rawValue(kind)), kind);
    EXPECT_EQ(Diff::rawValue(Kind::gap), QStringLiteral("gap"));
    // A name in other letter case and an empty one must give no kind, and not fall back to some
    // default.
    EXPECT_FALSE(Diff::kindFromRawValue(QStringLiteral("Added")).has_value());
    EXPECT_FALSE(Diff::kindFromRawValue(QString()).has_value());
}

struct DecodeCase {
    const char* name;
    QString encoded;
    QStringList expected;
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

class DiffDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DiffDecodeTest, ReadsKindsAndTextsWithoutNumbers) {
    EXPECT_EQ(render(Diff::decode(GetParam().encoded)), GetParam().expected);
}

// The first character is taken off as the prefix whatever it is, and an unknown one makes a
// context line. It is a whole code point: the emoji, two units in UTF-16, goes entirely, while a
// combining mark after "+" stays in the text. Only one is taken, so "--a" is a removed line
// reading "-a". Empty encoded lines are skipped, which is why an empty context line needs its
// single space.
INSTANTIATE_TEST_SUITE_P(
    Texts, DiffDecodeTest,
    testing::Values(
        DecodeCase{"empty", "", {}}, DecodeCase{"addedEmptyLine", "+", {"+ (-,-)"}},
        DecodeCase{"contextEmptyLine", " ", {"  (-,-)"}},
        DecodeCase{"letterPrefixIsContext", "xabc", {" abc (-,-)"}},
        DecodeCase{"emptyLinesSkipped", "\n-a\n\n\n@2 lignes\n", {"-a (-,-)", "@2 lignes (-,-)"}},
        DecodeCase{"prefixOnlyOnce", "--a\n++b", {"--a (-,-)", "++b (-,-)"}},
        DecodeCase{"wideCharacterPrefix", "\U0001F600abc", {" abc (-,-)"}},
        DecodeCase{"combiningMarkStaysWithTheText", "+\u0301e", {"+\u0301e (-,-)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiffTest, EncodingThenDecodingKeepsKindsAndTexts) {
    // Several lines begin with characters that are also prefixes, and others are empty or
    // indented, so a decoder that strips too much or skips too much shows up here.
    const QString before = QStringLiteral("keep\n\nold\n  indented\n+plus\n-minus\n@at\ntail");
    const QString after = QStringLiteral("keep\n\nnew\n  indented\n+plus\n\n-minus\n@at");
    const auto lines = Diff::compute(before, after, 1, 4000);
    ASSERT_TRUE(lines.has_value());
    const QString encoded = Diff::encode(*lines);
    EXPECT_FALSE(encoded.endsWith(u'\n'));

    // The encoded form carries no line numbers, so they are cleared in a copy before comparing;
    // prefix and text must come back unchanged.
    QList<Diff::Line> expected = *lines;
    for (Diff::Line& line : expected)
        line.oldNumber = line.newNumber = std::nullopt;
    const QList<Diff::Line> decoded = Diff::decode(encoded);
    // Equal sizes are asserted first because the loop below uses one index for both lists.
    ASSERT_EQ(decoded.size(), lines->size());
    EXPECT_EQ(render(decoded), render(expected));
    for (qsizetype i = 0; i < decoded.size(); ++i)
        EXPECT_NE(decoded.at(i).id, lines->at(i).id);
}

TEST(DiffTest, EncodesOnePrefixPerLine) {
    // The fields are id, kind, text, old number and new number. The two empty texts must still
    // encode to "+" and to one space, since a fully empty line would be lost on decoding.
    const QList<Diff::Line> lines = {
        {QUuid::createUuid(), Kind::added, QString(), {}, 1},
        {QUuid::createUuid(), Kind::context, QString(), 1, 1},
        {QUuid::createUuid(), Kind::removed, QStringLiteral("r"), 2, {}},
        {QUuid::createUuid(), Kind::gap, QStringLiteral("3"), {}, {}}};
    EXPECT_EQ(Diff::encode(lines), QStringLiteral("+\n \n-r\n@3"));
    EXPECT_EQ(Diff::encode({}), QString());
}

TEST(DiffTest, StatsCountAddedAndRemovedLinesOnly) {
    // Three lines start with "+", one of them without text, and one starts with "-". The two
    // context lines and the gap count for neither side.
    const auto stats =
        Diff::stats(Diff::decode(QStringLiteral("+a\n c\n+b\n@4 lignes\n-d\n+\n e")));
    EXPECT_EQ(stats.added, 3);
    EXPECT_EQ(stats.removed, 1);
    EXPECT_EQ(Diff::stats({}).added, 0);
}

namespace {

// The plain form of the difference: the whole (n + 1) x (m + 1) table of int, then the walk
// and the condensing, written as directly as possible to check the lean table against.
// A final line break ends the last line and starts none.
QStringList linesOf(const QString& text) {
    QStringList lines = text.split(u'\n');
    // split returns at least one item, so last() has something to read. An empty text gives one
    // empty item and ends with no lines, and "a\n\n" keeps its empty second line because a single
    // item is dropped.
    if (lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QStringList referenceDiff(const QString& before, const QString& after, int context) {
    const QStringList a = linesOf(before);
    const QStringList b = linesOf(after);
    // Equal texts give an empty list, not one gap line standing for the whole text.
    if (a == b) return {};
    const int n = int(a.size());
    const int m = int(b.size());
    std::vector<std::vector<int>> table(size_t(n + 1), std::vector<int>(size_t(m + 1), 0));
    // table[i][j] is the length of the longest common subsequence of what remains from line i and
    // line j. It needs row i + 1 and column j + 1, so both loops run backwards, and the extra row
    // and column of zeros stand for a side with nothing left.
    for (int i = n - 1; i >= 0; --i) {
        for (int j = m - 1; j >= 0; --j) {
            table[i][j] =
                a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
        }
    }
    struct Step {
        char prefix;
        QString text;
        // 0 means no number, which is free for this use because real numbers start at 1.
        int oldNumber;
        int newNumber;
    };
    std::vector<Step> steps;
    int i = 0;
    int j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            steps.push_back({' ', a[i], i + 1, j + 1});
            ++i;
            ++j;
        } else if (table[i + 1][j] < table[i][j + 1]) {
            // Inserting needs a strictly better rest, so a tie goes to the removal. For "a\nb"
            // against "b\na" both neighbours are 1, and the walk starts by removing "a".
            steps.push_back({'+', b[j], 0, j + 1});
            ++j;
        } else {
            steps.push_back({'-', a[i], i + 1, 0});
            ++i;
        }
    }
    // The walk stops once one side is used up, so at most one of these two loops has anything to
    // add.
    for (; i < n; ++i)
        steps.push_back({'-', a[i], i + 1, 0});
    for (; j < m; ++j)
        steps.push_back({'+', b[j], 0, j + 1});

    const int count = int(steps.size());
    std::vector<bool> keep(steps.size(), false);
    for (int k = 0; k < count; ++k) {
        if (steps[k].prefix == ' ') continue;
        // The window is cut at both ends of the list. With a context of 2, a change at step 9
        // keeps steps 7 to 11; with 0 it keeps the change alone.
        for (int l = std::max(0, k - context); l <= std::min(k + context, count - 1); ++l)
            keep[l] = true;
    }
    const auto number = [](int n) { return n ? QString::number(n) : QStringLiteral("-"); };
    const auto gap = [](int hidden) {
        return hidden == 1 ? QStringLiteral("@1 ligne inchangee (-,-)")
                           : QStringLiteral("@%1 lignes inchangees (-,-)").arg(hidden);
    };
    QStringList result;
    int skipped = 0;
    for (int k = 0; k < count; ++k) {
        if (!keep[k]) {
            ++skipped;
            continue;
        }
        if (skipped) result.append(gap(skipped));
        skipped = 0;
        result.append(QStringLiteral("%1%2 (%3,%4)")
                          .arg(QChar::fromLatin1(steps[k].prefix), steps[k].text,
                               number(steps[k].oldNumber), number(steps[k].newNumber)));
    }
    // A hidden run at the very end has no kept step after it to write its gap, so it is written
    // here.
    if (skipped) result.append(gap(skipped));
    return result;
}

QString randomText(std::mt19937& random, int maxLines, int alphabet) {
    std::uniform_int_distribution<int> count(0, maxLines);
    std::uniform_int_distribution<int> letter(0, alphabet - 1);
    QStringList lines;
    for (int k = count(random); k > 0; --k) {
        const int l = letter(random);
        // Letter 0 gives an empty line and the others start at "b": an alphabet of 3 makes "", "b"
        // and "c". So few different lines bring many repeats and ties.
        lines.append(l == 0 ? QString() : QString(QChar(u'a' + l)));
    }
    // Sometimes end with a line break, which ends the last line.
    QString text = lines.join(u'\n');
    // With no lines at all, the added break makes a text of one empty line.
    if (random() % 4 == 0) text += u'\n';
    return text;
}

} // namespace

TEST(DiffTest, MatchesTheFullTableOnRandomSmallInputs) {
    std::mt19937 random(20261212);
    for (int round = 0; round < 3000; ++round) {
        const int alphabet = 2 + round % 4;
        const QString before = randomText(random, 14, alphabet);
        const QString after = randomText(random, 14, alphabet);
        const int context = round % 4;
        const auto lines = Diff::compute(before, after, context, 4000);
        ASSERT_TRUE(lines.has_value());
        ASSERT_EQ(render(*lines), referenceDiff(before, after, context))
            << "before: " << before.toStdString() << "\nafter: " << after.toStdString()
            << "\ncontext: " << context;
    }
}

TEST(DiffTest, MatchesTheFullTableAcrossManyRowBands) {
    // Long sides make the lean table rebuild many bands of rows; a common prefix and suffix
    // and shared lines keep the walk going through all of them.
    std::mt19937 random(4000);
    for (int round = 0; round < 4; ++round) {
        const QString middleBefore = randomText(random, 700, 3 + round);
        const QString middleAfter = randomText(random, 700, 3 + round);
        // A side has 40 lines, up to 700 and then 30, plus one empty line if the middle ends with
        // its own break, which stays well under the limit of 4000.
        const QString before = numbered(40) + u'\n' + middleBefore + u'\n' + numbered(30);
        const QString after = numbered(40) + u'\n' + middleAfter + u'\n' + numbered(30);
        const auto lines = Diff::compute(before, after, 2, 4000);
        ASSERT_TRUE(lines.has_value());
        ASSERT_EQ(render(*lines), referenceDiff(before, after, 2)) << "round " << round;
    }
}
