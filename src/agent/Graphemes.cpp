/*
 * Splits, counts and cuts text with Qt's grapheme boundary finder, so that a cluster is not cut in
 * half; each call walks the text from its start and keeps no state.
 */
#include "Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

QStringList split(const QString& text) {
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) parts.append(text.mid(start, end - start));
        start = end;
    }
    return parts;
}

qsizetype count(const QString& text) {
    qsizetype n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        if (finder.position() > start) ++n;
        start = finder.position();
    }
    return n;
}

QString prefix(const QString& text, qsizetype limit) {
    if (limit <= 0) return {};
    // Fewer UTF-16 units than the limit means fewer characters too.
    if (text.size() <= limit) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1) {
        // With "e", U+0301 and "a", a limit of 1 stops at position 2 and returns the letter with
        // its accent.
        if (++n == limit) return text.left(finder.position());
    }
    return text;
}

} // namespace Graphemes
