#include "ui/main/transcript/CodeHighlighter.h"

#include "core/Text.h"
#include "ui/controls/Theme.h"

#include <QSet>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

// Every pass is a hand-written scan, linear in the code's length, with the matching rules of
// the regular expressions it stands for: a lazy "up to the nearest closing mark" pattern costs
// quadratic time on openers without a close, and the library's engine slows down sharply on
// long blocks.

namespace CodeHighlighter {

QColor keywordColor() {
    return QColor(0xC6, 0x78, 0xDD);
}
QColor stringColor() {
    return QColor(0x98, 0xC3, 0x79);
}
QColor numberColor() {
    return QColor(0xE5, 0xC0, 0x7B);
}
QColor commentColor() {
    return Theme::textTertiary();
}

namespace {

const QStringList& keywords() {
    static const QStringList words{
        "func",     "function",  "let",       "var",    "const",  "if",         "else",
        "for",      "while",     "return",    "class",  "struct", "enum",       "import",
        "from",     "export",    "def",       "async",  "await",  "try",        "catch",
        "except",   "throw",     "guard",     "switch", "case",   "break",      "continue",
        "in",       "of",        "new",       "this",   "self",   "nil",        "null",
        "None",     "true",      "false",     "True",   "False",  "public",     "private",
        "static",   "extension", "protocol",  "do",     "defer",  "where",      "init",
        "super",    "extends",   "interface", "type",   "void",   "instanceof", "yield",
        "override", "final",     "require",   "elif",   "lambda", "with",       "pass",
    };
    return words;
}

enum Paint : unsigned char {
    none,
    comment,
    string,
    number,
    keyword
};

struct Range {
    qsizetype start;
    qsizetype end;
};

qsizetype lineEnd(const QString& text, qsizetype from) {
    const qsizetype end = text.indexOf(u'\n', from);
    return end < 0 ? text.size() : end;
}

// `open` is set to the first opener whose close is missing: more code may still close it.
QList<Range> commentMatches(const QString& text, bool hashComments, bool htmlComments,
                            qsizetype& open) {
    // Once a closing mark is missing after some point, it is missing after every later one.
    bool blockCloses = true;
    bool htmlCloses = htmlComments;
    QList<Range> matches;
    qsizetype at = 0;
    while (at < text.size()) {
        const QStringView rest = QStringView(text).sliced(at);
        qsizetype end = -1;
        if (rest.startsWith(u"//")) {
            end = lineEnd(text, at);
        } else if (blockCloses && rest.startsWith(u"/*")) {
            const qsizetype close = text.indexOf(QLatin1String("*/"), at + 2);
            if (close < 0) {
                blockCloses = false;
                open = std::min(open, at);
            } else
                end = close + 2;
        }
        if (end < 0 && hashComments && rest.startsWith(u'#')) {
            end = lineEnd(text, at);
        } else if (end < 0 && htmlCloses && rest.startsWith(u"<!--")) {
            const qsizetype close = text.indexOf(QLatin1String("-->"), at + 4);
            if (close < 0) {
                htmlCloses = false;
                open = std::min(open, at);
            } else
                end = close + 3;
        }
        if (end < 0) {
            ++at;
            continue;
        }
        matches.append({at, end});
        // A "#" comment right before a line feed is empty of text but still moves on.
        at = std::max(end, at + 1);
    }
    return matches;
}

// Where a string opened by the quote at `open` closes: a backslash escapes the next character
// (never a line feed); only backtick strings may hold line feeds. -1 when it does not close,
// with `reached` set to where the scan stopped.
qsizetype closingQuote(const QString& text, qsizetype open, qsizetype& reached) {
    const QChar quote = text[open];
    const bool multiline = quote == u'`';
    qsizetype at = open + 1;
    while (at < text.size()) {
        const QChar c = text[at];
        if (c == quote) return at;
        if (c == u'\\') {
            if (at + 1 >= text.size() || text[at + 1] == u'\n') break;
            at += 2;
            continue;
        }
        if (c == u'\n' && !multiline) break;
        ++at;
    }
    reached = at;
    return -1;
}

// `open` is set to the first opener whose scan ran into the end of the text: more code may
// still close it. A scan stopped by a line feed stays stopped whatever follows.
QList<Range> stringMatches(const QString& text, qsizetype& open) {
    // Every quote inside a failed scan was escaped in it, so a string opened there would scan
    // the same way and fail at the same place: skip them.
    qsizetype failedUntil[3] = {-1, -1, -1};
    QList<Range> matches;
    qsizetype at = 0;
    while (at < text.size()) {
        const QChar c = text[at];
        const int kind = c == u'"' ? 0 : c == u'\'' ? 1 : c == u'`' ? 2 : -1;
        if (kind < 0 || at < failedUntil[kind]) {
            ++at;
            continue;
        }
        qsizetype reached = at;
        const qsizetype close = closingQuote(text, at, reached);
        if (close < 0) {
            if (reached >= text.size() || (text[reached] == u'\\' && reached + 1 == text.size()))
                open = std::min(open, at);
            failedUntil[kind] = reached;
            ++at;
            continue;
        }
        matches.append({at, close + 1});
        at = close + 1;
    }
    return matches;
}

// A character of a word, as word boundaries see it: letters, marks, decimal digits, connectors.
bool isWord(QChar c) {
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return c.isLetter();
    }
}

bool isDigit(QChar c) {
    return c.category() == QChar::Number_DecimalDigit;
}

qsizetype digitsEnd(const QString& text, qsizetype from) {
    while (from < text.size() && isDigit(text[from]))
        ++from;
    return from;
}

// Whole numbers and decimals standing as words of their own ("3.14"; not "x1", "1e5").
QList<Range> numberMatches(const QString& text) {
    const qsizetype n = text.size();
    const auto boundaryAfter = [&](qsizetype at) { return at == n || !isWord(text[at]); };
    QList<Range> matches;
    for (qsizetype at = 0; at < n; ++at) {
        if (!isDigit(text[at]) || (at > 0 && isWord(text[at - 1]))) continue;
        const qsizetype whole = digitsEnd(text, at);
        qsizetype end = -1;
        if (whole + 1 < n && text[whole] == u'.' && isDigit(text[whole + 1])) {
            const qsizetype fraction = digitsEnd(text, whole + 1);
            if (boundaryAfter(fraction)) end = fraction;
        }
        if (end < 0 && boundaryAfter(whole)) end = whole;
        if (end >= 0) matches.append({at, end});
        at = std::max(at, (end >= 0 ? end : whole) - 1);
    }
    return matches;
}

// Keywords standing as whole words.
QList<Range> keywordMatches(const QString& text) {
    static const QSet<QString> words(keywords().cbegin(), keywords().cend());
    static const qsizetype longestKeyword = [] {
        qsizetype longest = 0;
        for (const QString& word : keywords())
            longest = std::max(longest, word.size());
        return longest;
    }();
    QList<Range> matches;
    qsizetype at = 0;
    while (at < text.size()) {
        if (!isWord(text[at])) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < text.size() && isWord(text[end]))
            ++end;
        // Looked up over the code's own characters: a word is not copied to be looked up.
        if (end - at <= longestKeyword &&
            words.contains(QString::fromRawData(text.constData() + at, end - at)))
            matches.append({at, end});
        at = end;
    }
    return matches;
}

