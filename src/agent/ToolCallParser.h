#pragma once

#include "agent/ToolCall.h"

#include <QString>
#include <QStringList>
#include <optional>

// Reading tool calls out of the text of a model's answer: a JSON object with a "tool" key, or a
// write block ("<<<ECRIRE path", the file as it is, ">>>"). Nothing here fails: text that cannot
// be read gives no call. Every operation runs in time linear in the length of the text, since
// the engine applies them to whole streamed answers.

/// The tool and target a broken or cut-off call was about, for the engine's retry message.
struct ToolHint {
    QString tool;
    QString target;

    bool operator==(const ToolHint&) const = default;
};

/// An answer read once: the call it holds, and the verdicts on it, which all depend on whether
/// it holds a call and so share that one parse. The engine reads each answer this way; the free
/// functions below read the text afresh on every call.
class ParsedAnswer {
public:
    explicit ParsedAnswer(const QString& text);

    /// The one call the answer holds (as `tryParseTool`).
    [[nodiscard]] const std::optional<ToolCall>& call() const { return m_call; }
    /// Whether it holds a call that cannot be read (as `looksLikeBrokenToolCall`).
    [[nodiscard]] bool isBrokenCall() const;
    /// Whether it holds the start of a call that was cut off (as `looksLikePartialTool`).
    [[nodiscard]] bool isPartialCall() const;
    /// What a broken or cut-off call was about (as `partialToolHint`).
    [[nodiscard]] std::optional<ToolHint> hint() const;

private:
    QString m_text;
    // The text without its code fences, kept from the parse when no write block was found.
    QString m_withoutFences;
    std::optional<ToolCall> m_call;
};

/// The one call an answer holds: its write block, else its first JSON object that decodes as
/// a call, as written or after repair.
std::optional<ToolCall> tryParseTool(const QString& text);
/// The write call of the answer's first "<<<ECRIRE" block, when it can be read.
std::optional<ToolCall> parseWriteBlock(const QString& text);
/// The text without the lines that begin (after whitespace) with three backquotes; a text
/// without any fence comes back unchanged, any other ends with a line feed.
QString stripCodeFences(const QString& text);
/// The balanced top-level {...} objects of the text, in order; braces inside strings do not
/// count, and an object still open at the end of the text ends the search.
QStringList jsonCandidates(const QString& text);
/// One candidate as a call, when it decodes and its tool is a catalogue name or looks like one.
std::optional<ToolCall> decodeTool(const QString& candidate);
/// The candidate with its strings made legal: raw line breaks and tabs escaped, stray
/// backslashes doubled, a backslash before a line break dropped. Quotes and braces are untouched.
QString repairedJSON(const QString& candidate);
/// Whether every character is a lower-case letter, a number, "-" or "_".
bool looksLikeToolName(const QString& name);
/// Content to write without stray block markers: leading header lines, trailing lines made of
/// ">" and backslashes (and a blank line after such debris).
QString unwrapWriteMarkers(const QString& content);
/// Whether the answer holds a call that cannot be read.
bool looksLikeBrokenToolCall(const QString& text);
/// Whether the answer holds the start of a call that was cut off.
bool looksLikePartialTool(const QString& text);
/// What a broken or cut-off call was about: its tool (a catalogue name) and its path, command
/// or pattern.
std::optional<ToolHint> partialToolHint(const QString& text);
