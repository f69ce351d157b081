#pragma once

#include <QString>
#include <QStringList>
#include <optional>

/// The settings read outside the settings window, from the application's QSettings under
/// their plain keys: sandboxing of commands, folding of long code, the remote Blender command
/// and the pinned conversations (which are also written here). A value of the wrong type reads
/// as the default. Stateless; main thread.
namespace AppSettings {

/// "sandboxCommands", true unless it holds false.
bool sandboxEnabled();

/// "replierCodeLong", true unless it holds false.
bool replierCodeLong();

/// "blenderRemoteCommand" as stored (untrimmed), or "blender" when absent or empty.
QString blenderRemoteCommand();

/// The entries of "pinnedConversations" in the order they were pinned; a missing or
/// non-list value reads as none.
QStringList pinnedConversations();

/// Whether "pinnedConversations" holds the entry "<project>|<conversation>".
bool isPinned(const QString& project, const QString& conversation);

/// Removes the entry's first occurrence, or appends it at the end when absent. Nothing when
/// stored, else why not (the pins then stay as they were).
[[nodiscard]] std::optional<QString> togglePin(const QString& project, const QString& conversation);

} // namespace AppSettings
