#pragma once

#include <QList>
#include <QString>
#include <optional>

/// The window's three layouts, in the order the view-mode switch shows them; only the exact
/// raw values make a mode.
struct ViewMode {
    enum Value {
        chat,
        split,
        code,
    };

    static QList<Value> allCases() { return {chat, split, code}; }
    static QString rawValue(Value value);
    static std::optional<Value> fromRawValue(const QString& text);
};
