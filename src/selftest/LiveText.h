#pragma once

#include "core/Text.h"
#include "store/ChatMessage.h"

#include <QStringList>

// How the live agent group writes what it saw into a check's detail.
namespace SelfTest::LiveText {

/// A list as its elements between square brackets, each in double quotes: ["a", "b"], or [].
inline QString listForm(const QStringList& items) {
    QStringList quoted;
    for (const QString& item : items)
        quoted.append(QLatin1Char('"') + item + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

/// The start of every message's content, joined by " | ".
inline QString messageExcerpts(const QList<ChatMessage>& messages, qsizetype length) {
    QStringList parts;
    for (const ChatMessage& message : messages)
        parts.append(Text::firstCharacters(message.content, length));
    return parts.join(QStringLiteral(" | "));
}

} // namespace SelfTest::LiveText
