#pragma once

#include <QString>
#include <QVariant>
#include <optional>

/// The one way the application writes its settings. A write is on the disk when it returns
/// nothing; otherwise it gives the cause, and the key keeps its previous value in this process
/// too, so what the program reads never runs ahead of what a restart will read.
namespace SettingsWrite {

[[nodiscard]] std::optional<QString> set(const QString& key, const QVariant& value);
[[nodiscard]] std::optional<QString> remove(const QString& key);

/// The line a settings view shows for a write that failed with `cause`.
QString unsavedLine(const QString& cause);

} // namespace SettingsWrite
