// The syntax check run after every write and edit: JSON parsed here, JavaScript and Python by
// their own checkers, run as shell commands in the workspace.

#include "agent/tools/FileTools.h"
#include "core/Text.h"
#include "store/ProjectManager.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace FileTools {

namespace {

constexpr double checkSeconds = 15;
// The shell's status for a program it cannot find (and dash's for one it cannot run).
constexpr int checkerNotFound = 127;
const QString nodeChecker = QStringLiteral("node");
const QString pythonChecker = QStringLiteral("python3");
// What each checker runs to show that it runs at all.
const QString nodeRuns = QStringLiteral("node -e 0 2>&1");
const QString pythonRuns = QStringLiteral("python3 -c pass 2>&1");
constexpr qsizetype troubleKept = 160;

SyntaxCheck problemFound(const QString& text) {
    SyntaxCheck check;
    check.problem = text;
    return check;
}

SyntaxCheck checkerMissing(const QString& checker, const QString& trouble = QString()) {
    SyntaxCheck check;
    check.missingChecker = checker;
    check.checkerTrouble = trouble;
    return check;
}

// Why the checker cannot run, when it cannot: found nowhere (empty), or found but failing
// before it reads anything (not executable, a broken version-manager shim...), with its status
// and first line; nothing when it runs. Asked only after a check failed, so that a checker
// that cannot run is never taken for a file it found invalid.
QCoro::Task<std::optional<QString>> checkerTrouble(QString projectId, QString runs,
                                                   ProjectManager* pm) {
    const ExecResult probe = co_await pm->execute(projectId, runs, checkSeconds);
    if (probe.code == 0 || probe.timedOut) co_return std::nullopt;
    const QString output = probe.combined().trimmed();
    if (probe.code == checkerNotFound && output.contains(QLatin1String("not found")))
        co_return QString();
    QString firstLine = output.section(QLatin1Char('\n'), 0, 0).trimmed();
    QString trouble = QStringLiteral("statut ") + QString::number(probe.code);
    if (!firstLine.isEmpty())
        trouble += QStringLiteral(" : ") + Text::firstCharacters(firstLine, troubleKept);
    co_return trouble;
}

// The failed check's outcome: the checker's own trouble when it cannot run, else the problem
// it found in the file.
QCoro::Task<SyntaxCheck> judged(QString projectId, QString checker, QString runs, QString problem,
                                ProjectManager* pm) {
    if (const std::optional<QString> trouble = co_await checkerTrouble(projectId, runs, pm))
        co_return checkerMissing(checker, *trouble);
    co_return problemFound(problem);
}
constexpr qsizetype outputKept = 400;

// Between single quotes for the shell, whatever the text holds.
QString shellQuoted(QString text) {
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

// The path as the checker sees it from the workspace: a leading "/" is the workspace's root,
// not the machine's, and a path that begins with "-" must not read as an option.
QString checkerPath(const QString& path) {
    const QString relative = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    return relative.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + relative : relative;
}

// The scratch copy's folder, made by the command itself in the temporary folder it sees (a
// sandboxed command has a /tmp of its own): readable by its user only, one per check, so that
// checks running side by side (parallel sub-agents) never read each other's file.
const QString scratchFolderPattern = QStringLiteral("korvu-lint-XXXXXX");
const QString scratchName = QStringLiteral("lint.mjs");

// Where a document that is not a JSON object or array fails, as a line and column.
QString position(const QByteArray& bytes, int offset) {
    const QByteArray before = bytes.left(offset);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    return QStringLiteral(" (ligne ") + QString::number(before.count('\n') + 1) +
           QStringLiteral(", colonne ") +
           QString::number(Text::characterCount(QString::fromUtf8(before.mid(lineStart))) + 1) +
           QLatin1Char(')');
}

std::optional<QString> jsonIssue(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    QJsonParseError error;
    QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) return std::nullopt;

    // A bare number, string, true, false or null is a valid document too: it is exactly the
    // one element of the array that brackets it.
    QJsonParseError wrappedError;
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + bytes + ']', &wrappedError);
    if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return std::nullopt;
    return QStringLiteral("JSON invalide : ") + error.errorString() + position(bytes, error.offset);
}

// The option that keeps node from guessing a ".js" file's format. A node that guesses passes
// a ".js" file holding import or export without checking it at all, errors included; told not
// to guess, it checks the file as a script and says that it needs a module. Asked once of the
// node that the workspace's commands find.
std::optional<QString> knownFormatOption;

