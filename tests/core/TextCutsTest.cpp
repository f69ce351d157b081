#include "core/TextCuts.h"

#include <QLocale>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The rows of `text` for `columns`, each as its text without its line break.
QStringList rowsOf(const QString& text, int columns) {
    const TextCuts::RowStarts rows(text, columns);
    QStringList out;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const qsizetype start = rows.at(row);
        qsizetype end = row + 1 < rows.size() ? rows.at(row + 1) : text.size();
        if (end > start && text.at(end - 1) == u'\n') --end;
        if (end > start && text.at(end - 1) == u'\r') --end;
        out.append(text.mid(start, end - start));
    }
    return out;
}

TEST(TextCuts, CarriageReturnLineFeedAndBothEndLines) {
    struct Case {
        const char* name;
        QString text;
        QList<qsizetype> lines;
        QStringList rows;
    };
    const QList<Case> cases = {
        {"line feeds", "ab\ncd\n", {0, 3}, {"ab", "cd"}},
        {"bare carriage returns", "ab\rcd\r", {0, 3}, {"ab", "cd"}},
        {"both together", "ab\r\ncd\r\n", {0, 4}, {"ab", "cd"}},
        {"mixed, empty lines",
         "a\r\rb\n\nc\r\n\r\nd",
         {0, 2, 3, 5, 6, 9, 11},
         {"a", "", "b", "", "c", "", "d"}},
        {"no end", "abc", {0}, {"abc"}},
        {"empty", "", {}, {}},
        {"only breaks", "\n\r\r\n", {0, 1, 2}, {"", "", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextCuts::lineStarts(c.text), c.lines) << c.name;
        EXPECT_EQ(rowsOf(c.text, 8), c.rows) << c.name;
    }
}

TEST(TextCuts, RowsAreBoundedAndKeepCharactersWhole) {
    // A line of 20 characters in rows of 8; a pair of surrogates at the edge goes to the next.
    EXPECT_EQ(rowsOf(QString(20, u'x'), 8), (QStringList{"xxxxxxxx", "xxxxxxxx", "xxxx"}));
    const QString emoji = QStringLiteral("\U0001F600");
    const QString line = QString(7, u'a') + emoji + QStringLiteral("bc");
    EXPECT_EQ(rowsOf(line, 8), (QStringList{QString(7, u'a'), emoji + "bc"}));
    // Many rows, past the marks kept every few rows: each start is where it is counted.
    QString many;
    QList<qsizetype> starts;
    for (int i = 0; i < 1000; ++i) {
        starts.append(many.size());
        many += QString(i % 13, u'z') + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    }
    const TextCuts::RowStarts rows(many, 60);
    EXPECT_EQ(rows.toList(), starts);
    for (const qsizetype at : {qsizetype(0), starts[64], starts[65] + 1, starts[999] + 3})
        EXPECT_EQ(rows.at(rows.rowOf(at)),
                  *(std::upper_bound(starts.cbegin(), starts.cend(), at) - 1));
    EXPECT_EQ(rows.rowOf(many.size() + 10), 999);
    // A list made elsewhere with steps too long for two bytes reads back whole.
    const QList<qsizetype> far = {0, 5, 100000, 100001, 5000000};
    EXPECT_EQ(TextCuts::RowStarts::fromList(far).toList(), far);
    EXPECT_EQ(TextCuts::RowStarts::fromList(far).rowOf(150000), 3);
}

TEST(TextCuts, RowsOfManyLinesCostTwoBytesEach) {
    // Twenty million bare line feeds: the rows take about two bytes each, not sixteen.
    const QString feeds(2000000, u'\n');
    const TextCuts::RowStarts rows(feeds, 80);
    EXPECT_EQ(rows.size(), 2000000);
    EXPECT_EQ(rows.at(1999999), 1999999);
}

TEST(TextCuts, AHeadEndsAtALineEndOrAWholeCharacter) {
    EXPECT_FALSE(TextCuts::head(QStringLiteral("court"), 10).cut);
    EXPECT_EQ(TextCuts::head(QStringLiteral("court"), 10).shown, 5);
    // A line end in the limit's second half is where the head ends.
    const TextCuts::Head atLine = TextCuts::head(QStringLiteral("aaaaaaa\nbbbbbbbbbb"), 10);
    EXPECT_TRUE(atLine.cut);
    EXPECT_EQ(atLine.shown, 7);
    EXPECT_EQ(TextCuts::head(QStringLiteral("aaaaaaa\rbbbbbbbbbb"), 10).shown, 7);
    // None there: the limit, never between the halves of a character.
    const QString emoji = QStringLiteral("\U0001F600");
    EXPECT_EQ(TextCuts::head(QString(9, u'a') + emoji + "b", 10).shown, 9);
    EXPECT_EQ(TextCuts::head(QString(30, u'a'), 10).shown, 10);
    const QString note = TextCuts::cutNote(10, 2000000, QStringLiteral("Copie-le."));
    EXPECT_TRUE(note.startsWith(QStringLiteral("Texte coupé ici : la vue en montre 10 caractères")))
        << note.toStdString();
    EXPECT_TRUE(note.endsWith(QStringLiteral("Copie-le."))) << note.toStdString();
    // Grouped the French way whatever the system's language, as the mail's cut line is.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(TextCuts::cutNote(100000, 2000000, QStringLiteral("Copie-le.")),
              QStringLiteral("Texte coupé ici : la vue en montre 100\u202F000 caractères sur "
                             "2\u202F000\u202F000. Copie-le."));
    EXPECT_EQ(TextCuts::number(7), QStringLiteral("7"));
    QLocale::setDefault(before);
}

