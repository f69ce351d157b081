#pragma once

#include "agent/ToolCall.h"
#include "agent/ToolResult.h"
#include "store/Project.h"

#include <QCoroTask>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

/// What the headless modes share: printing, finding the project named on the command line,
/// running one tool the way the agent would, and the private folder for the files they leave.
namespace ModeSupport {

/// Prints one line of a mode's report.
using Print = std::function<void(const QString& line)>;

/// Lines to the standard output, flushed at once (the process may end right after).
[[nodiscard]] Print standardOutput();

/// The first project, in stored order, whose id is exactly `id`.
[[nodiscard]] std::optional<Project> findProject(const QString& id);

/// "Projet inconnu. Disponibles : " and every project id in stored order, joined by ", ".
[[nodiscard]] QString unknownProjectText();

/// Runs the call on the project with the shared store and the modes' back ends.
QCoro::Task<ToolResult> runTool(ToolCall call, QString projectId);

/// A new folder only this user can enter, made for this run in the temporary folder and
/// removed with what it holds when dropped, unless the mode keeps it for the user
/// (setAutoRemove(false), after printing it and keptText()); nothing when it cannot be made.
/// Never a fixed name another user could have planted a link at.
[[nodiscard]] std::unique_ptr<QTemporaryDir> privateRunFolder();

/// "Conserve apres la sortie : " and the folder: the line that tells the user a run's folder
/// stays for them to open, and is theirs to remove.
[[nodiscard]] QString keptText(const QString& folder);

/// Writes the bytes of a base64 text to `path`; false when the text does not decode or the
/// write fails. A file already at `path` is replaced; a link there is replaced, never followed.
bool writeBase64File(const QString& base64, const QString& path);

} // namespace ModeSupport
