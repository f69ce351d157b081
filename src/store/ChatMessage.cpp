/*
 * Converts a chat message to and from its stored JSON, and hashes it. Writing leaves out optional
 * members that are unset; reading is all or nothing, so a missing required member or a mistyped
 * optional one yields no message. Tool cards are converted by their own type, in list order. A new
 * field has to be added to the writer, the reader and the hash together.
 */
#include "store/ChatMessage.h"

#include "core/StrictJson.h"
#include "store/RecordHash.h"

#include <QJsonArray>

QJsonObject ChatMessage::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), StrictJson::uuidText(id)},
        {QStringLiteral("role"), role},
        {QStringLiteral("content"), content},
    };
    if (image) object.insert(QStringLiteral("image"), *image);
    if (images) object.insert(QStringLiteral("images"), QJsonArray::fromStringList(*images));
    // Unset and empty differ: an empty list is written as an empty array and reads back as an
    // empty list, not as unset.
    if (tools) {
        QJsonArray cards;
        for (const ToolInvocation& card : *tools)
            cards.append(card.toJson());
        object.insert(QStringLiteral("tools"), cards);
    }
    if (elapsed) object.insert(QStringLiteral("elapsed"), *elapsed);
    return object;
}

std::optional<ChatMessage> ChatMessage::fromJson(const QJsonObject& object) {
    using namespace StrictJson;
    const auto id = requiredUuid(object, QStringLiteral("id"));
    const auto role = requiredString(object, QStringLiteral("role"));
    const auto content = requiredString(object, QStringLiteral("content"));
    // The default id of a new message must not stand in for a missing one, or the message would
    // change identity at each load.
    if (!id || !role || !content) return std::nullopt;

    ChatMessage message;
    message.id = *id;
    message.role = *role;
    message.content = *content;
    if (!optionalString(object, QStringLiteral("image"), message.image) ||
        !optionalStringList(object, QStringLiteral("images"), message.images) ||
        !optionalDouble(object, QStringLiteral("elapsed"), message.elapsed))
        return std::nullopt;

    const QJsonValue tools = object.value(QStringLiteral("tools"));
    if (tools.isArray()) {
        QList<ToolInvocation> cards;
        for (const QJsonValue& element : tools.toArray()) {
            // One malformed card spoils the message, as any other mistyped member does.
            if (!element.isObject()) return std::nullopt;
            std::optional<ToolInvocation> card = ToolInvocation::fromJson(element.toObject());
            if (!card) return std::nullopt;
            cards.append(*card);
        }
        message.tools = cards;
    } else if (!tools.isUndefined() && !tools.isNull()) {
        return std::nullopt;
    }
    return message;
}

size_t qHash(const ChatMessage& message, size_t seed) {
    // Each step feeds its result to the next as seed. The seven fields hashed are those equality
    // compares, so equal messages hash alike.
    seed = qHashMulti(seed, message.id, message.role, message.content);
    seed = qHashOptional(message.image, seed);
    seed = qHashOptional(message.images, seed);
    seed = qHashOptional(message.tools, seed);
    return qHashOptional(message.elapsed, seed);
}
