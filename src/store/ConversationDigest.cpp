/*
 * Packs the messages' lowered texts into one run of bytes and searches it. A digest either owns
 * that run, built from messages, or views memory that another object keeps alive; the search reads
 * both through the same view.
 */
#include "store/ConversationDigest.h"

#include "store/Conversation.h"

#include <QByteArrayView>

namespace {

// Never part of UTF-8.
constexpr char separator = '\xff';

} // namespace

std::shared_ptr<const ConversationDigest>
ConversationDigest::of(const QList<ChatMessage>& messages) {
    auto digest = std::make_shared<ConversationDigest>();
    // A temporary conversation counts as loaded by default, so its preview comes from these
    // messages and not from a digest.
    Conversation whole;
    whole.messages = messages;
    digest->m_preview = whole.preview();
    digest->m_count = messages.size();
    for (const ChatMessage& message : messages) {
        const QString lowered = message.content.toLower();
        if (QStringView(lowered).isValidUtf16()) {
            digest->m_text += lowered.toUtf8();
            digest->m_text += separator;
        } else {
            digest->m_odd.append(lowered);
        }
    }
    digest->m_text.squeeze();
    // Taken last, since appending or squeezing may move the bytes the view points to.
    digest->m_view = digest->m_text;
    return digest;
}

std::shared_ptr<const ConversationDigest>
ConversationDigest::over(QString preview, qsizetype count, QByteArrayView text, QStringList odd,
                         std::shared_ptr<const void> keep) {
    auto digest = std::make_shared<ConversationDigest>();
    digest->m_preview = std::move(preview);
    digest->m_count = count;
    digest->m_view = text;
    digest->m_odd = std::move(odd);
    digest->m_keep = std::move(keep);
    return digest;
}

bool ConversationDigest::holds(QStringView lowercasedQuery) const {
    // An empty text lies in any message, so the answer is whether there is one.
    if (lowercasedQuery.isEmpty()) return m_count > 0;
    for (const QString& odd : m_odd)
        if (odd.contains(lowercasedQuery)) return true;
    if (lowercasedQuery.isValidUtf16()) return m_view.indexOf(lowercasedQuery.toUtf8()) >= 0;
    // Half a surrogate pair may lie inside a whole one: each text is looked through as text.
    const QByteArrayView text = m_view;
    // With "ab" and "c" packed as ab, FF, c, FF, the slices start at 0 and 3, and the loop ends at
    // 5.
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(separator, start);
        // A text from an index whose last separator is missing ends with the digest.
        if (end < 0) end = text.size();
        if (QString::fromUtf8(text.sliced(start, end - start)).contains(lowercasedQuery))
            return true;
        start = end + 1;
    }
    return false;
}
