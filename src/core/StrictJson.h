#pragma once

#include <QJsonObject>
#include <QStringList>
#include <QUuid>
#include <optional>

/// Member readers for records decoded without defaults or conversions: a required member
/// must be present with the right JSON type; an optional member may be missing or null,
/// but a value of another type makes the whole decoding fail.
namespace StrictJson {

std::optional<QString> requiredString(const QJsonObject& object, const QString& key);
std::optional<bool> requiredBool(const QJsonObject& object, const QString& key);
// The canonical 36-character form; lower-case digits are accepted.
std::optional<QUuid> requiredUuid(const QJsonObject& object, const QString& key);

// Each returns false when the member holds a value of the wrong type.
bool optionalString(const QJsonObject& object, const QString& key, std::optional<QString>& out);
bool optionalStringList(const QJsonObject& object, const QString& key,
                        std::optional<QStringList>& out);
bool optionalInt(const QJsonObject& object, const QString& key, std::optional<int>& out);
bool optionalDouble(const QJsonObject& object, const QString& key, std::optional<double>& out);

// Upper-case canonical text of a UUID, without braces.
QString uuidText(const QUuid& id);

} // namespace StrictJson
