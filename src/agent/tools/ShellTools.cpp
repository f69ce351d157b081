// The agent's terminal in the project's workspace: one command run to its end ("execute"), and
// the project's one background command, started ("lancer"), read ("journal") and stopped
// ("arreter"). The commands run under the sandbox through the project store.

#include "agent/tools/ShellTools.h"

#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/tools/ToolFamilies.h"
#include "store/ProjectManager.h"

#include <algorithm>

namespace {

using ToolFrame::fail;
using ToolFrame::ok;

// All four budgets are in minutes; budgetMinutes() picks one and clamps it, and the execute tool
// converts it to seconds.
constexpr qint64 defaultMinutes = 2;
constexpr qint64 longMinutes = 10;
constexpr qint64 fewestMinutes = 1;
constexpr qint64 mostMinutes = 15;
// The journal shows at most this many lines, counted from the end of the log.
constexpr qsizetype journalLines = 60;

// Commands that may legitimately run long, matched as exact substrings.
const QStringList& longRunningMarkers() {
    // Built once, on the first call, and shared afterwards. The match is case-sensitive and may
    // fall anywhere in the command, in an argument or a file name as well as in the program's
    // name.
    static const QStringList markers{
        QStringLiteral("demucs"),        QStringLiteral("whisper"),
        QStringLiteral("xcodebuild"),    QStringLiteral("swift build"),
        QStringLiteral("npm run build"), QStringLiteral("zoompan"),
        QStringLiteral("libx264"),
    };
    return markers;
}

QString missingCommand() {
    return QStringLiteral("Parametre 'command' manquant.");
}

// Waits for the command to end, run out of time or be cancelled, then returns its output in every
// case, with the error flag set apart from the text.
QCoro::Task<ToolResult> executeCommandTool(ToolCall call, ToolContext context) {
    if (!call.command || call.command->isEmpty()) co_return fail(call, missingCommand());
    // The same figure sets the limit and appears in the timeout message, so the two agree: 2
    // minutes becomes 120 seconds.
    const qint64 minutes = ShellTools::budgetMinutes(call);
    // A stopped turn stops its command too: nobody waits for its answer any more.
    const ExecResult result = co_await context.pm->execute(
        context.projectId, *call.command, double(minutes) * 60.0, context.cancellation);

    QString output = result.combined();
    // A silent command still gets an answer with its exit code, so the model can tell silence from
    // failure.
    if (output.isEmpty())
        output = QStringLiteral("(aucune sortie, code ") + QString::number(result.code) +
                 QLatin1Char(')');
    // Added after the output gathered so far, which is kept.
    if (result.timedOut)
        output += QStringLiteral("\n\nINTERROMPUE apres ") + QString::number(minutes) +
                  QStringLiteral(" min. Pour une commande legitimement longue, relance avec "
                                 "{\"tool\":\"execute\",\"command\":\"...\",\"minutes\":10} (max "
                                 "15). Pour un serveur, utilise lancer.");
    ToolResult answer = ok(call, output);
    // The answer is built as a success to carry the output, then marked as an error for a nonzero
    // code or a timeout.
    answer.isError = result.code != 0 || result.timedOut;
    co_return answer;
}

// Starts the background command and reports its first moments: whether it still runs, the address
// it announced, if any, and its log so far.
QCoro::Task<ToolResult> lancerTool(ToolCall call, ToolContext context) {
    if (!call.command || call.command->isEmpty()) co_return fail(call, missingCommand());
    const ProjectManager::BackgroundStart started =
        co_await context.pm->startBackground(context.projectId, *call.command);

    QStringList lines;
    lines.append(started.running ? QStringLiteral("Processus demarre et toujours actif.")
                                 : QStringLiteral("Le processus s'est ARRETE aussitot :"));
    if (started.url)
        lines.append(QStringLiteral("URL annoncee : ") + *started.url +
                     QStringLiteral(" — verifie-la avec {\"tool\":\"check\",\"path\":\"") +
                     *started.url + QStringLiteral("\"}"));
    lines.append(QString());
    lines.append(started.log.isEmpty() ? QStringLiteral("(aucune sortie pour l'instant)")
                                       : started.log);
    ToolResult answer = ok(call, lines.join(QLatin1Char('\n')));
    // A process that stopped at once is an error, but its log is still in the answer to explain
    // why.
    answer.isError = !started.running;
    co_return answer;
}

QCoro::Task<ToolResult> journalTool(ToolCall call, ToolContext context) {
    // The shared pointer is held for the whole function because `log` below is a reference
    // obtained from the process.
    const std::shared_ptr<ProjectManager::BackgroundProcess> background =
        context.pm->backgroundProcess(context.projectId);
    if (!background)
        co_return fail(call,
                       QStringLiteral("Aucun processus de fond. Demarre-en un avec `lancer`."));
    const QStringList& log = background->log();
    // With 200 lines the slice starts at 140 and keeps the last 60; with 10 lines the start would
    // be -50, so it is raised to 0 and the whole log is shown.
    const QString recent =
        log.isEmpty()
            ? QStringLiteral("(aucune sortie)")
            : log.mid(std::max<qsizetype>(0, log.size() - journalLines)).join(QLatin1Char('\n'));
    co_return ok(
        call, QStringLiteral("Processus : ") + background->command + QStringLiteral(" (") +
                  (background->isRunning() ? QStringLiteral("actif") : QStringLiteral("arrete")) +
                  QStringLiteral(")\n\n") + recent);
}

// Having nothing to stop is a success, since the state asked for already holds.
QCoro::Task<ToolResult> arreterTool(ToolCall call, ToolContext context) {
    ProjectManager* pm = context.pm;
    if (!pm->backgroundProcess(context.projectId))
        co_return ok(call, QStringLiteral("Aucun processus a arreter."));
    pm->stopBackground(context.projectId);
    co_return ok(call, QStringLiteral("Processus arrete."));
}

} // namespace

namespace ShellTools {

// An explicit `minutes` wins over the markers, even for a command known to run long. With no
// `minutes`, a command containing "xcodebuild" gets 10 and "ls" gets 2.
qint64 budgetMinutes(const ToolCall& call) {
    qint64 minutes = defaultMinutes;
    if (call.minutes) {
        minutes = *call.minutes;
    } else if (std::any_of(longRunningMarkers().cbegin(), longRunningMarkers().cend(),
                           [&](const QString& marker) {
                               return call.command.value_or(QString()).contains(marker);
                           })) {
        minutes = longMinutes;
    }
    // The clamp also covers the value from the call: 0 becomes 1 and 40 becomes 15.
    return std::clamp(minutes, fewestMinutes, mostMinutes);
}

} // namespace ShellTools

void registerShellTools(ToolRegistry& registry) {
    registry.add(QStringLiteral("execute"), executeCommandTool);
    registry.add(QStringLiteral("lancer"), lancerTool);
    registry.add(QStringLiteral("journal"), journalTool);
    registry.add(QStringLiteral("arreter"), arreterTool);
}
