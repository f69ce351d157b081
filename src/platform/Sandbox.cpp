#include "Sandbox.h"

#include "GroupProcess.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString bwrapPath = QStringLiteral("/usr/bin/bwrap");

QString homeFolder() {
    return QDir::homePath();
}

QStringList temporaryFolders() {
    QStringList folders{QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
    const QString own = QDir::tempPath();
    if (!folders.contains(own)) folders << own;
    return folders;
}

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

QStringList Sandbox::writableFolders(const QString& workspace) {
    return temporaryFolders() + homeToolFolders() + QStringList{workspace};
}

QStringList Sandbox::bwrapArguments(const QString& workspace) {
    QStringList args{"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"};
    for (const QString& folder : temporaryFolders())
        args << "--bind-try" << folder << folder;
    // The home folder may lie inside a temporary folder (containers, throwaway homes): make
    // it read-only again before opening its tool folders.
    const QString home = homeFolder();
    args << "--ro-bind-try" << home << home;
    for (const QString& folder : homeToolFolders())
        args << "--bind-try" << folder << folder;
    args << "--bind" << workspace << workspace;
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
                                        bool sandboxEnabled) {
    if (sandboxEnabled && usable())
        return {bwrapPath, bwrapArguments(workspace) + QStringList{shell, "-c", command}};
    return {shell, {"-c", command}};
}
