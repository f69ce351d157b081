#pragma once

#include "store/ToolInvocation.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QUuid>
#include <optional>

/// One message of a conversation ("user", "assistant" or "system"), with its attached
/// images and, for an answer, its tool cards and duration. Stored in the conversation
/// files as JSON.
struct ChatMessage {
    QUuid id = QUuid::createUuid();
    QString role;
    QString content;
    std::optional<QString> image;
    std::optional<QStringList> images;
    std::optional<QList<ToolInvocation>> tools;
    std::optional<double> elapsed;

    [[nodiscard]] QJsonObject toJson() const;
    static std::optional<ChatMessage> fromJson(const QJsonObject& object);

    bool operator==(const ChatMessage&) const = default;
};

size_t qHash(const ChatMessage& message, size_t seed = 0);
