#pragma once

#include <QList>
#include <QString>
#include <optional>

/// The sidebar's two tabs, kept in the user defaults under "korvuOngletSidebar" as their raw
/// values; only the exact raw values make a tab.
struct SidebarOnglet {
    enum Value {
        agent,
        chat,
    };

    static QList<Value> allCases() { return {agent, chat}; }
    static QString rawValue(Value value);
    static std::optional<Value> fromRawValue(const QString& text);

    // The stored tab; absent or unknown reads as `chat`.
    static Value stored();
    static void store(Value value);
};
