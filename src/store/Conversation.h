#pragma once

#include "store/ChatMessage.h"
#include "store/ConversationDigest.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

/// A conversation of a project: its messages in order, the time of its last save and its
/// title once it has one. Identity: `id` ("chat_" and the creation time in milliseconds).
/// A conversation listed at start holds its header alone (id, title, date) until its file is
/// read: `messagesLoaded` says whether `messages` holds what the file holds. One read with the
/// rest of the history, never opened since, keeps its `digest` in place of its messages.
struct Conversation {
    QString id;
    QString project;
    QList<ChatMessage> messages;
    QDateTime modified;
    std::optional<QString> titre;
    bool messagesLoaded = true;
    // Its file could not be read as a conversation; it stays listed and its file is kept.
    bool damaged = false;
    // Where bytes of this conversation that could not be read are: its own file while it is
    // damaged, else the copy kept aside before the file was written again.
    std::optional<QString> illisible;
    // What the lists and the search need of the messages, which stay in the file: set while
    // `messagesLoaded` is false, once the file was read whole and held messages.
    std::shared_ptr<const ConversationDigest> digest;

    // The title trimmed when it is not blank, else the preview.
    [[nodiscard]] QString displayName() const;
    // The start of the first non-blank user message, else of the last message.
    [[nodiscard]] QString preview() const;
    // Whether the title or any message holds the query, which the caller has lower-cased.
    [[nodiscard]] bool matches(const QString& lowercasedQuery) const;

    bool operator==(const Conversation&) const = default;
};

size_t qHash(const Conversation& conversation, size_t seed = 0);
