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

/// Why the settings file can be neither read nor written (a folder or something else in its
/// place, a file that cannot be opened); nothing when it can, or is not there yet.
[[nodiscard]] std::optional<QString> fileProblem();

/// The line a settings view shows for a write that failed with `cause`.
QString unsavedLine(const QString& cause);

} // namespace SettingsWrite
