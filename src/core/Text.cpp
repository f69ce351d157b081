#include "core/Text.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>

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

int editDistance(const QStringList& left, const QStringList& right) {
    QList<int> previous(right.size() + 1);
    for (qsizetype j = 0; j <= right.size(); ++j)
        previous[j] = int(j);
    QList<int> current(right.size() + 1);
    for (qsizetype i = 0; i < left.size(); ++i) {
        current[0] = int(i + 1);
        for (qsizetype j = 0; j < right.size(); ++j) {
            const int substitution = previous[j] + (left.at(i) == right.at(j) ? 0 : 1);
            current[j + 1] = std::min({previous[j + 1] + 1, current[j] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous.last();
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

QString replacedAll(QStringView text, std::initializer_list<Replacement> replacements) {
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0; // text before this position is already in the result
    qsizetype at = 0;
    while (at < text.size()) {
        const QChar c = text.at(at);
        const Replacement* found = nullptr;
        for (const Replacement& replacement : replacements) {
            if (!replacement.from.isEmpty() && replacement.from.front() == c &&
                text.sliced(at).startsWith(replacement.from)) {
                found = &replacement;
                break;
            }
        }
        if (!found) {
            ++at;
            continue;
        }
        result.append(text.sliced(copied, at - copied));
        result.append(found->to);
        at += found->from.size();
        copied = at;
    }
    result.append(text.sliced(copied));
    return result;
}

} // namespace Text
