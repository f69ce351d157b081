/*
 * Finds the local server program and starts it as a detached process. The search path built from
 * the inherited PATH serves twice: to locate the program, then as the PATH of the process started.
 * When no program is found, nothing is started.
 */
#include "models/OllamaLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

const QString usualFolders = QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");

} // namespace

QString OllamaLauncher::searchPath(const std::optional<QString>& inherited) {
    if (!inherited) return usualFolders;
    // The inherited folders come first, and since serverProgram() stops at its first match, a
    // program there wins over one in the usual folders.
    return *inherited + u':' + usualFolders;
}

QString OllamaLauncher::serverProgram(const QString& searchPath) {
    for (const QString& folder : searchPath.split(u':', Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(folder)) continue;
        const QFileInfo candidate(QDir(folder).filePath(QStringLiteral("ollama")));
        // isFile() passes over a folder that happens to be called "ollama", which could also count
        // as executable.
        if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
    }
    return {};
}

void OllamaLauncher::launch() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString path = searchPath(environment.contains(QStringLiteral("PATH"))
                                        ? std::optional(environment.value(QStringLiteral("PATH")))
                                        : std::nullopt);
    const QString program = serverProgram(path);
    if (program.isEmpty()) return;
    environment.insert(QStringLiteral("PATH"), path);

    QProcess server;
    server.setProgram(program);
    server.setArguments({QStringLiteral("serve")});
    server.setProcessEnvironment(environment);
    // All three streams go to the null device, so the server neither reads the application's input
    // nor writes to its output.
    server.setStandardInputFile(QProcess::nullDevice());
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    // Detached: the server outlives the window, like a server started from a terminal.
    server.startDetached();
}
