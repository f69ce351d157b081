#pragma once

#include "store/ChatMessage.h"

#include <QList>
#include <QUuid>
#include <optional>

/// One transcript item: a message of its own, or a run of two or more assistant messages that
/// carry nothing but tool calls, drawn as one card. A run keeps the identity of its first
/// message, so an item keeps its identity while the run behind it grows.
struct ChatItem {
    enum class Kind {
        message,
        toolRun,
    };
    Kind kind = Kind::message;
    QList<ChatMessage> messages; // one for `message`, two or more for `toolRun`

    [[nodiscard]] QUuid id() const { return messages.first().id; }
};

/// The transcript's pure steps, run at every rebuild of the conversation's view.
namespace ChatView {

/// Whether a message carries nothing but tool calls (and so joins a run).
bool isToolOnly(const ChatMessage& message);

/// The messages folded into items, in order.
QList<ChatItem> grouped(const QList<ChatMessage>& messages);

struct HTMLWrite {
    QUuid itemId;
    QString path;
    bool operator==(const HTMLWrite&) const = default;
};

/// The last successful write, edit or base call of a web page, with the item that holds it.
std::optional<HTMLWrite> latestHTMLWrite(const QList<ChatItem>& items);

} // namespace ChatView
