#include "core/Text.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace Text {

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString firstCharacters(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    // A text of at most `count` code units cannot hold more characters than that.
    if (text.size() <= count) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype i = 0; i < count; ++i) {
        if (finder.toNextBoundary() < 0) return text;
    }
    return text.left(finder.position());
}

QString lastCharacters(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    if (text.size() <= count) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    for (qsizetype i = 0; i < count; ++i) {
        if (finder.toPreviousBoundary() <= 0) return text;
    }
    return text.mid(finder.position());
}

QStringList characters(const QString& text) {
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        parts.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return parts;
}

bool isSpaceOrTab(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedSpaces(QStringView text) {
    return trimmedWhere(text, isSpaceOrTab);
}

QString trimmedSpaces(const QString& text) {
    return trimmedWhere(text, isSpaceOrTab);
}

namespace {
bool isAsciiBlank(QChar c) {
    return c == u' ' || c == u'\t';
}
} // namespace

QStringView trimmedAsciiBlanks(QStringView text) {
    return trimmedWhere(text, isAsciiBlank);
}

QString trimmedAsciiBlanks(const QString& text) {
    return trimmedWhere(text, isAsciiBlank);
}

} // namespace Text
