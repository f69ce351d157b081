#pragma once

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

// The sandbox for shell commands, built on bubblewrap: the whole file system read-only, the
// workspace and the cache folders writable, a /tmp of the project's own, the desktop session's
// services out of reach (session bus, the user's runtime folder, the ssh agent, the display
// and its cookie), the command in its own session and PID namespace, killed with its parent.
// The network stays open: commands install packages and serve pages.
namespace Sandbox {

struct Invocation {
    QString exe;
    QStringList args;
    // Whether the process must be confined before it starts bubblewrap (confineChild()):
    // GroupProcess::confine() and ProcessRequest::confined do it.
    bool confined = false;
};

inline const QString shell = QStringLiteral("/bin/zsh");
inline const QString bwrapPath = QStringLiteral("/usr/bin/bwrap");

// The folder that a workspace's sandboxed commands see as /tmp, one per workspace.
QString privateTemporaryFolder(const QString& workspace);

// The folder that holds them, out of sight inside the sandbox.
QString temporaryFoldersRoot();

// Removes the private temporary folders that no running process of the application uses (a
// process that ran a command in one uses it until it ends): for each start.
void clearTemporaryFolders();

// Removes the workspace's private temporary folder unless another process uses it: for the end
// of a project, whose commands have ended.
void removeTemporaryFolder(const QString& workspace);

// bwrap's arguments up to and including "--"; the program to run follows. Writable: the
// private /tmp, /var/tmp, the tool caches and the few tool settings folders of the home, and the
// workspace but for `readOnlyInside` (paths inside it that stay read-only); everything else is
// read-only. The home and the XDG settings, data and runtime folders also keep their place
// when they lie inside a writable folder, so the paths that the desktop reads cannot be
// rebuilt by a command.
QStringList bwrapArguments(const QString& workspace, const QStringList& readOnlyInside = {});

// Whether bubblewrap can actually run here, decided by one real run per process. The first
// call blocks for that run unless checkUsable() has already decided.
bool usable();

// Why it cannot (in French, for the user: the missing program, or the first line bubblewrap
// wrote, such as a container refusing it namespaces); nothing when it can. Blocks like usable().
std::optional<QString> unusableReason();

// One real run of `program` as bubblewrap, uncached: what unusableReason() is made of.
std::optional<QString> probe(const QString& program);

// The same decision, awaited instead of blocked on: callers that run a command await it first,
// so that invocation() finds the answer made.
QCoro::Task<bool> checkUsable();

// Whether the kernel can keep a confined process from connecting to abstract Unix sockets
// made outside it (a session bus may listen on one, which no mount can hide). Asked once.
bool abstractSocketsScoped();

// Applies that scope to the calling process and what it starts; for a forked child just
// before it executes bubblewrap, so only async-signal-safe calls. True when done or not
// available; false when the kernel refused although abstractSocketsScoped() said yes.
bool confineChild(bool scoped);

// Makes the caches that a sandbox binds and the first package install would need writable.
void createCaches();

// The environment a sandboxed command sees, from the one it would have outside: without the
// session's variables, with the private /tmp as TMPDIR (what bwrapArguments() unsets and sets).
QProcessEnvironment insideEnvironment(QProcessEnvironment environment);

// The shell running `command`: inside the sandbox when `sandboxEnabled` and bwrap is usable,
// else "/bin/zsh -c command". The command line is one argument, unchanged.
Invocation invocation(const QString& command, const QString& workspace, bool sandboxEnabled,
                      const QStringList& readOnlyInside = {});

} // namespace Sandbox
