#pragma once

#include "platform/ProcessRunner.h"

#include <QString>
#include <QStringList>
#include <optional>

class SandboxHost;

/// The sandboxes that outlive a command: one host per distinct sandbox (workspace and
/// read-only folders, as Sandbox::bwrapArguments() makes them), started on its first command,
/// started again if it died, closed with its project or at the program's end (ThreadOwners).
/// On the main thread only.
namespace SandboxHosts {

/// The running host of that sandbox, started if needed; null when it cannot start (the caller
/// then falls back to a sandbox of the command's own).
QCoro::Task<SandboxHost*> host(QString workspace, QStringList readOnlyInside = {});

/// Runs "/bin/zsh -c command" in that sandbox, as a sandbox of the command's own would; nothing
/// when no host could start. `request` gives the working folder, environment, time limit, cap
/// and stop; its program and arguments are not used.
QCoro::Task<std::optional<ProcessOutcome>>
runShell(QString command, QString workspace, QStringList readOnlyInside, ProcessRequest request);

/// Ends the hosts of a workspace's sandboxes (its project is going away).
void close(const QString& workspace);

/// Ends every host.
void closeAll();

} // namespace SandboxHosts
