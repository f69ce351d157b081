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
    /// One UTF-8 line of the stream.
    [[nodiscard]] static std::optional<OllamaStreamResponse> fromLine(const QByteArray& line);
};