// The last line start at or before `at`.
qsizetype lineStartAt(const QString& text, qsizetype at) {
    return at <= 0 ? 0 : text.lastIndexOf(u'\n', at - 1) + 1;
}

// The last line start before which nothing can change colour, whatever is appended to `code`:
// no comment or string runs across it, and no opener before it may still be closed later. A
// line's colours depend on nothing before it but that, so colouring may start again there.
qsizetype settledAt(const QString& code, qsizetype open, const QList<Range>& comments,
                    const QList<Range>& strings) {
    qsizetype settled = lineStartAt(code, std::min(open, code.size()));
    for (bool moved = true; moved && settled > 0;) {
        moved = false;
        for (const QList<Range>* matches : {&comments, &strings}) {
            // Matches come in order and never overlap: only the last one starting before
            // `settled` may run across it.
            auto last =
                std::lower_bound(matches->cbegin(), matches->cend(), settled,
                                 [](const Range& match, qsizetype at) { return match.start < at; });
            if (last == matches->cbegin()) continue;
            --last;
            if (last->end > settled) {
                settled = lineStartAt(code, last->start);
                moved = true;
            }
        }
    }
    return settled;
}

bool tooLongToColour(const QString& code) {
    return code.size() > 19999 && Text::characterCount(code) > 19999;
}

