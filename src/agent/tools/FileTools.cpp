// The agent's tools on the workspace's files. Every path goes through the project store's
// workspace file service, which resolves it inside the workspace or refuses it.

#include "agent/tools/FileTools.h"

#include "agent/ToolCallParser.h"
#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/tools/ToolFamilies.h"
#include "store/ProjectManager.h"

namespace {

using ToolFrame::fail;
using ToolFrame::ok;

// An empty string counts as missing just like an absent field; once this returns false, the caller
// may dereference the optional.
bool isMissing(const std::optional<QString>& field) {
    return !field || field->isEmpty();
}

QString missingPath() {
    return QStringLiteral("Parametre 'path' manquant.");
}

// The text of a file before or after a change; a file that cannot be read counts as empty.
QString contentOrEmpty(ProjectManager* pm, const QString& projectId, const QString& path) {
    const WorkspaceResult<QString> text = pm->peekFile(projectId, path);
    return text ? *text : QString();
}

// The lines of a written text: one more than its line feeds, none for the empty text.
qsizetype lineCount(const QString& text) {
    return text.isEmpty() ? 0 : text.count(QLatin1Char('\n')) + 1;
}

// A written or edited file's answer once its syntax was checked: the summary alone, with a note
// when no checker could run, or an error that says what the checker found after `invalidLead`.
ToolResult checkedAnswer(const ToolCall& call, const QString& summary,
                         const std::optional<QString>& diff, const FileTools::SyntaxCheck& checked,
                         const QString& invalidLead) {
    // Tested before the problem: a file that no checker could judge was still written, so the
    // answer stays a success and only carries the note.
    if (checked.missingChecker)
        return ok(call,
                  summary + QStringLiteral("\n\n") +
                      FileTools::uncheckedNote(*checked.missingChecker, checked.checkerTrouble),
                  diff);
    if (!checked.problem) return ok(call, summary, diff);
    // Built with ok() so that the summary and the diff stay in the answer, then flagged as an
    // error: the change is already on disk even though the file is invalid.
    ToolResult invalid = ok(call, summary + invalidLead + *checked.problem, diff);
    invalid.isError = true;
    return invalid;
}

// This and the other tools take the call and the context by value: a coroutine keeps such
// parameters in its own frame, so they stay valid across each co_await even when the caller's
// objects are gone.
QCoro::Task<ToolResult> listTool(ToolCall call, ToolContext context) {
    // Listing is the one path tool that works without a path: it falls back to ".", the
    // workspace's root.
    const QString path = isMissing(call.path) ? QStringLiteral(".") : *call.path;
    const auto listing = context.pm->listDirectory(context.projectId, path);
    if (!listing) co_return fail(call, listing.errorDescription());
    // An explicit text, because joining no lines would give the model an empty answer.
    if (listing->isEmpty()) co_return ok(call, QStringLiteral("(dossier vide)"));
    QStringList lines;
    for (const FileNode& node : *listing) {
        // A folder shows as "src/", a file of 12 bytes as "a.txt  (12 o)".
        lines.append(node.isDirectory ? node.name + QLatin1Char('/')
                                      : node.name + QStringLiteral("  (") +
                                            QString::number(node.size) + QStringLiteral(" o)"));
    }
    co_return ok(call, lines.join(QLatin1Char('\n')));
}

QCoro::Task<ToolResult> mkdirTool(ToolCall call, ToolContext context) {
    if (isMissing(call.path)) co_return fail(call, missingPath());
    const auto created = context.pm->createDirectory(context.projectId, *call.path);
    if (!created) co_return fail(call, created.errorDescription());
    co_return ok(call, QStringLiteral("Dossier cree: ") + *call.path);
}

QCoro::Task<ToolResult> deleteTool(ToolCall call, ToolContext context) {
    // Unlike listTool, no fallback to the root here: a call that forgot its path must delete
    // nothing.
    if (isMissing(call.path)) co_return fail(call, missingPath());
    const auto deleted = context.pm->deleteEntry(context.projectId, *call.path);
    if (!deleted) co_return fail(call, deleted.errorDescription());
    co_return ok(call, QStringLiteral("Supprime: ") + *call.path);
}

QCoro::Task<ToolResult> moveTool(ToolCall call, ToolContext context) {
    if (isMissing(call.path) || isMissing(call.to))
        co_return fail(call, QStringLiteral("Parametres 'path' et 'to' requis."));
    const auto moved = context.pm->moveEntry(context.projectId, *call.path, *call.to);
    if (!moved) co_return fail(call, moved.errorDescription());
    co_return ok(call,
                 QStringLiteral("Deplace: ") + *call.path + QStringLiteral(" -> ") + *call.to);
}

QCoro::Task<ToolResult> writeTool(ToolCall call, ToolContext context) {
    if (isMissing(call.path)) co_return fail(call, missingPath());
    ProjectManager* pm = context.pm;
    const QString path = *call.path;
    // An absent content is written as the empty text, not refused. The unwrapped text is the one
    // that is compared, written, counted and shown in the diff.
    const QString content = unwrapWriteMarkers(call.content.value_or(QString()));
    // Must be read before the write, which replaces it. A new, empty or unreadable file gives the
    // empty text, which skips both refusals below and makes the summary say "Cree".
    const QString before = contentOrEmpty(pm, context.projectId, path);

    if (!before.isEmpty()) {
        // Refused before anything is written, so the full text already on disk is not replaced by
        // one that holds a placeholder for its missing part.
        if (const std::optional<QString> marker = ProjectManager::truncationPlaceholder(content))
            co_return fail(call, WorkspaceError::truncatedContent(path, *marker).description());
        // An error rather than a success: a model that rewrites the same text to cure an error
        // would otherwise believe that it had changed something.
        if (content == before)
            co_return fail(
                call,
                QStringLiteral(
                    "Le contenu est IDENTIQUE a celui deja sur le disque : ton ecriture n'a rien "
                    "change, donc l'erreur ne peut pas disparaitre. Relis le fichier avec `read`, "
                    "trouve la ligne exacte mise en cause par l'erreur, et modifie-la "
                    "reellement."));
    }

    const auto written = pm->writeFile(context.projectId, path, content, context.deferredSyncs);
    if (!written) co_return fail(call, written.errorDescription());

    // Lines and bytes are counted on the text as sent: "é" followed by a line feed gives 2 lines
    // and 3 bytes, since "é" takes two bytes in UTF-8.
    const QString summary =
        (before.isEmpty() ? QStringLiteral("Cree") : QStringLiteral("Remplace")) +
        QStringLiteral(": ") + path + QStringLiteral(" (") + QString::number(lineCount(content)) +
        QStringLiteral(" lignes, ") + QString::number(content.toUtf8().size()) +
        QStringLiteral(" octets)");
    // Only after the write, because the check works on the workspace's file and not on the text in
    // memory. Its result changes the answer but does not undo the write.
    const FileTools::SyntaxCheck checked =
        co_await FileTools::syntaxIssue(context.projectId, path, pm);
    const std::optional<QString> diff = ToolFrame::diffText(before, content);
    co_return checkedAnswer(call, summary, diff, checked,
                            QStringLiteral("\n\nMAIS le fichier est INVALIDE — corrige-le : \n"));
}

QCoro::Task<ToolResult> editTool(ToolCall call, ToolContext context) {
    if (isMissing(call.path)) co_return fail(call, missingPath());
    // Only an absent `old` is refused here; an empty one goes on to editFile, whose result
    // decides.
    if (!call.old) co_return fail(call, QStringLiteral("Parametre 'old' manquant."));
    ProjectManager* pm = context.pm;
    const QString path = *call.path;
    // Read before the edit, for two uses: the diff when it succeeds, and the search for the
    // nearest region when the passage is not found.
    const QString before = contentOrEmpty(pm, context.projectId, path);

    // An absent `new` becomes the empty text, so the call asks for the passage to be replaced by
    // nothing.
    const auto edited = pm->editFile(context.projectId, path, *call.old,
                                     call.new_.value_or(QString()), context.deferredSyncs);
    if (!edited) {
        // Only a passage that was not found deserves the hint; any other failure, or one without
        // details, is reported as the store describes it.
        if (!edited.error() || edited.error()->kind != WorkspaceError::Kind::patternNotFound)
            co_return fail(call, edited.errorDescription());
        QString text =
            QStringLiteral("Texte a remplacer introuvable dans ") + path + QLatin1Char('.');
        // The nearest region when there is one, else the advice to read the file again. An empty
        // or unreadable file gets neither, as it holds nothing to copy from.
        if (const std::optional<QString> hint = FileTools::closestRegionHint(before, *call.old))
            text += QStringLiteral("\n\n") + *hint;
        else if (!before.isEmpty())
            text += QStringLiteral(" Relis le fichier (read) et recopie le passage exact.");
        co_return fail(call, text);
    }

    // Read back from the workspace, since the edited text is known only to the store; writeTool
    // can compare with the content it sent.
    const QString after = contentOrEmpty(pm, context.projectId, path);
    const FileTools::SyntaxCheck checked =
        co_await FileTools::syntaxIssue(context.projectId, path, pm);
    const std::optional<QString> diff = ToolFrame::diffText(before, after);
    const QString summary = QStringLiteral("Modifie: ") + path;
    co_return checkedAnswer(call, summary, diff, checked,
                            QStringLiteral("\n\nMAIS le fichier est INVALIDE — corrige-le :\n"));
}

QCoro::Task<ToolResult> globTool(ToolCall call, ToolContext context) {
    // Only an absent pattern becomes "*"; an empty one is passed on as it is.
    const QStringList files =
        co_await context.pm->glob(context.projectId, call.pattern.value_or(QStringLiteral("*")));
    // Finding nothing is a valid result, so it is answered as a success; the same holds for
    // grepTool.
    if (files.isEmpty()) co_return ok(call, QStringLiteral("Aucun fichier ne correspond."));
    co_return ok(call, files.join(QLatin1Char('\n')));
}

QCoro::Task<ToolResult> grepTool(ToolCall call, ToolContext context) {
    if (isMissing(call.pattern))
        co_return fail(call, QStringLiteral("Parametre 'pattern' manquant."));
    const QList<ProjectManager::GrepMatch> matches =
        co_await context.pm->grep(context.projectId, *call.pattern);
    if (matches.isEmpty()) co_return ok(call, QStringLiteral("Aucun resultat."));
    QStringList lines;
    // One line per match, such as "src/a.cpp:12: int x;".
    for (const ProjectManager::GrepMatch& match : matches)
        lines.append(match.file + QLatin1Char(':') + QString::number(match.line) +
                     QStringLiteral(": ") + match.text);
    co_return ok(call, lines.join(QLatin1Char('\n')));
}

} // namespace

// Ties each tool's name to its handler. The handlers are local to this source file, so other code
// reaches them only through the registry.
void registerFileTools(ToolRegistry& registry) {
    registry.add(QStringLiteral("list"), listTool);
    registry.add(QStringLiteral("mkdir"), mkdirTool);
    registry.add(QStringLiteral("delete"), deleteTool);
    registry.add(QStringLiteral("move"), moveTool);
    registry.add(QStringLiteral("write"), writeTool);
    registry.add(QStringLiteral("edit"), editTool);
    registry.add(QStringLiteral("glob"), globTool);
    registry.add(QStringLiteral("grep"), grepTool);
}
