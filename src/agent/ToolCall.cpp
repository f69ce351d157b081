#include "ToolCall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace {

// Each reader leaves `field` untouched for an absent key or a null, fills it for a value of
// the right JSON type, and answers false for any other value: nothing is converted.

bool readText(const QJsonObject& object, const char* key, std::optional<QString>& field) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isString()) return false;
    field = value.toString();
    return true;
}

bool readTexts(const QJsonObject& object, const char* key, std::optional<QStringList>& field) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isArray()) return false;
    QStringList texts;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) return false;
        texts.append(element.toString());
    }
    field = texts;
    return true;
}

bool readInteger(const QJsonObject& object, const char* key, std::optional<qint64>& field) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isDouble()) return false;
    // The JSON reader keeps integers that fit in 64 bits exact; other numbers arrive as doubles
    // and are taken only when whole and within range (2.0 is 2, 2.5 and 2^63 are refused).
    const qint64 first = value.toInteger(0);
    const qint64 second = value.toInteger(1);
    if (first == second) {
        field = first;
        return true;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0)
        return false;
    field = static_cast<qint64>(number);
    return true;
}

bool readBool(const QJsonObject& object, const char* key, std::optional<bool>& field) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isBool()) return false;
    field = value.toBool();
    return true;
}

bool readAny(const QJsonObject& object, const char* key, std::optional<JSONValue>& field) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return true;
    const std::optional<JSONValue> decoded = JSONValue::fromJson(value);
    if (!decoded) return false;
    field = *decoded;
    return true;
}

} // namespace

std::optional<ToolCall> ToolCall::fromJson(const QJsonObject& object) {
    const QJsonValue tool = object.value(QLatin1String("tool"));
    if (!tool.isString()) return std::nullopt;
    ToolCall call;
    call.tool = tool.toString();
    const bool decoded =
        readText(object, "command", call.command) && readText(object, "path", call.path) &&
        readText(object, "content", call.content) && readText(object, "pattern", call.pattern) &&
        readText(object, "old", call.old) && readText(object, "new", call.new_) &&
        readText(object, "to", call.to) && readTexts(object, "steps", call.steps) &&
        readInteger(object, "etape", call.etape) && readText(object, "name", call.name) &&
        readText(object, "url", call.url) && readText(object, "objectif", call.objectif) &&
        readText(object, "query", call.query) && readTexts(object, "options", call.options) &&
        readText(object, "recommande", call.recommande) &&
        readBool(object, "multiple", call.multiple) &&
        readAny(object, "arguments", call.arguments) &&
        readInteger(object, "minutes", call.minutes);
    if (!decoded) return std::nullopt;
    return call;
}

std::optional<ToolCall> ToolCall::fromJsonText(const QByteArray& utf8) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return fromJson(document.object());
}
