#include "core/Text.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTextBoundaryFinder>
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

// What a finder over the whole text gives.
QString cutByWholeText(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype i = 0; i < count; ++i)
        if (finder.toNextBoundary() < 0) return text;
    return text.left(finder.position());
}

// Latin text is cut after as many units as characters, unless what stands at the cut joins
// the character before it.
TEST(Text, CutsLatinTextWhereItsCharactersEnd) {
    const QString atCut[] = {QStringLiteral("x"),      QStringLiteral("\u00E9"),
                             QStringLiteral("\u0301"), QStringLiteral("\u200D"),
                             QStringLiteral("\r\n"),   QStringLiteral("\r"),
                             QStringLiteral("\n"),     QStringLiteral("\U0001F3FD"),
                             QStringLiteral("\u00AD"), QStringLiteral("\u0085")};
    for (qsizetype count = 1; count <= 8; ++count) {
        for (const QString& joint : atCut) {
            for (qsizetype at = std::max<qsizetype>(0, count - 2); at <= count + 1; ++at) {
                const QString text = QString(at, u'a') + joint + QStringLiteral("bcdefghijk");
                EXPECT_EQ(Text::firstCharacters(text, count), cutByWholeText(text, count))
                    << count << " characters, U+"
                    << QString::number(joint[0].unicode(), 16).toStdString() << " at " << at;
            }
        }
    }
}

// The beginning of a long text is cut where a finder over the whole text would cut it, also
// when a character spreads over the place where the cut reads only part of the text.
TEST(Text, CutsTheBeginningOfALongTextAsTheWholeTextWould) {
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // Latin letters, a control and a soft hyphen: each a character of its own.
    const QString latin = QStringLiteral("Voila\u00E9\u00A0t\u0085\u00AD");
    const QString pieces[] = {QStringLiteral("a"),
                              eAcute,
                              family,
                              flag,
                              QStringLiteral("\r\n"),
                              QStringLiteral("\U0001F44D\U0001F3FD"),
                              QStringLiteral("e\u0301\u0302"),
                              QStringLiteral("\r"),
                              latin,
                              latin,
                              latin,
                              latin};
    QRandomGenerator random(70);
    for (int round = 0; round < 400; ++round) {
        QString text;
        const int length = 50 + int(random.bounded(800));
        while (text.size() < length)
            text += pieces[random.bounded(int(std::size(pieces)))];
        const qsizetype count = 1 + random.bounded(120);
        ASSERT_EQ(Text::firstCharacters(text, count), cutByWholeText(text, count))
            << "round " << round << ", " << count << " characters of " << text.size() << " units";
    }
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

// The reference: the search through every message is a plain substring test of the lower-cased
// text.
bool lowerThenContains(const QString& text, const QString& lowered) {
    return text.toLower().contains(lowered);
}

// Every code point lowers as QString::toLower lowers it: between two markers, the lowered text
// holds exactly the reference's lower case.
TEST(LoweredContains, LowersEveryCodePointAsTheStringDoes) {
    QStringList wrong;
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        if (QChar::isSurrogate(code)) continue;
        // An unpaired surrogate after it is replaced only when a letter before it changed.
        const QString letter = QString::fromUcs4(&code, 1);
        for (const QString& text : {u'<' + letter + u'>', u'<' + letter + QChar(0xDC00) + u'>'}) {
            if (!Text::loweredContains(text, text.toLower()) && wrong.size() < 10)
                wrong.append(QString::number(code, 16));
        }
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u' ').toStdString();
}

TEST(LoweredContains, AnswersAsLowerCasingThenSearching) {
    const QString filler(3000, u'x');
    const struct {
        const char* name;
        QString text;
        QString query;
    } cases[] = {
        {"a capital in the title", "Le Fichier Main.cpp", "fichier main"},
        {"accented capitals", QStringLiteral("ÉTÉ À PARIS"), QStringLiteral("été à")},
        {"the dotted capital I keeps its dot", QStringLiteral("İstanbul"), "istanbul"},
        {"the dot itself", QStringLiteral("İstanbul"), QStringLiteral("i\u0307s")},
        {"the Kelvin sign is a k", QStringLiteral("20 \u212A"), "20 k"},
        {"no final sigma", QStringLiteral("ΟΔΟΣ"), QStringLiteral("οδος")},
        {"a letter beyond the first plane", QStringLiteral("\U00010400 ok"),
         QStringLiteral("\U00010428 ok")},
        {"an unpaired half", QStringLiteral("A") + QChar(0xD800) + QStringLiteral("B"),
         QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")},
        {"a half at the end", QStringLiteral("AB") + QChar(0xD801), QStringLiteral("b")},
        {"across the pieces it is lowered in", filler + "Fin DU texte", "xfin du texte"},
        {"a long query across the pieces", filler + "ABC" + filler, "xabc" + filler},
        {"the empty query", "Texte", ""},
        {"the empty text", "", "a"},
        {"both empty", "", ""},
        {"a query longer than the text", "ab", "abc"},
        {"a query in capitals finds nothing", "TEXTE", "TEXTE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::loweredContains(c.text, c.query), lowerThenContains(c.text, c.query));
    }
    EXPECT_TRUE(Text::loweredContains(filler + "Fin DU texte", u"xfin du texte"));
    EXPECT_FALSE(Text::loweredContains(QStringLiteral("İstanbul"), u"istanbul"));
}

// Random texts made of the pieces that matter, some long enough to be lowered in several
// pieces; queries cut from their lower case (found) or made of pieces (mostly not).
TEST(LoweredContains, MatchesLowerCasingThenSearchingOnRandomTexts) {
    // Capitals and their lower cases, the dotted I and its dot, the Kelvin sign, the sigmas, a
    // letter beyond the first plane, unpaired surrogates.
    QStringList pieces =
        QStringLiteral("a B \u00C9 \u00E9 \u0130 i \u0307 \u212A k \u03A3 \u03C2 xyz").split(u' ');
    pieces << QStringLiteral(" ") << QString::fromUcs4(U"\U00010400") << QString(QChar(0xD800))
           << QString(QChar(0xDC00));
    QRandomGenerator random(20261215);
    for (int round = 0; round < 3000; ++round) {
        const int length = round % 10 == 0 ? 1500 + random.bounded(2000) : random.bounded(40);
        QString text;
        for (int i = 0; i < length; ++i)
            text += pieces[random.bounded(pieces.size())];
        QString query;
        const QString lowered = text.toLower();
        if (round % 2 == 0 && !lowered.isEmpty()) {
            const qsizetype from = random.bounded(lowered.size());
            query = lowered.mid(from,
                                1 + random.bounded(std::min<qsizetype>(12, lowered.size() - from)));
        } else {
            for (int i = 0, n = 1 + random.bounded(4); i < n; ++i)
                query += pieces[random.bounded(pieces.size())].toLower();
        }
        ASSERT_EQ(Text::loweredContains(text, query), lowered.contains(query))
            << "round " << round << ", query " << query.toStdString();
    }
}

} // namespace
