#pragma once

#include "store/ChatMessage.h"

#include <QList>
#include <QStringList>
#include <optional>

/// The report of a command-line agent run, read from the engine's messages, and whether the
/// run failed.
namespace MissionReport {

/// One line per tool invocation, message by message after the first `skip` messages:
/// "[tool] <first labelLength characters of the label> -> ok|ERREUR | <first outputLength
/// characters of the output's first line>".
[[nodiscard]] QStringList toolLines(const QList<ChatMessage>& messages, qsizetype skip,
                                    qsizetype labelLength, qsizetype outputLength);

/// The line that says the commands of the run, after the first `skip` messages, ran outside
/// the sandbox that the setting asks for, and why; nothing when the run ran no command or
/// `unavailable` (the cause) is empty.
[[nodiscard]] std::optional<QString> unsandboxedLine(const QList<ChatMessage>& messages,
                                                     qsizetype skip,
                                                     const std::optional<QString>& unavailable);

/// "[role] <first textLength characters>" for each of the last `count` messages whose text is
/// not empty.
[[nodiscard]] QStringList closingLines(const QList<ChatMessage>& messages, qsizetype count,
                                       qsizetype textLength);

/// Whether the run ended without an answer: no message, a request left unanswered, a note of
/// the engine (stopped, cut off, given up, no conclusion) or a failed model call ("⚠︎").
[[nodiscard]] bool runFailed(const QList<ChatMessage>& messages);

} // namespace MissionReport
