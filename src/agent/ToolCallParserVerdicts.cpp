#include "agent/ToolCallParser.h"
#include "agent/ToolCatalogue.h"
#include "core/Text.h"

#include <QTextBoundaryFinder>

namespace {

const QString writeOpeningMarker = QStringLiteral("<<<ECRIRE");
const QString quotedToolKey = QStringLiteral("\"tool\"");

bool isDebris(const QString& line) {
    const QString trimmed = Text::trimmedSpaces(line);
    if (trimmed.isEmpty()) return false;
    for (const QChar c : trimmed) {
        if (c != u'>' && c != u'\\') return false;
    }
    return true;
}

bool isBlank(const QString& line) {
    return Text::trimmedSpaces(line).isEmpty();
}

// Whether some catalogue name stands between double quotes in the text, in one pass: every
// quote is looked at once, with the few characters a tool name can span after it.
bool holdsQuotedToolName(const QString& text) {
    qsizetype longest = 0;
    for (const QString& name : TOOL_NAMES())
        longest = std::max(longest, name.size());
    for (qsizetype quote = text.indexOf(u'"'); quote >= 0;) {
        const qsizetype next = text.indexOf(u'"', quote + 1);
        if (next < 0) return false;
        if (next - quote - 1 <= longest &&
            TOOL_NAMES().contains(QStringView(text).mid(quote + 1, next - quote - 1)))
            return true;
        quote = next;
    }
    return false;
}

// The value of `key` in a JSON text that may be cut off: after the first `"key" : "` (any
// whitespace around the colon), characters up to the closing quote, escapes resolved by
// keeping the escaped character as it is, at most about 120 characters.
std::optional<QString> capture(const QString& text, const QString& key) {
    const QString quotedKey = u'"' + key + u'"';
    qsizetype valueStart = -1;
    for (qsizetype found = text.indexOf(quotedKey); found >= 0;
         found = text.indexOf(quotedKey, found + 1)) {
        qsizetype i = found + quotedKey.size();
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        if (i >= text.size() || text.at(i) != u':') continue;
        ++i;
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        if (i < text.size() && text.at(i) == u'"') {
            valueStart = i + 1;
            break;
        }
    }
    if (valueStart < 0) return std::nullopt;

    // The value is read from a window of the text that doubles until the value ends inside it,
    // so that a long answer is not cut into characters whole for a value of about 120. Whether
    // a character ends at some place depends only on the text up to that place: every end short
    // of the window's own is an end in the whole text too.
    const QStringView all = QStringView(text).mid(valueStart);
    for (qsizetype window = 1024;; window *= 2) {
        const QStringView rest = all.left(window);
        const bool whole = rest.size() == all.size();
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, rest.data(), rest.size());
        QString value;
        qsizetype kept = 0;
        bool escaped = false;
        bool windowTooShort = false;
        for (qsizetype start = 0, end = characters.toNextBoundary(); end != -1;
             start = end, end = characters.toNextBoundary()) {
            if (end == rest.size() && !whole) {
                windowTooShort = true;
                break;
            }
            const QStringView character = rest.mid(start, end - start);
            if (escaped) {
                value.append(character);
                ++kept;
                escaped = false;
            } else if (character == u"\\") {
                escaped = true;
            } else if (character == u"\"") {
                break;
            } else {
                value.append(character);
                if (++kept > 120) break;
            }
        }
        if (windowTooShort) continue;
        if (value.isEmpty()) return std::nullopt;
        return value;
    }
}

} // namespace

QString unwrapWriteMarkers(const QString& content) {
    QStringList lines = content.split(u'\n');
    qsizetype first = 0;
    while (first < lines.size() &&
           Text::trimmedSpaces(lines.at(first)).startsWith(writeOpeningMarker))
        ++first;
    qsizetype end = lines.size();
    while (end > first) {
        if (isDebris(lines.at(end - 1)))
            end -= 1;
        else if (end - 1 > first && isBlank(lines.at(end - 1)) && isDebris(lines.at(end - 2)))
            end -= 1;
        else
            break;
    }
    return lines.mid(first, end - first).join(u'\n');
}

bool ParsedAnswer::isBrokenCall() const {
    if (m_call) return false;
    if (m_text.contains(writeOpeningMarker)) return true;
    if (!m_text.contains(u'{')) return false;
    if (!m_text.contains(quotedToolKey) && !m_text.contains(u"'tool'")) return false;
    return holdsQuotedToolName(m_text);
}

bool ParsedAnswer::isPartialCall() const {
    if (m_call) return false;
    if (m_text.contains(writeOpeningMarker)) return true;
    // Without a call, the parse went past the write block and kept the text without fences.
    const QStringView stripped = QStringView(m_withoutFences).trimmed();
    const qsizetype brace = stripped.indexOf(u'{');
    if (brace < 0) return false;
    return stripped.indexOf(quotedToolKey, brace) >= 0;
}

std::optional<ToolHint> ParsedAnswer::hint() const {
    return partialToolHint(m_text);
}

bool looksLikeBrokenToolCall(const QString& text) {
    return ParsedAnswer(text).isBrokenCall();
}

bool looksLikePartialTool(const QString& text) {
    return ParsedAnswer(text).isPartialCall();
}

// Reads the text alone: the hint needs no parse.
std::optional<ToolHint> partialToolHint(const QString& text) {
    const qsizetype marker = text.indexOf(writeOpeningMarker);
    if (marker >= 0) {
        const qsizetype start = marker + writeOpeningMarker.size();
        const qsizetype lineEnd = text.indexOf(u'\n', start);
        QString rest = text.mid(start, (lineEnd < 0 ? text.size() : lineEnd) - start);
        if (rest.endsWith(u'\r')) rest.chop(1);
        return ToolHint{QStringLiteral("write"), Text::trimmedSpaces(rest)};
    }
    const std::optional<QString> tool = capture(text, QStringLiteral("tool"));
    if (!tool || !TOOL_NAMES().contains(*tool)) return std::nullopt;
    std::optional<QString> target = capture(text, QStringLiteral("path"));
    if (!target) target = capture(text, QStringLiteral("command"));
    if (!target) target = capture(text, QStringLiteral("pattern"));
    return ToolHint{*tool, target.value_or(QString())};
}
