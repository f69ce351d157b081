#include "core/Text.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <QVarLengthArray>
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
    // Among the first 256 code points every one is a character of its own, but a carriage
    // return before a line feed: when the cut and the unit after it hold no other, it falls
    // after `count` units.
    const auto alone = [](QChar c) { return c.unicode() < 0x100 && c != u'\r'; };
    if (std::all_of(text.cbegin(), text.cbegin() + count + 1, alone)) return text.left(count);
    // The finder reads its whole text, and a message may be long: it reads a beginning that
    // grows until it holds the characters. A boundary depends only on what comes before it and
    // on the code point that starts there, so one found at least two units before the end of a
    // beginning is one of the whole text.
    for (qsizetype length = 4 * count + 16;; length *= 2) {
        const bool whole = length >= text.size();
        const QStringView part = QStringView(text).left(whole ? text.size() : length);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
        qsizetype found = 0;
        while (found < count && finder.toNextBoundary() >= 0)
            ++found;
        if (found == count && (whole || finder.position() <= part.size() - 2))
            return text.left(finder.position());
        if (whole) return text;
    }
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

namespace {

// Appends one code point's lower case, as QString::toLower writes it, and returns the end.
// `changed` becomes true when the lower case differs from the code point.
char16_t* appendLowered(char32_t code, char16_t* out, bool& changed) {
    if (code < 0x80) {
        const bool capital = code >= u'A' && code <= u'Z';
        changed = changed || capital;
        *out++ = char16_t(capital ? code + 32 : code);
        return out;
    }
    // The one lower case longer than its letter: the dotted capital I keeps its dot.
    if (code == 0x130) {
        changed = true;
        *out++ = u'i';
        *out++ = u'\u0307';
        return out;
    }
    const char32_t lower = QChar::toLower(code);
    changed = changed || lower != code;
    if (QChar::requiresSurrogates(lower)) {
        *out++ = QChar::highSurrogate(lower);
        *out++ = QChar::lowSurrogate(lower);
    } else {
        *out++ = char16_t(lower);
    }
    return out;
}

} // namespace

bool loweredContains(QStringView text, QStringView lowered) {
    if (lowered.isEmpty()) return true;
    // As QString::toLower: high surrogates that end the text are left as they are, and once a
    // letter has changed, every later unpaired surrogate becomes the replacement character.
    qsizetype lowerable = text.size();
    while (lowerable > 0 && text[lowerable - 1].isHighSurrogate())
        --lowerable;
    bool changed = false;
    // The text is lowered a piece at a time into one buffer that keeps, ahead of each piece,
    // the end of the one before: a match across two pieces is found in the second.
    constexpr qsizetype piece = 2048;
    const qsizetype kept = lowered.size() - 1;
    // Each unit lowers to at most two; a piece may end inside a surrogate pair.
    QVarLengthArray<char16_t, 2 * piece + 64> buffer(kept + 2 * std::min(piece, text.size()) + 2);
    char16_t* const start = buffer.data();
    qsizetype carried = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        char16_t* out = start + carried;
        const qsizetype end = std::min(text.size(), at + piece);
        while (at < end) {
            const char16_t unit = text[at].unicode();
            ++at;
            // Most text is ASCII, which lowers by itself, and never lies among the high
            // surrogates that end the text.
            if (unit < 0x80) {
                const bool capital = char16_t(unit - u'A') < 26;
                changed = changed || capital;
                *out++ = capital ? char16_t(unit + 32) : unit;
            } else if (at > lowerable) {
                *out++ = unit;
            } else if (QChar::isHighSurrogate(unit) && at < lowerable &&
                       QChar::isLowSurrogate(text[at].unicode())) {
                out = appendLowered(QChar::surrogateToUcs4(unit, text[at].unicode()), out, changed);
                ++at;
            } else if (QChar::isSurrogate(unit)) {
                *out++ = changed ? char16_t(QChar::ReplacementCharacter) : unit;
            } else {
                out = appendLowered(unit, out, changed);
            }
        }
        const QStringView window(start, out - start);
        if (window.contains(lowered)) return true;
        carried = std::min(kept, window.size());
        std::copy(out - carried, out, start);
    }
    return false;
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
