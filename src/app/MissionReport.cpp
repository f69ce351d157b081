/*
 * Reduces the messages of a run to short report lines and to a verdict on how it ended. The
 * functions keep no state and can be called in any order: two walk the tool invocations from a
 * starting index, one walks the tail of the list, and the verdict rests on the last message alone.
 */
#include "app/MissionReport.h"

#include "core/Text.h"
#include "engine/ChatViewModel.h"

QStringList MissionReport::toolLines(const QList<ChatMessage>& messages, qsizetype skip,
                                     qsizetype labelLength, qsizetype outputLength) {
    QStringList lines;
    // A negative skip counts as 0, and one past the end yields no line.
    for (qsizetype i = std::max<qsizetype>(skip, 0); i < messages.size(); ++i) {
        if (!messages.at(i).tools) continue;
        for (const ToolInvocation& tool : *messages.at(i).tools) {
            // The text up to the first newline: "a\nb" gives "a", and an empty output leaves
            // nothing after the bar.
            const QString firstLine = tool.output.section(u'\n', 0, 0);
            lines.append(u'[' + tool.tool + QStringLiteral("] ") +
                         Text::firstCharacters(tool.label, labelLength) + QStringLiteral(" -> ") +
                         (tool.isError ? QStringLiteral("ERREUR") : QStringLiteral("ok")) +
                         QStringLiteral(" | ") + Text::firstCharacters(firstLine, outputLength));
        }
    }
    return lines;
}

std::optional<QString> MissionReport::unsandboxedLine(const QList<ChatMessage>& messages,
                                                      qsizetype skip,
                                                      const std::optional<QString>& unavailable) {
    if (!unavailable) return std::nullopt;
    for (qsizetype i = std::max<qsizetype>(skip, 0); i < messages.size(); ++i) {
        if (!messages.at(i).tools) continue;
        for (const ToolInvocation& tool : *messages.at(i).tools) {
            // The first command found settles it: one line however many ran, and one that ended in
            // error counts too.
            if (tool.tool == u"execute" || tool.tool == u"lancer")
                return QStringLiteral("Bac a sable indisponible (") + *unavailable +
                       QStringLiteral(") : les commandes ont tourne sans lui.");
        }
    }
    return std::nullopt;
}

QStringList MissionReport::closingLines(const QList<ChatMessage>& messages, qsizetype count,
                                        qsizetype textLength) {
    QStringList lines;
    // With 10 messages and a count of 3 this starts at 7; with 2 messages it would be -1, raised
    // to 0.
    for (qsizetype i = std::max<qsizetype>(messages.size() - count, 0); i < messages.size(); ++i) {
        const ChatMessage& message = messages.at(i);
        // An empty message still uses up one of the count, so fewer lines can come back.
        if (message.content.isEmpty()) continue;
        lines.append(u'[' + message.role + QStringLiteral("] ") +
                     Text::firstCharacters(message.content, textLength));
    }
    return lines;
}

bool MissionReport::runFailed(const QList<ChatMessage>& messages) {
    // Must come first: constLast() needs a non-empty list.
    if (messages.isEmpty()) return true;
    const ChatMessage& last = messages.constLast();
    // The engine writes its notes for the user (interrupted, no conclusion, stop notes) as
    // system messages, and a model call that failed for good as a text starting with "⚠︎".
    return last.role != QLatin1String("assistant") || ChatViewModel::isFailureAnswer(last);
}
