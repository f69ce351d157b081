/*
 * Converts a tool call to and from its JSON form and hashes it in step with its equality. The
 * outer call only wraps "function"; its name and arguments are handled by the nested type, and a
 * failure there makes the whole call unreadable.
 */
#include "models/OllamaToolCall.h"

#include <QHashFunctions>

QJsonObject OllamaToolCall::FunctionCall::toJson() const {
    QJsonObject json{{QStringLiteral("name"), name}};
    if (arguments) json.insert(QStringLiteral("arguments"), arguments->toJson());
    return json;
}

std::optional<OllamaToolCall::FunctionCall>
OllamaToolCall::FunctionCall::fromJson(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!name.isString()) return std::nullopt;
    FunctionCall function{name.toString(), std::nullopt};
    const QJsonValue arguments = object.value(QStringLiteral("arguments"));
    // Missing and null both leave the arguments empty, and toJson() then omits the key: a null
    // read in is not written back. A value that is present but cannot be converted rejects the
    // call.
    if (!arguments.isUndefined() && !arguments.isNull()) {
        function.arguments = JSONValue::fromJson(arguments);
        if (!function.arguments) return std::nullopt;
    }
    return function;
}

QJsonObject OllamaToolCall::toJson() const {
    return {{QStringLiteral("function"), function.toJson()}};
}

std::optional<OllamaToolCall> OllamaToolCall::fromJson(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    auto function = FunctionCall::fromJson(json.toObject().value(QStringLiteral("function")));
    if (!function) return std::nullopt;
    return OllamaToolCall{*function};
}

size_t qHash(const OllamaToolCall::FunctionCall& function, size_t seed) {
    // Hashing has_value() separates a call without arguments from one with an empty object, as the
    // defaulted equality does.
    seed = qHashMulti(seed, function.name, function.arguments.has_value());
    return function.arguments ? qHash(*function.arguments, seed) : seed;
}

size_t qHash(const OllamaToolCall& call, size_t seed) {
    return qHash(call.function, seed);
}
