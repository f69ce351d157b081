#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

/// One model listed by the server's tags route, known by its name.
struct OllamaModel {
    QString name;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static std::optional<OllamaModel> fromJson(const QJsonValue& json);
    friend bool operator==(const OllamaModel&, const OllamaModel&) = default;
};

inline size_t qHash(const OllamaModel& model, size_t seed = 0) {
    return qHash(model.name, seed);
}
