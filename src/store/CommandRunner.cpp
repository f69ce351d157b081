// Shell commands in a project's workspace, and the file and content searches built on them.

#include "store/CommandRunner.h"

#include "platform/ProcessRunner.h"
#include "platform/SandboxHosts.h"
#include "platform/TextDecoding.h"
#include "store/AppSettings.h"
#include "store/RestorePoints.h"
#include "store/WorkspaceFiles.h"

#include <QRegularExpression>
#include <cmath>

namespace {

const QString toolPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");

// Puts a text between single quotes for the shell, whatever it holds.
QString shellQuoted(QString text) {
    return "'" + text.replace("'", "'\\''") + "'";
}

std::chrono::milliseconds limitFromSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(qint64(std::min(seconds, 1e9) * 1000.0));
}

} // namespace

CommandRunner::CommandRunner(const WorkspaceFiles& files)
    : m_files(files) {}

QStringList CommandRunner::readOnlyInside(const QString& workspace) {
    // A sandboxed command must not rewrite the restore-point repository's configuration: the
    // next restore point runs git outside the sandbox. The application's data folder, which a
    // workspace may hold, is out of the sandbox's sight altogether.
    QStringList readOnly;
    if (RestorePoints::holdsAppOwnedRepo(workspace)) readOnly << workspace + "/.git";
    return readOnly;
}

Sandbox::Invocation CommandRunner::sandboxedInvocation(const QString& command,
                                                       const QString& workspace) {
    return Sandbox::invocation(command, workspace, AppSettings::sandboxEnabled(),
                               readOnlyInside(workspace));
}

std::optional<QString> CommandRunner::sandboxUnavailable() {
    if (!AppSettings::sandboxEnabled()) return std::nullopt;
    return Sandbox::unusableReason();
}

QCoro::Task<ExecResult> CommandRunner::execute(QString projectId, QString command, double timeout,
                                               QPointer<CancellationToken> cancellation) {
    const QString workspace = m_files.workspaceURL(projectId);
    (void)m_files.makeWorkspace(projectId);

    ProcessRequest request;
    request.workingDirectory = workspace;
    const QString path = request.environment.value("PATH");
    request.environment.insert("PATH", path.isEmpty() ? toolPath : path + ":" + toolPath);
    request.timeout = limitFromSeconds(timeout);
    request.cap = 2'000'000;
    request.cancellation = cancellation;

    // The sandbox's first check runs without blocking the loop; later ones answer at once.
    std::optional<ProcessOutcome> hosted;
    if (AppSettings::sandboxEnabled()) {
        const bool usable = co_await Sandbox::checkUsable();
        // A sandbox started once for the workspace runs the command; where it cannot start,
        // the command gets a sandbox of its own.
        if (usable)
            hosted = co_await SandboxHosts::runShell(command, workspace, readOnlyInside(workspace),
                                                     request);
    }
    ProcessOutcome outcome;
    if (hosted) {
        outcome = std::move(*hosted);
    } else {
        const Sandbox::Invocation invocation = sandboxedInvocation(command, workspace);
        request.program = invocation.exe;
        request.arguments = invocation.args;
        request.confined = invocation.confined;
        request.guarded = !invocation.confined;
        outcome = co_await ProcessRunner::run(request);
    }
    ExecResult result;
    if (!outcome.started) {
        result.stderr = "Impossible de lancer la commande: " + outcome.startError;
        result.code = -1;
        co_return result;
    }
    result.stdout = TextDecoding::lenientUtf8(outcome.out, outcome.outCut);
    result.stderr = TextDecoding::lenientUtf8(outcome.err, outcome.errCut);
    result.code = outcome.code;
    result.timedOut = outcome.timedOut;
    co_return result;
}

QCoro::Task<QStringList> CommandRunner::glob(QString projectId, QString pattern) {
    // The pattern comes from the model: quoted so that the shell only ever sees a word.
    const QString match = pattern.contains('/') ? "-path " + shellQuoted("./" + pattern)
                                                : "-name " + shellQuoted(pattern);
    QStringList prune;
    for (const QString& name : WorkspaceFiles::ignoredDirs())
        prune << "-name " + shellQuoted(name);
    const QString line = "find . \\( " + prune.join(" -o ") + " \\) -prune -o -type f " + match +
                         " -print 2>/dev/null | head -200";

    const ExecResult result = co_await execute(projectId, line, 20);
    static const QRegularExpression leadingDot(QStringLiteral("^\\./"));
    QStringList files;
    for (QString entry : result.stdout.split('\n', Qt::SkipEmptyParts)) {
        entry.remove(leadingDot);
        if (!entry.isEmpty()) files << entry;
    }
    co_return files;
}

QList<CommandRunner::GrepMatch> CommandRunner::parseGrepOutput(const QString& output) {
    QList<GrepMatch> matches;
    for (const QString& entry : output.split('\n', Qt::SkipEmptyParts)) {
        const qsizetype first = entry.indexOf(':');
        if (first < 0) continue;
        const qsizetype second = entry.indexOf(':', first + 1);
        if (second < 0) continue;
        GrepMatch match;
        match.file = entry.left(first);
        if (match.file.startsWith("./")) match.file.remove(0, 2);
        bool number = false;
        match.line = entry.mid(first + 1, second - first - 1).toInt(&number, 10);
        if (!number) match.line = 0;
        match.text = entry.mid(second + 1);
        matches << match;
    }
    return matches;
}

QCoro::Task<QList<CommandRunner::GrepMatch>> CommandRunner::grep(QString projectId,
                                                                 QString pattern) {
    QStringList exclusions;
    for (const QString& name : WorkspaceFiles::ignoredDirs())
        exclusions << "--exclude-dir=" + shellQuoted(name);
    const QString line = "grep -rnI " + exclusions.join(' ') + " -- " + shellQuoted(pattern) +
                         " . 2>/dev/null | head -100";
    const ExecResult result = co_await execute(projectId, line, 20);
    co_return parseGrepOutput(result.stdout);
}
