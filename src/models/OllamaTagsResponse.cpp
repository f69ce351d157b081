/*
 * Turns the body of a tags reply into a list of models, or into nothing when any step fails.
 * fromBody() accepts only a JSON object and passes it to fromJson(), which decodes entry by entry.
 */
#include "models/OllamaTagsResponse.h"

#include <QJsonArray>
#include <QJsonDocument>

std::optional<OllamaTagsResponse> OllamaTagsResponse::fromJson(const QJsonValue& json) {
    // Anything but an object reads as an empty one, so it fails the array check below; {"models":
    // []} passes and gives an empty list.
    const QJsonValue models = json.toObject().value(QStringLiteral("models"));
    if (!models.isArray()) return std::nullopt;
    OllamaTagsResponse response;
    for (const QJsonValue& entry : models.toArray()) {
        auto model = OllamaModel::fromJson(entry);
        if (!model) return std::nullopt;
        response.models.append(*model);
    }
    return response;
}

std::optional<OllamaTagsResponse> OllamaTagsResponse::fromBody(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return fromJson(document.object());
}
