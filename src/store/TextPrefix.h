#pragma once

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

// Texts cut and counted by user-perceived characters (grapheme clusters), so that a cut never
// splits an accented letter or an emoji, and trimmed of spaces without touching line breaks.

// The first `count` user-perceived characters of a text (the whole text when shorter).
inline QString firstCharacters(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    // A text of at most `count` code units cannot hold more characters than that.
    if (text.size() <= count) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype i = 0; i < count; ++i) {
        if (finder.toNextBoundary() < 0) return text;
    }
    return text.left(finder.position());
}

// How many user-perceived characters a text holds.
inline qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

// The text without the characters that `strip` accepts at either end.
template <typename Predicate>
QString trimmedWhere(const QString& text, Predicate strip) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text.at(begin)))
        ++begin;
    while (end > begin && strip(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// A tab or a Unicode space separator; never a line break.
inline bool isSpaceOrTab(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The text without spaces and tabs at either end; line breaks stay.
inline QString trimmedSpaces(const QString& text) {
    return trimmedWhere(text, isSpaceOrTab);
}
