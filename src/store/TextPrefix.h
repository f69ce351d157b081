#pragma once

#include <QString>
#include <QTextBoundaryFinder>

// The first `count` user-perceived characters of a text, so that a cut never splits an
// accented letter or an emoji.
inline QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int i = 0; i < count; ++i) {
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
