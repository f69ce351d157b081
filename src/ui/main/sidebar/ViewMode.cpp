/*
 * Converts layouts to their raw text and back; reading tries each case through `rawValue`, so both
 * directions share one table.
 */
#include "ui/main/sidebar/ViewMode.h"

QString ViewMode::rawValue(Value value) {
    switch (value) {
    case chat:
        return QStringLiteral("chat");
    case split:
        return QStringLiteral("split");
    case code:
        return QStringLiteral("code");
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<ViewMode::Value> ViewMode::fromRawValue(const QString& text) {
    for (Value value : allCases())
        if (rawValue(value) == text) return value;
    return std::nullopt;
}
