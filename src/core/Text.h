#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <initializer_list>

/// Counting, cutting and trimming texts the way every layer needs them: by user-perceived
/// characters (grapheme clusters), so a cut never splits an accented letter or an emoji, and
/// trimming blanks without touching line breaks.
namespace Text {

/// How many user-perceived characters the text holds.
qsizetype characterCount(const QString& text);

/// The first `count` user-perceived characters (the whole text when shorter).
QString firstCharacters(const QString& text, qsizetype count);

/// The last `count` user-perceived characters (the whole text when shorter).
QString lastCharacters(const QString& text, qsizetype count);

/// The text split into its user-perceived characters.
QStringList characters(const QString& text);

// The Levenshtein distance between two lists of characters (as `characters` gives them).
int editDistance(const QStringList& left, const QStringList& right);

/// A tab or a Unicode space separator; never a line break.
bool isSpaceOrTab(QChar c);

/// The text without the characters that `strip` accepts at either end.
template <typename Predicate>
QStringView trimmedWhere(QStringView text, Predicate strip) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text.at(begin)))
        ++begin;
    while (end > begin && strip(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

template <typename Predicate>
QString trimmedWhere(const QString& text, Predicate strip) {
    return trimmedWhere(QStringView(text), strip).toString();
}

/// Without tabs and Unicode space separators at either end; line breaks stay.
QStringView trimmedSpaces(QStringView text);
QString trimmedSpaces(const QString& text);

/// The value of one hexadecimal digit, either case; -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// One search and its replacement for `replacedAll`.
struct Replacement {
    QStringView from;
    QStringView to;
};

/// The text with every occurrence of each `from` replaced, in one pass from the start: at each
/// position the first pair of the list that matches wins, and replaced text is never searched
/// again. Linear in the text's length whatever the number of replacements.
QString replacedAll(QStringView text, std::initializer_list<Replacement> replacements);

/// Whether `text.toLower()` contains `lowered`, a query the caller has already lower-cased,
/// without making the lowered copy: the same answer for every text, from the same case tables,
/// in a fraction of the time (searching every message of every conversation as a person types).
bool loweredContains(QStringView text, QStringView lowered);

/// Without ASCII spaces and tabs at either end; every other blank stays.
QStringView trimmedAsciiBlanks(QStringView text);
QString trimmedAsciiBlanks(const QString& text);

} // namespace Text
