#include "Characters.h"

#include <QTextBoundaryFinder>

namespace Characters {

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString prefix(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    // A text of at most `count` code units cannot hold more characters than that.
    if (text.size() <= count) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    qsizetype position = 0;
    while (n < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) break;
        position = next;
        ++n;
    }
    return text.left(position);
}

bool isWhitespace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedWhitespace(const QString& text) {
    return trimmedWhitespace(QStringView(text)).toString();
}

QStringView trimmedWhitespace(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhitespace(text.at(start)))
        ++start;
    while (end > start && isWhitespace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace Characters