QCoro::Task<QString> formatOption(QString projectId, ProjectManager* pm) {
    if (knownFormatOption) {
        const QString known = *knownFormatOption;
        co_return known;
    }
    const QString noGuess = QStringLiteral("--no-experimental-detect-module");
    const ExecResult probe = co_await pm->execute(
        projectId, QStringLiteral("node ") + noGuess + QStringLiteral(" -e 0"), checkSeconds);
    const QString option = probe.code == 0 ? noGuess + QLatin1Char(' ') : QString();
    // A probe that could not run to its end, or a node that cannot run at all, says nothing
    // about node: asked again next time.
    const bool known =
        probe.code == 0 || (!probe.timedOut && probe.code != -1 &&
                            !(co_await checkerTrouble(projectId, nodeRuns, pm)).has_value());
    if (!knownFormatOption && known) knownFormatOption = option;
    co_return option;
}

QCoro::Task<SyntaxCheck> javascriptIssue(QString projectId, QString path, ProjectManager* pm) {
    const QString quoted = shellQuoted(checkerPath(path));
    const QString option = co_await formatOption(projectId, pm);
    const ExecResult first =
        co_await pm->execute(projectId,
                             QStringLiteral("node ") + option + QStringLiteral("--check ") +
                                 quoted + QStringLiteral(" 2>&1"),
                             checkSeconds);
    if (first.code == 0) co_return SyntaxCheck{};
    const QString output = first.combined();
    // Told not to guess, node also stops at an export or a top-level await of a module.
    const bool moduleSyntax = output.contains(QLatin1String("outside a module")) ||
                              output.contains(QLatin1String("Cannot use import")) ||
                              output.contains(QLatin1String("Unexpected token 'export'")) ||
                              output.contains(QLatin1String("top level bodies of modules"));
    if (!moduleSyntax)
        co_return co_await judged(
            projectId, nodeChecker, nodeRuns,
            QStringLiteral("Erreur de syntaxe : ") + Text::firstCharacters(output, outputKept), pm);

    // Checked again as a module, under a name ending in ".mjs".
    const ExecResult module = co_await pm->execute(
        projectId,
        QStringLiteral("d=$(mktemp -d \"${TMPDIR:-/tmp}/") + scratchFolderPattern +
            QStringLiteral("\") || exit 0; cp ") + quoted + QStringLiteral(" \"$d/") + scratchName +
            QStringLiteral("\" && node --check \"$d/") + scratchName +
            QStringLiteral("\" 2>&1; s=$?; rm -rf -- \"$d\"; exit $s"),
        checkSeconds);
    if (module.code == 0) co_return SyntaxCheck{};
    QString moduleOutput = module.combined();
    static const QRegularExpression scratchPath(QStringLiteral("[^\\s'\"]*/korvu-lint-[^/\\s]+/") +
                                                QRegularExpression::escape(scratchName));
    moduleOutput.replace(scratchPath, path);
    co_return co_await judged(projectId, nodeChecker, nodeRuns,
                              QStringLiteral("Erreur de syntaxe : ") +
                                  Text::firstCharacters(moduleOutput, outputKept),
                              pm);
}

} // namespace

QCoro::Task<SyntaxCheck> syntaxIssue(QString projectId, QString path, ProjectManager* pm) {
    const QString lastComponent = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = lastComponent.lastIndexOf(QLatin1Char('.'));
    const QString type = dot < 0 ? QString() : lastComponent.mid(dot + 1).toLower();

    if (type == QLatin1String("json")) {
        const WorkspaceResult<QString> text = pm->peekFile(projectId, path);
        if (!text) co_return SyntaxCheck{};
        const std::optional<QString> issue = jsonIssue(*text);
        co_return issue ? problemFound(*issue) : SyntaxCheck{};
    }
    if (type == QLatin1String("js") || type == QLatin1String("mjs") || type == QLatin1String("cjs"))
        co_return co_await javascriptIssue(projectId, path, pm);
    if (type == QLatin1String("py")) {
        const ExecResult result =
            co_await pm->execute(projectId,
                                 QStringLiteral("python3 -m py_compile ") +
                                     shellQuoted(checkerPath(path)) + QStringLiteral(" 2>&1"),
                                 checkSeconds);
        if (result.code == 0) co_return SyntaxCheck{};
        co_return co_await judged(projectId, pythonChecker, pythonRuns,
                                  QStringLiteral("Erreur de syntaxe Python : ") +
                                      Text::firstCharacters(result.combined(), outputKept),
                                  pm);
    }
    co_return SyntaxCheck{};
}

QString uncheckedNote(const QString& checker, const QString& trouble) {
    if (trouble.isEmpty())
        return QStringLiteral("Syntaxe non verifiee : ") + checker +
               QStringLiteral(" est introuvable sur cette machine.");
    return QStringLiteral("Syntaxe non verifiee : ") + checker +
           QStringLiteral(" ne peut pas s'executer sur cette machine (") + trouble +
           QStringLiteral(").");
}

} // namespace FileTools
