#include "OllamaMessage.h"

#include <QJsonArray>

namespace {

// An optional member: absent and null give no value; the wrong type is an error.
template <typename T, typename Read>
bool readOptional(const QJsonObject& object, const QString& key, std::optional<T>& into,
                  Read read) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return true;
    into = read(value);
    return into.has_value();
}

std::optional<QString> readString(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<QStringList> readStrings(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QStringList strings;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

std::optional<QList<OllamaToolCall>> readToolCalls(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QList<OllamaToolCall> calls;
    for (const QJsonValue& element : value.toArray()) {
        auto call = OllamaToolCall::fromJson(element);
        if (!call) return std::nullopt;
        calls.append(*call);
    }
    return calls;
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
    if (!readOptional(object, QStringLiteral("images"), message.images, readStrings) ||
        !readOptional(object, QStringLiteral("thinking"), message.thinking, readString) ||
        !readOptional(object, QStringLiteral("tool_calls"), message.toolCalls, readToolCalls) ||
        !readOptional(object, QStringLiteral("tool_name"), message.toolName, readString))
        return std::nullopt;
    return message;
}

QJsonObject OllamaMessage::asDict() const {
    QJsonObject dict{{QStringLiteral("role"), m_role}, {QStringLiteral("content"), content}};
    if (images && !images->isEmpty())
        dict.insert(QStringLiteral("images"), QJsonArray::fromStringList(*images));
    if (toolCalls && !toolCalls->isEmpty()) {
        QJsonArray calls;
        for (const OllamaToolCall& call : *toolCalls) {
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
