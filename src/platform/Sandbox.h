#pragma once

#include <QString>
#include <QStringList>

// The write-restricting sandbox for shell commands, built on bubblewrap: the whole file
// system read-only, the workspace and the cache and temporary folders writable, the child
// killed with its parent.
namespace Sandbox {

struct Invocation {
    QString exe;
    QStringList args;
};

inline const QString shell = QStringLiteral("/bin/zsh");

// bwrap's arguments up to and including "--"; the program to run follows. Writable: the
// temporary folders, the tool caches and the few tool settings folders of the home, and the
// workspace but for `readOnlyInside` (paths inside it that stay read-only); everything else is
// read-only.
QStringList bwrapArguments(const QString& workspace, const QStringList& readOnlyInside = {});

// Whether bubblewrap can actually run here, decided by one real run per process.
bool usable();

// The shell running `command`: inside the sandbox when `sandboxEnabled` and bwrap is usable,
// else "/bin/zsh -c command". The command line is one argument, unchanged.
Invocation invocation(const QString& command, const QString& workspace, bool sandboxEnabled,
                      const QStringList& readOnlyInside = {});

} // namespace Sandbox
