#pragma once

#include "store/ChatMessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

/// What the lists and the search need of a conversation whose messages stay in its file: its
/// preview and its messages' texts lowered, packed tight. A history read at start keeps this
/// of each conversation rather than every message whole; one taken from the history's index
/// leaves its texts in the index file, read where they lie when a search looks. Immutable once
/// made; shared between threads.
class ConversationDigest {
public:
    ConversationDigest() = default;
    // Its text may lie in its own bytes: never copied.
    ConversationDigest(const ConversationDigest&) = delete;
    ConversationDigest& operator=(const ConversationDigest&) = delete;

    // Of these messages, read from the conversation's file.
    static std::shared_ptr<const ConversationDigest> of(const QList<ChatMessage>& messages);
    // One kept in the history's index: `text` is its packed texts as `text()` gives them, in
    // memory that `keep` holds (the mapped index file).
    static std::shared_ptr<const ConversationDigest> over(QString preview, qsizetype count,
                                                          QByteArrayView text, QStringList odd,
                                                          std::shared_ptr<const void> keep);

    // What `Conversation::preview()` gives with these messages.
    [[nodiscard]] const QString& preview() const { return m_preview; }
    [[nodiscard]] qsizetype messageCount() const { return m_count; }
    // Whether the lower-cased content of one message holds the query, which the caller has
    // lower-cased: the same answer as looking through the messages themselves.
    [[nodiscard]] bool holds(QStringView lowercasedQuery) const;
    // The packed texts and the odd ones, as an index keeps them.
    [[nodiscard]] QByteArrayView text() const { return m_view; }
    [[nodiscard]] const QStringList& odd() const { return m_odd; }

private:
    QString m_preview;
    qsizetype m_count = 0;
    // The lowered contents in UTF-8, each followed by a byte UTF-8 never uses: a query, itself
    // in UTF-8, is never found across two messages. Held in `m_text`, or in what `m_keep` holds.
    QByteArray m_text;
    QByteArrayView m_view;
    std::shared_ptr<const void> m_keep;
    // The lowered contents that hold half a surrogate pair, which UTF-8 cannot carry: looked
    // through as they are.
    QStringList m_odd;
};
