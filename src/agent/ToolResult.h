#pragma once

#include <QString>
#include <QStringList>
#include <optional>

/// What a tool answers: the French text given back to the model and shown in the transcript,
/// with an error flag and the optional extras some tools add (diff, plan, images, audio).
/// Tools never throw; a failure is a result with `isError` set.
struct ToolResult {
    QString tool;
    QString label;
    QString output;
    bool isError = false;
    std::optional<QString> diff;
    std::optional<QStringList> steps;
    std::optional<qint64> currentStep;
    std::optional<QString> screenshot;
    std::optional<QStringList> frames;
    std::optional<QString> audioClip;

    bool operator==(const ToolResult&) const = default;
};
