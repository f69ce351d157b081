#pragma once

#include "models/OllamaMessage.h"

#include <QByteArray>
#include <QString>
#include <optional>

/// One line of a streamed chat reply. Every field is optional; a "message" without "role" or
/// "content", or a value of the wrong JSON type under a known key, makes the line unreadable.
struct OllamaStreamResponse {
    std::optional<QString> model;
    std::optional<OllamaMessage> message;
    std::optional<bool> done;
    std::optional<QString> error;
    std::optional<QString> doneReason;
    std::optional<qint64> evalCount;
    std::optional<qint64> promptEvalCount;

    [[nodiscard]] static std::optional<OllamaStreamResponse> fromJson(const QJsonValue& json);
    /// One UTF-8 line of the stream: the usual shape read directly, any other through the
    /// general JSON parse.
    [[nodiscard]] static std::optional<OllamaStreamResponse> fromLine(const QByteArray& line);
    /// The general JSON parse of a line, with invalid UTF-8 decoded leniently.
    [[nodiscard]] static std::optional<OllamaStreamResponse> fromJsonLine(const QByteArray& line);
    /// The direct reading of the usual line shape, in one pass over the bytes without a JSON
    /// document; nothing when the line is of another shape (tool calls, images, doubled or
    /// escaped keys, nested unknown values, invalid UTF-8, unusual numbers...) or unreadable,
    /// which only the general parse can tell. Where it reads a line, it reads it as
    /// fromJsonLine() does.
    [[nodiscard]] static std::optional<OllamaStreamResponse> fromUsualLine(QByteArrayView line);

    friend bool operator==(const OllamaStreamResponse&, const OllamaStreamResponse&) = default;
};
