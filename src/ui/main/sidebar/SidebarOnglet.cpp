/*
 * Turns the sidebar's tab into text and back, and keeps it in the settings between runs. Reading
 * falls back to `chat` for whatever is not a known tab, and a failed write only logs a warning.
 */
#include "ui/main/sidebar/SidebarOnglet.h"

#include "core/SettingsWrite.h"

#include <QSettings>

namespace {
const QString ongletKey = QStringLiteral("korvuOngletSidebar");
}

QString SidebarOnglet::rawValue(Value value) {
    return value == agent ? QStringLiteral("agent") : QStringLiteral("chat");
}

std::optional<SidebarOnglet::Value> SidebarOnglet::fromRawValue(const QString& text) {
    for (Value value : allCases())
        if (rawValue(value) == text) return value;
    return std::nullopt;
}

SidebarOnglet::Value SidebarOnglet::stored() {
    const QVariant value = QSettings().value(ongletKey);
    // Checked before `toString`, which would turn a number into text; a missing key fails here
    // too.
    if (value.typeId() != QMetaType::QString) return chat;
    return fromRawValue(value.toString()).value_or(chat);
}

void SidebarOnglet::store(Value value) {
    // Only the tab the next start opens on: a refusal costs that, and is noted.
    if (const std::optional<QString> failure = SettingsWrite::set(ongletKey, rawValue(value)))
        qWarning("sidebar tab not saved: %s", qUtf8Printable(*failure));
}
