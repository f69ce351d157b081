#pragma once

#include "models/OllamaToolCall.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

/// One chat message as the model server reads and writes it. The conversation engine builds
/// the history from these; requests are built from asDict() only.
class OllamaMessage {
public:
    OllamaMessage(QString role, QString content)
        : content(std::move(content))
        , m_role(std::move(role)) {}

    /// "system", "user", "assistant" or "tool", passed through unchanged.
    [[nodiscard]] const QString& role() const { return m_role; }

    QString content;
    std::optional<QStringList> images; // base64 texts of image files
    std::optional<QString> thinking;
    std::optional<QList<OllamaToolCall>> toolCalls;
    std::optional<QString> toolName; // for a tool's result: the tool that produced it

    /// Every present field, "role" and "content" always.
    [[nodiscard]] QJsonObject toJson() const;
    /// Needs "role" and "content" as texts; the other keys may be absent or null.
    [[nodiscard]] static std::optional<OllamaMessage> fromJson(const QJsonValue& json);
    /// The request form: no "thinking", no empty lists, arguments as plain JSON ("{}" when
    /// a call has none).
    [[nodiscard]] QJsonObject asDict() const;
    /// The request form as compact JSON text: the bytes QJsonDocument writes for asDict(),
    /// without copying the content into a document first.
    [[nodiscard]] QByteArray asJson() const;

    friend bool operator==(const OllamaMessage&, const OllamaMessage&) = default;

private:
    QString m_role;
};