StyledText coloured(const QString& code, const QString& language, qsizetype& settled) {
    StyledText result;
    const QString lang = language.toLower();
    static const QStringList hashLanguages{"py", "python", "sh",   "bash", "zsh",
                                           "rb", "ruby",   "yaml", "yml",  ""};
    static const QStringList htmlLanguages{"html", "xml", "svg", "md", ""};

    // A range that would split a user-perceived character is left alone.
    std::vector<bool> boundary(size_t(code.size() + 1), false);
    // Below U+0300 nothing joins a character to the one before it, but a line feed after a
    // carriage return: most code is read that way without the boundary finder.
    if (std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c.unicode() < 0x300; })) {
        std::fill(boundary.begin(), boundary.end(), true);
        for (qsizetype at = 1; at < code.size(); ++at)
            if (code[at] == u'\n' && code[at - 1] == u'\r') boundary[size_t(at)] = false;
    } else {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, code);
        for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
            boundary[size_t(at)] = true;
    }

    std::vector<Paint> paint(size_t(code.size()), none);
    std::vector<int> protectedBefore; // protected code units before each offset

    const auto apply = [&](const QList<Range>& matches, Paint colour, bool protect) {
        for (const Range& match : matches) {
            if (!protect &&
                protectedBefore[size_t(match.end)] - protectedBefore[size_t(match.start)] > 0)
                continue;
            if (!boundary[size_t(match.start)] || !boundary[size_t(match.end)]) continue;
            std::fill(paint.begin() + match.start, paint.begin() + match.end, colour);
        }
    };

    qsizetype open = code.size();
    const QList<Range> comments =
        commentMatches(code, hashLanguages.contains(lang), htmlLanguages.contains(lang), open);
    apply(comments, comment, true);
    const QList<Range> strings = stringMatches(code, open);
    apply(strings, string, true);
    settled = settledAt(code, open, comments, strings);

    // So far only the protecting passes have painted.
    protectedBefore.assign(size_t(code.size() + 1), 0);
    for (qsizetype at = 0; at < code.size(); ++at)
        protectedBefore[size_t(at + 1)] = protectedBefore[size_t(at)] + (paint[size_t(at)] != none);

    apply(numberMatches(code), number, false);
    apply(keywordMatches(code), keyword, false);

    const QColor colours[] = {QColor(), commentColor(), stringColor(), numberColor(),
                              keywordColor()};
    qsizetype start = 0;
    while (start < code.size()) {
        qsizetype end = start + 1;
        while (end < code.size() && paint[size_t(end)] == paint[size_t(start)])
            ++end;
        StyledRun style;
        if (paint[size_t(start)] != none) style.color = colours[paint[size_t(start)]];
        result.append(code.mid(start, end - start), style);
        start = end;
    }
    return result;
}

} // namespace

StyledText attributed(const QString& code, const QString& language, qsizetype* settled) {
    qsizetype at = 0;
    StyledText result;
    if (tooLongToColour(code))
        result.text = code;
    else
        result = coloured(code, language, at);
    if (settled) *settled = at;
    return result;
}

void grow(StyledText& styled, qsizetype& settled, const QString& code, const QString& language) {
    if (settled <= 0 || settled > styled.text.size() || !code.startsWith(styled.text) ||
        tooLongToColour(code)) {
        styled = attributed(code, language, &settled);
        return;
    }
    qsizetype further = 0;
    const StyledText rest = coloured(code.sliced(settled), language, further);
    // Runs before `settled` stay as they were; the one reaching past it is cut there.
    while (!styled.runs.isEmpty() && styled.runs.last().start >= settled)
        styled.runs.removeLast();
    if (!styled.runs.isEmpty()) {
        StyledRun& last = styled.runs.last();
        last.length = std::min(last.length, settled - last.start);
    }
    styled.text = code;
    for (StyledRun run : rest.runs) {
        run.start += settled;
        StyledRun* last = styled.runs.isEmpty() ? nullptr : &styled.runs.last();
        if (last && last->start + last->length == run.start && last->sameStyle(run))
            last->length += run.length;
        else
            styled.runs.append(std::move(run));
    }
    settled += further;
}

} // namespace CodeHighlighter
