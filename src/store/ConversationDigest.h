#pragma once

#include "store/ChatMessage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

/// What the lists and the search need of a conversation whose messages stay in its file: its
/// preview and its messages' texts lowered, packed tight. A history read at start keeps this
/// of each conversation rather than every message whole. Immutable once made; shared between
/// threads.
class ConversationDigest {
public:
    // Of these messages, read from the conversation's file.
    static std::shared_ptr<const ConversationDigest> of(const QList<ChatMessage>& messages);

    // What `Conversation::preview()` gives with these messages.
    [[nodiscard]] const QString& preview() const { return m_preview; }
    [[nodiscard]] qsizetype messageCount() const { return m_count; }
    // Whether the lower-cased content of one message holds the query, which the caller has
    // lower-cased: the same answer as looking through the messages themselves.
    [[nodiscard]] bool holds(QStringView lowercasedQuery) const;

private:
    QString m_preview;
    qsizetype m_count = 0;
    // The lowered contents in UTF-8, each followed by a byte UTF-8 never uses: a query, itself
    // in UTF-8, is never found across two messages.
    QByteArray m_text;
    // The lowered contents that hold half a surrogate pair, which UTF-8 cannot carry: looked
    // through as they are.
    QStringList m_odd;
};
