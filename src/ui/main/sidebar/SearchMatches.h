#pragma once

#include "ui/main/sidebar/SidebarLists.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <utility>

/// Which conversations hold the sidebar's search, kept from one key to the next: a query that
/// extends the last one can only be found where the last one was, so typing a word looks
/// again only through what its beginning found. The look itself is shared out over the
/// thread pool. Forgotten when the conversations change. Owned by the sidebar's controller;
/// main thread.
class SearchMatches {
public:
    // Brings the matches up to date with the search over these conversations.
    void update(const QString& search, const SidebarLists::ConversationsByProject& conversations);
    // The conversations may have changed: the next update looks through all of them.
    void forget() {
        m_valid = false;
        m_earlier.clear();
    }
    [[nodiscard]] bool holds(const Conversation& conversation) const;

private:
    // Project and conversation: made without allocating, since each key asks it of every
    // conversation.
    using Key = std::pair<QString, QString>;
    static Key key(const Conversation& conversation) {
        return {conversation.project, conversation.id};
    }

    bool m_valid = false;
    qsizetype m_listed = -1;
    QString m_query;
    QSet<Key> m_found;
    // What the last queries found: erasing a key goes back to one of them.
    QHash<QString, QSet<Key>> m_earlier;
};
