#include "agent/ToolCallParser.h"

#include "agent/ToolCatalogue.h"
#include "core/Text.h"

namespace {

const QString writeMarker = QStringLiteral("<<<ECRIRE");
const QString fence = QStringLiteral("```");

// The line of `text` that starts at `start`: up to the next line feed or the end.
QStringView lineAt(QStringView text, qsizetype start) {
    const qsizetype end = text.indexOf(u'\n', start);
    return text.mid(start, (end < 0 ? text.size() : end) - start);
}

// A line without the carriage return of a Windows line break, so that "path\r" is no path
// and ">>>\r" still closes a block.
QStringView withoutCarriageReturn(QStringView line) {
    return line.endsWith(u'\r') ? line.chopped(1) : line;
}

bool isQuoteCharacter(QChar c) {
    return c == u'"' || c == u'\'' || c == u'`';
}

// Whether a JSON text could hold the key "tool" at all: written plainly, or with escapes.
// Skipping the others spares the JSON reader the many small objects of code in an answer.
bool mayHoldToolKey(const QString& candidate) {
    return candidate.contains(u"tool") || candidate.contains(u'\\');
}

} // namespace

ParsedAnswer::ParsedAnswer(const QString& text)
    : m_text(text) {
    m_call = parseWriteBlock(text);
    if (m_call) return;
    m_withoutFences = stripCodeFences(text);
    for (const QString& candidate : jsonCandidates(m_withoutFences)) {
        m_call = decodeTool(candidate);
        if (!m_call) m_call = decodeTool(repairedJSON(candidate));
        if (m_call) return;
    }
}

std::optional<ToolCall> tryParseTool(const QString& text) {
    return ParsedAnswer(text).call();
}

std::optional<ToolCall> parseWriteBlock(const QString& text) {
    const qsizetype marker = text.indexOf(writeMarker);
    if (marker < 0) return std::nullopt;
    const qsizetype headerStart = marker + writeMarker.size();
    const qsizetype headerEnd = text.indexOf(u'\n', headerStart);
    if (headerEnd < 0) return std::nullopt;
    QStringView path = Text::trimmedSpaces(
        withoutCarriageReturn(QStringView(text).mid(headerStart, headerEnd - headerStart)));
    while (!path.isEmpty() && isQuoteCharacter(path.front()))
        path = path.mid(1);
    while (!path.isEmpty() && isQuoteCharacter(path.back()))
        path.chop(1);
    if (path.isEmpty()) return std::nullopt;

    const QStringView all(text);
    qsizetype body = headerEnd + 1;
    // The model sometimes repeats the header line.
    while (all.mid(body).startsWith(writeMarker)) {
        const qsizetype lineEnd = text.indexOf(u'\n', body);
        if (lineEnd < 0) break;
        body = lineEnd + 1;
    }

    std::optional<qsizetype> contentEnd;
    for (qsizetype line = body; line <= text.size();) {
        const QStringView current = lineAt(all, line);
        if (Text::trimmedSpaces(withoutCarriageReturn(current)) == u">>>") {
            contentEnd = line;
            break;
        }
        line += current.size() + 1;
    }
    if (!contentEnd) {
        // A long file whose closing line was lost is still written.
        const QString trimmed = all.mid(body).trimmed().toString();
        if (trimmed.size() <= 199 || Text::characterCount(trimmed) <= 199) return std::nullopt;
        contentEnd = text.size();
    }
    QStringView content = all.mid(body, *contentEnd - body);
    if (content.endsWith(u'\n')) content = withoutCarriageReturn(content.chopped(1));

    ToolCall call;
    call.tool = QStringLiteral("write");
    call.path = path.toString();
    call.content = content.toString();
    return call;
}

QString stripCodeFences(const QString& text) {
    if (!text.contains(fence)) return text;
    QString kept;
    kept.reserve(text.size() + 1);
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (Text::trimmedSpaces(line).startsWith(fence)) continue;
        kept.append(line);
        kept.append(u'\n');
    }
    return kept;
}

QStringList jsonCandidates(const QString& text) {
    QStringList candidates;
    const qsizetype size = text.size();
    qsizetype position = 0;
    while (position < size) {
        if (text.at(position) != u'{') {
            ++position;
            continue;
        }
        const qsizetype start = position;
        int depth = 0;
        bool inString = false;
        std::optional<qsizetype> end;
        for (qsizetype i = start; i < size; ++i) {
            const QChar c = text.at(i);
            if (inString) {
                if (c == u'\\')
                    ++i;
                else if (c == u'"')
                    inString = false;
            } else if (c == u'"') {
                inString = true;
            } else if (c == u'{') {
                ++depth;
            } else if (c == u'}') {
                if (depth == 1) {
                    end = i;
                    break;
                }
                --depth;
            }
        }
        // An object still open when the text ends closes the search.
        if (!end) break;
        candidates.append(text.mid(start, *end - start + 1));
        position = *end + 1;
    }
    return candidates;
}

bool looksLikeToolName(const QString& name) {
    bool afterAccepted = false;
    for (const char32_t codePoint : name.toUcs4()) {
        const bool accepted = QChar::isLower(codePoint) || QChar::isNumber(codePoint) ||
                              codePoint == U'-' || codePoint == U'_';
        // A decomposed accent belongs to the letter before it.
        const QChar::Category category = QChar::category(codePoint);
        const bool mark = category == QChar::Mark_NonSpacing ||
                          category == QChar::Mark_SpacingCombining ||
                          category == QChar::Mark_Enclosing;
        if (accepted)
            afterAccepted = true;
        else if (!(mark && afterAccepted))
            return false;
    }
    return true;
}

std::optional<ToolCall> decodeTool(const QString& candidate) {
    if (!mayHoldToolKey(candidate)) return std::nullopt;
    std::optional<ToolCall> call = ToolCall::fromJsonText(candidate.toUtf8());
    if (!call) return std::nullopt;
    if (TOOL_NAMES().contains(call->tool)) return call;
    // A lower-case word that is no tool is still answered by the executor (a skill of that
    // name, or the list of tools).
    if (!call->tool.isEmpty() && Text::characterCount(call->tool) <= 40 &&
        looksLikeToolName(call->tool))
        return call;
    return std::nullopt;
}

QString repairedJSON(const QString& candidate) {
    QString repaired;
    repaired.reserve(candidate.size() + candidate.size() / 8 + 8);
    bool inString = false;
    const qsizetype size = candidate.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = candidate.at(i);
        if (inString && c == u'\\') {
            if (i + 1 >= size) {
                repaired.append(QStringLiteral("\\\\"));
                continue;
            }
            const QChar next = candidate.at(i + 1);
            if (QStringView(u"\"\\/bfnrtu").contains(next)) {
                repaired.append(c);
                repaired.append(next);
                ++i;
            } else if (next == u'\n' || next == u'\r') {
                // The backslash goes; the line break is escaped on the next round.
            } else {
                repaired.append(QStringLiteral("\\\\"));
            }
            continue;
        }
        if (c == u'"') {
            inString = !inString;
            repaired.append(c);
        } else if (inString && c == u'\n') {
            repaired.append(QStringLiteral("\\n"));
        } else if (inString && c == u'\r') {
            repaired.append(QStringLiteral("\\r"));
        } else if (inString && c == u'\t') {
            repaired.append(QStringLiteral("\\t"));
        } else {
            repaired.append(c);
        }
    }
    return repaired;
}
