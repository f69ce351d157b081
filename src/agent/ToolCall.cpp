#include "agent/ToolCall.h"

#include "core/StrictJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace {

// Each reader leaves `field` untouched for an absent key or a null, fills it for a value of
// the right JSON type, and answers false for any other value: nothing is converted. Texts and
// lists of texts are read by the store's strict readers.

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

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The four hex digits of a \u escape at `at` (just after the "u"), or -1.
int hexEscape(const QByteArray& json, qsizetype at) {
    if (at + 4 > json.size()) return -1;
    int value = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
        if (!isHexDigit(json.at(i))) return -1;
        const char c = json.at(i);
        value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
}

// Whether one number token follows JSON's grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(QByteArrayView token) {
    qsizetype i = 0;
    const qsizetype n = token.size();
    if (i < n && token.at(i) == '-') ++i;
    if (i >= n || !isDigit(token.at(i))) return false;
    if (token.at(i) == '0')
        ++i;
    else
        while (i < n && isDigit(token.at(i)))
            ++i;
    if (i < n && token.at(i) == '.') {
        ++i;
        if (i >= n || !isDigit(token.at(i))) return false;
        while (i < n && isDigit(token.at(i)))
            ++i;
    }
    if (i < n && (token.at(i) == 'e' || token.at(i) == 'E')) {
        ++i;
        if (i < n && (token.at(i) == '+' || token.at(i) == '-')) ++i;
        if (i >= n || !isDigit(token.at(i))) return false;
        while (i < n && isDigit(token.at(i)))
            ++i;
    }
    return i == n;
}

// Qt's JSON reader is lenient where JSON is not: it takes raw control characters and unknown
// escapes inside strings, and numbers such as "1." or ".5". A model's malformed call must fail
// here so that the repair, not a silent misreading, deals with it.
bool isStrictJson(const QByteArray& json) {
    const qsizetype size = json.size();
    for (qsizetype i = 0; i < size;) {
        const char c = json.at(i);
        if (c == '"') {
            for (++i;; ++i) {
                if (i >= size) return false;
                const unsigned char s = static_cast<unsigned char>(json.at(i));
                if (s == '"') break;
                if (s < 0x20) return false;
                if (s != '\\') continue;
                if (++i >= size) return false;
                const char escaped = json.at(i);
                if (escaped == 'u') {
                    const int unit = hexEscape(json, i + 1);
                    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
                    i += 4;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        // A high surrogate must be followed by its low half.
                        if (i + 2 >= size || json.at(i + 1) != '\\' || json.at(i + 2) != 'u')
                            return false;
                        const int low = hexEscape(json, i + 3);
                        if (low < 0xDC00 || low > 0xDFFF) return false;
                        i += 6;
                    }
                } else if (!QByteArrayView("\"\\/bfnrt").contains(escaped)) {
                    return false;
                }
            }
            ++i;
        } else if (c == '-' || c == '+' || c == '.' || isDigit(c)) {
            qsizetype end = i;
            while (end < size &&
                   (isDigit(json.at(end)) || QByteArrayView("+-.eE").contains(json.at(end))))
                ++end;
            if (!isJsonNumber(QByteArrayView(json).sliced(i, end - i))) return false;
            i = end;
        } else {
            ++i;
        }
    }
    return true;
}

} // namespace

std::optional<ToolCall> ToolCall::fromJson(const QJsonObject& object) {
    const QJsonValue tool = object.value(QLatin1String("tool"));
    if (!tool.isString()) return std::nullopt;
    ToolCall call;
    call.tool = tool.toString();
    using StrictJson::optionalString;
    using StrictJson::optionalStringList;
    const bool decoded =
        optionalString(object, "command", call.command) &&
        optionalString(object, "path", call.path) &&
        optionalString(object, "content", call.content) &&
        optionalString(object, "pattern", call.pattern) &&
        optionalString(object, "old", call.old) && optionalString(object, "new", call.new_) &&
        optionalString(object, "to", call.to) && optionalStringList(object, "steps", call.steps) &&
        readInteger(object, "etape", call.etape) && optionalString(object, "name", call.name) &&
        optionalString(object, "url", call.url) &&
        optionalString(object, "objectif", call.objectif) &&
        optionalString(object, "query", call.query) &&
        optionalStringList(object, "options", call.options) &&
        optionalString(object, "recommande", call.recommande) &&
        readBool(object, "multiple", call.multiple) &&
        readAny(object, "arguments", call.arguments) &&
        readInteger(object, "minutes", call.minutes);
    if (!decoded) return std::nullopt;
    return call;
}

std::optional<ToolCall> ToolCall::fromJsonText(const QByteArray& utf8) {
    if (!isStrictJson(utf8)) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return fromJson(document.object());
}
