/*
 * Gives a conversation its hash, its shown name and its search answer. Name and search work from
 * the messages when they are loaded, and from the digest when they are not, so both states answer
 * alike without reading the conversation's file.
 */
#include "store/Conversation.h"

#include "core/Text.h"
#include "store/RecordHash.h"

#include <algorithm>

// The digest takes part in equality but not here: equal conversations still hash alike, and two
// that differ by digest alone merely collide.
size_t qHash(const Conversation& conversation, size_t seed) {
    seed = qHashMulti(seed, conversation.id, conversation.project, conversation.messages,
                      conversation.modified, conversation.messagesLoaded, conversation.damaged);
    seed = qHashOptional(conversation.illisible, seed);
    return qHashOptional(conversation.titre, seed);
}

QString Conversation::displayName() const {
    const QString title = titre.value_or(QString()).trimmed();
    return title.isEmpty() ? preview() : title;
}

QString Conversation::preview() const {
    if (!messagesLoaded && digest) return digest->preview();
    // Only the first user message is tried: if it is blank, the loop stops and the last message
    // serves, whatever its role.
    for (const ChatMessage& message : messages) {
        if (message.role != QLatin1String("user")) continue;
        if (!message.content.trimmed().isEmpty()) return Text::firstCharacters(message.content, 60);
        break;
    }
    if (!messages.isEmpty() && !messages.last().content.isEmpty())
        return Text::firstCharacters(messages.last().content, 60);
    return QStringLiteral("Nouvelle conversation");
}

bool Conversation::matches(const QString& lowercasedQuery) const {
    if (Text::loweredContains(displayName(), lowercasedQuery)) return true;
    if (!messagesLoaded && digest) return digest->holds(lowercasedQuery);
    return std::any_of(messages.cbegin(), messages.cend(), [&](const ChatMessage& message) {
        return Text::loweredContains(message.content, lowercasedQuery);
    });
}