TEST(TextCuts, NamesAndLinesAreBounded) {
    EXPECT_EQ(TextCuts::boundedName(QStringLiteral("  Une ligne\r\net une autre\t ")),
              QStringLiteral("Une ligne et une autre"));
    const QString name = TextCuts::boundedName(QString(900000, u'x'));
    EXPECT_EQ(name.size(), 301);
    EXPECT_TRUE(name.endsWith(QChar(0x2026)));
    const QString emoji = QStringLiteral("\U0001F600");
    const QString cut = TextCuts::boundedName(QString(299, u'a') + emoji + "b");
    EXPECT_EQ(cut, QString(299, u'a') + QChar(0x2026));
    EXPECT_EQ(TextCuts::boundedName(QString(300, u'a')), QString(300, u'a'));
    EXPECT_EQ(TextCuts::boundedLine(QString(498, u'a') + emoji, 500), QString(498, u'a') + emoji);
    EXPECT_EQ(TextCuts::boundedLine(QString(499, u'a') + emoji + "c", 500),
              QString(499, u'a') + QChar(0x2026));
}

// A list from outside shows a bounded head of bounded items; our line says how many more.
TEST(TextCuts, ListsShowABoundedHead) {
    QStringList steps;
    for (int i = 0; i < 3000; ++i)
        steps.append(QStringLiteral("etape %1").arg(i));
    steps[1] = QString(2000000, u'x');
    const QStringList shown = TextCuts::shownItems(steps);
    ASSERT_EQ(shown.size(), TextCuts::itemsShown);
    EXPECT_EQ(shown.at(0), QStringLiteral("etape 0"));
    EXPECT_EQ(shown.at(1), QString(TextCuts::itemLength, u'x') + QChar(0x2026));
    EXPECT_EQ(TextCuts::shownItems({QStringLiteral("a"), QStringLiteral("b")}).size(), 2);
    EXPECT_EQ(
        TextCuts::listNote(200, 3000),
        QStringLiteral("Liste coupée ici : la vue en montre 200 sur 3\u202F000 (2\u202F800 de "
                       "plus)."));
    EXPECT_EQ(TextCuts::listNote(2, 3, QStringLiteral("Voila.")),
              QStringLiteral("Liste coupée ici : la vue en montre 2 sur 3 (1 de plus). Voila."));
    EXPECT_EQ(TextCuts::listNote(200, 200), QString());
}

// A name in a line of ours is isolated, and marks of its own cannot undo the isolate.
TEST(TextCuts, IsolatedNamesReorderNothingAround) {
    const QChar fsi(0x2068);
    const QChar pdi(0x2069);
    EXPECT_EQ(TextCuts::isolated(u"Mon site"), fsi + QStringLiteral("Mon site") + pdi);
    EXPECT_EQ(TextCuts::isolated(QStringLiteral("a\u202Eb\u2069c\u202Ad\u2066e")),
              fsi + QStringLiteral("abcde") + pdi);
    // Marks and joiners stay: scripts and emoji need them.
    EXPECT_EQ(TextCuts::isolated(QStringLiteral("\u200Fx\u200Dy")),
              fsi + QStringLiteral("\u200Fx\u200Dy") + pdi);
    EXPECT_EQ(TextCuts::isolated(u""), QString(fsi) + pdi);
    // Read aloud, the same name has no marks of order at all.
    EXPECT_EQ(TextCuts::boundedName(TextCuts::isolated(u"Projet \u202Eesrever")),
              QStringLiteral("Projet esrever"));
}

} // namespace
