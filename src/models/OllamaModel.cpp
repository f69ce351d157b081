/*
 * Converts a model entry to and from a JSON object, refusing one whose "name" is not text.
 */
#include "models/OllamaModel.h"

QJsonObject OllamaModel::toJson() const {
    return {{QStringLiteral("name"), name}};
}

std::optional<OllamaModel> OllamaModel::fromJson(const QJsonValue& json) {
    const QJsonValue name = json.toObject().value(QStringLiteral("name"));
    if (!json.isObject() || !name.isString()) return std::nullopt;
    return OllamaModel{name.toString()};
}
