#pragma once

#include <QString>
#include <QStringList>

/// What a self-test run names as its own, and the removal of what earlier runs left when they
/// were killed (SIGKILL, a power cut): their private folders in the temporary folder and their
/// keyring items. Each name carries the process id of its run, so that only the leftovers of
/// runs that no longer exist are removed, never another run's in progress nor anything that is
/// not a self-test's.
namespace SelfTestLeftovers {

/// "korvu-autotest-<pid>-": the start of every name of this run.
[[nodiscard]] QString ownPrefix();

/// Of `names`, those a self-test run that has ended made: "korvu-autotest-<pid>-..." whose
/// process no longer exists.
[[nodiscard]] QStringList ofEndedRuns(const QStringList& names);

/// Removes the private folders of ended runs in `temporaryFolder`: real folders of this user
/// only, never a link.
void removeFolders(const QString& temporaryFolder);

/// Removes the keyring items of ended runs' accounts (the program's own items only).
void removeKeyringItems();

} // namespace SelfTestLeftovers
