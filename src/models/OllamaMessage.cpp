/*
 * Converts chat messages between objects and JSON, in two forms. toJson() and fromJson() carry
 * every field and keep an absent list distinct from an empty one. asDict() builds the smaller form
 * sent in requests, and asJson() writes that form as text, relying on asDict() for everything but
 * the content.
 */
#include "models/OllamaMessage.h"

#include "core/JsonText.h"
#include "core/StrictJson.h"

#include <QJsonArray>

namespace {

// Absent and null give no calls; anything but a list of readable calls is an error.
bool readToolCalls(const QJsonObject& object, std::optional<QList<OllamaToolCall>>& into) {
    const QJsonValue value = object.value(QStringLiteral("tool_calls"));
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isArray()) return false;
    // Calls gather in a local list, so one unreadable element leaves the caller's field untouched.
    QList<OllamaToolCall> calls;
    for (const QJsonValue& element : value.toArray()) {
        auto call = OllamaToolCall::fromJson(element);
        if (!call) return false;
        calls.append(*call);
    }
    // An empty array is stored as an empty list, not as no value; toJson() then writes it back as
    // "[]".
    into = calls;
    return true;
}

} // namespace

QJsonObject OllamaMessage::toJson() const {
    QJsonObject json{{QStringLiteral("role"), m_role}, {QStringLiteral("content"), content}};
    if (images) json.insert(QStringLiteral("images"), QJsonArray::fromStringList(*images));
    if (thinking) json.insert(QStringLiteral("thinking"), *thinking);
    if (toolCalls) {
        QJsonArray calls;
        for (const OllamaToolCall& call : *toolCalls)
            calls.append(call.toJson());
        json.insert(QStringLiteral("tool_calls"), calls);
    }
    if (toolName) json.insert(QStringLiteral("tool_name"), *toolName);
    return json;
}

std::optional<OllamaMessage> OllamaMessage::fromJson(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    const QJsonValue role = object.value(QStringLiteral("role"));
    const QJsonValue content = object.value(QStringLiteral("content"));
    if (!role.isString() || !content.isString()) return std::nullopt;
    OllamaMessage message(role.toString(), content.toString());
    // Each reader fills its field in place and the chain stops at the first failure; the
    // half-filled message is then dropped, so callers get a complete message or none.
    if (!StrictJson::optionalStringList(object, QStringLiteral("images"), message.images) ||
        !StrictJson::optionalString(object, QStringLiteral("thinking"), message.thinking) ||
        !readToolCalls(object, message.toolCalls) ||
        !StrictJson::optionalString(object, QStringLiteral("tool_name"), message.toolName))
        return std::nullopt;
    return message;
}

QJsonObject OllamaMessage::asDict() const {
    QJsonObject dict{{QStringLiteral("role"), m_role}, {QStringLiteral("content"), content}};
    // Unlike toJson(), a list that is present but empty is left out here, as for the calls below.
    if (images && !images->isEmpty())
        dict.insert(QStringLiteral("images"), QJsonArray::fromStringList(*images));
    if (toolCalls && !toolCalls->isEmpty()) {
        QJsonArray calls;
        for (const OllamaToolCall& call : *toolCalls) {
            // The "arguments" key is written for every call, with an empty object standing in when
            // the call has none.
            const QJsonValue arguments =
                call.function.arguments ? call.function.arguments->any() : QJsonObject();
            calls.append(QJsonObject{{QStringLiteral("function"),
                                      QJsonObject{{QStringLiteral("name"), call.function.name},
                                                  {QStringLiteral("arguments"), arguments}}}});
        }
        dict.insert(QStringLiteral("tool_calls"), calls);
    }
    if (toolName) dict.insert(QStringLiteral("tool_name"), *toolName);
    return dict;
}

QByteArray OllamaMessage::asJson() const {
    // The copy has an empty content, so asDict() never handles the long text. A field added to
    // asDict() must be copied here as well, or the two request forms will differ. The thinking
    // text is not copied because asDict() omits it.
    OllamaMessage rest(m_role, QString());
    rest.images = images;
    rest.toolCalls = toolCalls;
    rest.toolName = toolName;
    QByteArray text;
    JsonText::appendString(text, content);
    // The content, already encoded as a JSON string, is handed over under the same key as the
    // empty one in the dictionary.
    return JsonText::object(rest.asDict(), {{QStringLiteral("content"), text}});
}
