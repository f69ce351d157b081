#pragma once

#include "core/JSONValue.h"

#include <QJsonObject>
#include <QString>
#include <optional>

/// One native tool call of an assistant message, in the model server's form
/// {"function": {"name": ..., "arguments": ...}}.
struct OllamaToolCall {
    struct FunctionCall {
        QString name;
        /// Absent differs from an empty object: absent or null "arguments" give no value.
        std::optional<JSONValue> arguments;

        [[nodiscard]] QJsonObject toJson() const;
        [[nodiscard]] static std::optional<FunctionCall> fromJson(const QJsonValue& json);
        friend bool operator==(const FunctionCall&, const FunctionCall&) = default;
    };

    FunctionCall function;

    [[nodiscard]] QJsonObject toJson() const;
    /// Needs "function" with a text "name"; other keys of the call are ignored.
    [[nodiscard]] static std::optional<OllamaToolCall> fromJson(const QJsonValue& json);
    friend bool operator==(const OllamaToolCall&, const OllamaToolCall&) = default;
};

size_t qHash(const OllamaToolCall::FunctionCall& function, size_t seed = 0);
size_t qHash(const OllamaToolCall& call, size_t seed = 0);
