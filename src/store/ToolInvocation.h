#pragma once

#include <QJsonObject>
#include <QStringList>
#include <QUuid>
#include <optional>

/// The card of one tool call inside an assistant message: what ran, its label and result,
/// and optionally the diff, plan steps or screenshot it produced. Stored inside the
/// conversation files as JSON.
struct ToolInvocation {
    QUuid id = QUuid::createUuid();
    QString tool;
    QString label;
    QString output;
    bool isError = false;
    std::optional<QString> diff;
    std::optional<QStringList> steps;
    std::optional<int> currentStep;
    std::optional<QString> screenshot;

    [[nodiscard]] QJsonObject toJson() const;
    static std::optional<ToolInvocation> fromJson(const QJsonObject& object);

    bool operator==(const ToolInvocation&) const = default;
};

size_t qHash(const ToolInvocation& card, size_t seed = 0);
