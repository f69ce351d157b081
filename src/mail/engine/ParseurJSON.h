#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

/// Pulls the JSON objects out of a model's reply, which may wrap them in a code fence, put
/// prose around them or list several objects without an array. Never fails.
namespace ParseurJSON {

/// The objects found, in the order they close; empty when there is none.
QList<QJsonObject> objets(const QString& reponse);

} // namespace ParseurJSON
