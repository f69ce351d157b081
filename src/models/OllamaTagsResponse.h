#pragma once

#include "models/OllamaModel.h"

#include <QByteArray>
#include <QList>
#include <optional>

/// The reply of the tags route: the models the server lists. One entry without a name makes
/// the whole reply unreadable.
struct OllamaTagsResponse {
    QList<OllamaModel> models;

    [[nodiscard]] static std::optional<OllamaTagsResponse> fromJson(const QJsonValue& json);
    [[nodiscard]] static std::optional<OllamaTagsResponse> fromBody(const QByteArray& body);
};
