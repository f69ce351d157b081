/*
 * Reads single members out of a JSON object and reports a wrong type instead of converting it. The
 * required readers fold every failure into an empty optional, while the optional ones give two
 * answers: the bool says whether the member was acceptable, `out` whether it held a value. They
 * empty `out` before judging, so a failed read leaves no earlier value behind.
 */
#include "core/StrictJson.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace StrictJson {

std::optional<QString> requiredString(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<bool> requiredBool(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isBool()) return std::nullopt;
    return value.toBool();
}

std::optional<QUuid> requiredUuid(const QJsonObject& object, const QString& key) {
    // QUuid::fromString also accepts braces around the text, so the pattern turns that form away
    // first.
    static const QRegularExpression canonical(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const std::optional<QString> text = requiredString(object, key);
    if (!text || !canonical.match(*text).hasMatch()) return std::nullopt;
    return QUuid::fromString(*text);
}

namespace {

// Absent and null members both mean "no value".
bool isMissing(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

} // namespace

bool optionalString(const QJsonObject& object, const QString& key, std::optional<QString>& out) {
    const QJsonValue value = object.value(key);
    out.reset();
    if (isMissing(value)) return true;
    if (!value.isString()) return false;
    out = value.toString();
    return true;
}

bool optionalStringList(const QJsonObject& object, const QString& key,
                        std::optional<QStringList>& out) {
    const QJsonValue value = object.value(key);
    out.reset();
    if (isMissing(value)) return true;
    if (!value.isArray()) return false;
    // Gathered aside, so a list such as ["a", 1] fails with `out` still empty. An empty array
    // succeeds with an empty list, distinct from a missing member.
    QStringList list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) return false;
        list.append(element.toString());
    }
    out = list;
    return true;
}

bool optionalInt(const QJsonObject& object, const QString& key, std::optional<int>& out) {
    const QJsonValue value = object.value(key);
    out.reset();
    if (isMissing(value)) return true;
    if (!value.isDouble()) return false;
    const double number = value.toDouble();
    // JSON has one number type: an integer field takes only whole numbers that fit.
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return false;
    // The range check above keeps this cast defined: 3.0 becomes 3, while 3.5 and 2147483648 have
    // already been refused.
    out = static_cast<int>(number);
    return true;
}

bool optionalDouble(const QJsonObject& object, const QString& key, std::optional<double>& out) {
    const QJsonValue value = object.value(key);
    out.reset();
    if (isMissing(value)) return true;
    if (!value.isDouble()) return false;
    out = value.toDouble();
    return true;
}

QString uuidText(const QUuid& id) {
    // QUuid writes its digits in lower case; requiredUuid reads either case back.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace StrictJson
