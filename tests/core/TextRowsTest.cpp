#include "core/TextRows.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

// Rows as TextCuts::RowStarts cuts them, every row kept: what the compact form must give back.
struct RowsCase {
    const char* name;
    QString text;
    int columns;
};

class CompactRows : public testing::TestWithParam<RowsCase> {};

// Each row's start, and the row of every place in the text (and past its end), are those of
// the rows cut one by one, at the case's width and at another that shares the line starts.
TEST_P(CompactRows, GiveTheRowsCutOneByOne) {
    const RowsCase& c = GetParam();
    const TextRows first(c.text, c.columns);
    for (const int columns : {c.columns, c.columns * 2 + 1}) {
        const TextRows rows(c.text, columns, first.lines());
        const TextCuts::RowStarts expected(c.text, columns);
        ASSERT_EQ(rows.size(), expected.size()) << columns;
        EXPECT_EQ(rows.isEmpty(), c.text.isEmpty());
        for (qsizetype row = 0; row < rows.size(); ++row)
            ASSERT_EQ(rows.at(row), expected.at(row)) << "row " << row << ", " << columns;
        for (qsizetype at = 0; at <= c.text.size() + 2; ++at)
            ASSERT_EQ(rows.rowOf(at), expected.rowOf(at)) << "offset " << at << ", " << columns;
    }
}

QString longLine(int length, char16_t c) {
    return QString(length, QChar(c));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CompactRows,
    testing::Values(
        RowsCase{"empty", "", 8}, RowsCase{"onlyBreaks", "\n\r\r\n\n", 8},
        RowsCase{"shortLines", "ab\ncd\nef", 8},
        RowsCase{"emptyLinesAroundLongOnes",
                 "\n" + longLine(20, u'a') + "\n\n\n" + longLine(17, u'b') + "\n\n", 8},
        RowsCase{"crlfAndBareCarriageReturns",
                 longLine(9, u'a') + "\r\n" + "b\r" + longLine(24, u'c') + "\r\n\r\nd", 8},
        RowsCase{"lastLineWithoutBreakLonger", "x\n" + longLine(30, u'z'), 8},
        RowsCase{"exactWidth",
                 longLine(8, u'a') + "\n" + longLine(16, u'b') + "\n" + longLine(9, u'c'), 8},
        RowsCase{"pairAtTheEdge",
                 longLine(7, u'a') + QStringLiteral("\U0001F600") + longLine(14, u'b') + "\n" +
                     QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"),
                 8},
        RowsCase{"manyLinesPastTheMarks",
                 [] {
                     QString text;
                     for (int i = 0; i < 700; ++i)
                         text += longLine(i % 23, u'm') + (i % 3 == 0 ? "\r\n" : "\n");
                     return text;
                 }(),
                 8},
        // Lines longer than two bytes can step over: their starts are kept aside.
        RowsCase{"linesLongerThanAStep", longLine(70000, u'l') + "\nab\n" + longLine(66000, u'k'),
                 60000}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
