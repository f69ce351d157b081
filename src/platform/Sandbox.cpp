#include "platform/Sandbox.h"

#include "platform/GroupProcess.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString bwrapPath = QStringLiteral("/usr/bin/bwrap");

QString homeFolder() {
    return QDir::homePath();
}

const QStringList systemTemporaryFolders{QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};

// Tool folders under the home: caches and the few configuration folders that command-line
// tools write on their own. Never the whole ~/.config: autostart entries, user services and
// git's global configuration live there.
QStringList homeToolFolders() {
    const QString home = homeFolder();
    return {home + "/.cache",         home + "/.npm",
            home + "/.ollama",        home + "/.config/configstore",
            home + "/.config/yarn",   home + "/.config/matplotlib",
            home + "/.config/blender"};
}

} // namespace

QStringList Sandbox::bwrapArguments(const QString& workspace, const QStringList& readOnlyInside) {
    QStringList args{"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"};
    for (const QString& folder : systemTemporaryFolders)
        args << "--bind-try" << folder << folder;
    // The home folder may lie inside a temporary folder (containers, throwaway homes): make
    // it read-only again before opening the user's own temporary folder and the tool folders,
    // which may lie inside it.
    const QString home = homeFolder();
    args << "--ro-bind-try" << home << home;
    if (const QString own = QDir::tempPath(); !systemTemporaryFolders.contains(own))
        args << "--bind-try" << own << own;
    for (const QString& folder : homeToolFolders())
        args << "--bind-try" << folder << folder;
    args << "--bind" << workspace << workspace;
    for (const QString& path : readOnlyInside)
        args << "--ro-bind-try" << path << path;
    args << "--die-with-parent"
         << "--";
    return args;
}

bool Sandbox::usable() {
    static const bool result = [] {
        if (!QFileInfo(bwrapPath).isExecutable()) return false;
        GroupProcess probe;
        probe.setStandardInputFile(QProcess::nullDevice());
        probe.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{"--ro-bind",         "/",  "/",        "--dev", "/dev", "--proc", "/proc",
                         "--die-with-parent", "--", "/bin/true"};
        probe.start(bwrapPath, args);
        if (!probe.waitForStarted(5000)) return false;
        if (!probe.waitForFinished(5000)) {
            probe.stopGroupAndWait(std::chrono::milliseconds(500));
            return false;
        }
        return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }();
    return result;
}

Sandbox::Invocation Sandbox::invocation(const QString& command, const QString& workspace,
                                        bool sandboxEnabled, const QStringList& readOnlyInside) {
    if (sandboxEnabled && usable())
        return {bwrapPath,
                bwrapArguments(workspace, readOnlyInside) + QStringList{shell, "-c", command}};
    return {shell, {"-c", command}};
}
