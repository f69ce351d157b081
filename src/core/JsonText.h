#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringView>
#include <utility>

/// JSON text written piece by piece, byte for byte as QJsonDocument writes it in its compact
/// form, for requests whose long texts would otherwise be copied into a document first.
namespace JsonText {

/// `text` as a JSON string, quotes included, appended to `out`.
void appendString(QByteArray& out, QStringView text);

/// `object` as a compact JSON object, where the value of each key found in `written` is that
/// JSON text instead of the object's own value.
QByteArray object(const QJsonObject& object, const QList<std::pair<QString, QByteArray>>& written);

} // namespace JsonText
