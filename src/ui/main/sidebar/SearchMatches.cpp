#include "ui/main/sidebar/SearchMatches.h"

#include <QtConcurrent/QtConcurrentFilter>
#include <vector>

void SearchMatches::update(const QString& search,
                           const SidebarLists::ConversationsByProject& conversations) {
    const QString query = SidebarLists::normalisedQuery(search);
    // Conversations listed since without a word (a project's headers read when first shown)
    // were not looked through.
    qsizetype listed = 0;
    for (const QList<Conversation>& list : conversations)
        listed += list.size();
    if (listed != m_listed) forget();
    m_listed = listed;
    if (m_valid && query == m_query) return;
    if (m_valid) {
        // Kept for a few queries: enough to erase a word key by key.
        if (m_earlier.size() >= 32) m_earlier.clear();
        m_earlier.insert(m_query, m_found);
        if (const auto earlier = m_earlier.constFind(query); earlier != m_earlier.cend()) {
            m_found = *earlier;
            m_query = query;
            return;
        }
    }
    const bool narrowing = m_valid && !m_query.isEmpty() && query.contains(m_query);
    std::vector<const Conversation*> candidates;
    if (!query.isEmpty()) {
        for (const QList<Conversation>& list : conversations)
            for (const Conversation& conversation : list)
                if (!narrowing || m_found.contains(key(conversation)))
                    candidates.push_back(&conversation);
    }
    // The conversations stay put meanwhile: this thread waits for the pool.
    const std::vector<const Conversation*> found =
        QtConcurrent::blockingFiltered(candidates, [&query](const Conversation* conversation) {
            return conversation->matches(query);
        });
    m_found.clear();
    m_found.reserve(qsizetype(found.size()));
    for (const Conversation* conversation : found)
        m_found.insert(key(*conversation));
    m_query = query;
    m_valid = true;
}

bool SearchMatches::holds(const Conversation& conversation) const {
    return m_found.contains(key(conversation));
}
