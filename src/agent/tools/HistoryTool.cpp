// The history tool: lists the project's restore points, shows a file as it was at one of them,
// or restores it.

#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/ToolRules.h"
#include "agent/tools/ToolFamilies.h"
#include "core/Text.h"
#include "store/ProjectManager.h"

namespace {

using ToolFrame::fail;
using ToolFrame::ok;

constexpr qsizetype listedPoints = 25;

// Whether a workspace path leads, links followed, into the workspace's own ".git" folder: a
// file planted there (a hook, a configuration) would run at the next restore point.
bool leadsIntoGitFolder(ProjectManager* pm, const QString& projectId, const QString& path) {
    const WorkspaceResult<QString> root = pm->realFileLocation(projectId, QStringLiteral("."));
    const WorkspaceResult<QString> real = pm->realFileLocation(projectId, path);
    if (!root || !real || !real->startsWith(*root + QLatin1Char('/'))) return false;
    const QString first = real->mid(root->size() + 1).section(QLatin1Char('/'), 0, 0);
    return first.compare(QStringLiteral(".git"), Qt::CaseInsensitive) == 0;
}

QCoro::Task<ToolResult> historique(ToolCall call, ToolContext context) {
    const QList<Checkpoint> points = co_await context.pm->checkpoints(context.projectId);
    if (points.isEmpty()) {
        co_return fail(call, QStringLiteral("Aucun point de restauration pour ce projet (encore "
                                            "rien execute ici ?)."));
    }

    const QString path = call.path.value_or(QString());
    if (path.isEmpty()) {
        QStringList lines;
        for (const Checkpoint& point : points.mid(0, listedPoints))
            lines << ToolRules::restorePointLine(point);
        co_return ok(call,
                     QStringLiteral("POINTS DE RESTAURATION (instantanes pris par l'app "
                                    "avant/apres chaque tache) :\n") +
                         lines.join(QLatin1Char('\n')) +
                         QStringLiteral("\n\nVoir une ancienne version : "
                                        "{\"tool\":\"historique\",\"path\":\"src/x.js\",\"name\":"
                                        "\"<id>\",\"to\":\"voir\"} — restaurer : sans \"to\"."));
    }

    // The store takes the name only as a commit id, never as an option or a revision
    // expression; anything else is simply not found.
    const QString name = call.name.value_or(QString());
    if (name.isEmpty()) {
        co_return fail(call, QStringLiteral("Precise 'name' : l'identifiant du point. Liste-les "
                                            "d'abord avec {\"tool\":\"historique\"}."));
    }
    const QString shortName = Text::firstCharacters(name, 7);

    if (call.to == QStringLiteral("voir")) {
        const std::optional<QString> old =
            co_await context.pm->fileContent(context.projectId, path, name);
        if (!old) {
            co_return fail(call,
                           QStringLiteral("Ce point ne contient pas ") + path + QLatin1Char('.'));
        }
        co_return ok(call, QStringLiteral("CONTENU de ") + path + QStringLiteral(" au point ") +
                               shortName +
                               QStringLiteral(" — pour FUSIONNER, reprends ce qui manque via "
                                              "edit, sans ecraser le travail recent :\n\n") +
                               Text::firstCharacters(*old, 8000));
    }

    if (leadsIntoGitFolder(context.pm, context.projectId, path)) {
        co_return fail(call, QStringLiteral("Restauration refusee : ") + path +
                                 QStringLiteral(" est dans le dossier .git du workspace, que les "
                                                "outils ne modifient jamais."));
    }
    if (const RestoreOutcome restored =
            co_await context.pm->restoreFile(context.projectId, path, name);
        !restored) {
        // A point or a file it does not hold is asked about; any other cause is said.
        const QString& cause = *restored.failure;
        if (cause.startsWith(QLatin1String("point de restauration introuvable")) ||
            cause.contains(QLatin1String(" n'existe pas au point ")))
            co_return fail(call, QStringLiteral("Restauration impossible : ce point contient-il ") +
                                     path + QStringLiteral(" ?"));
        co_return fail(call, QStringLiteral("Restauration impossible : ") + cause);
    }
    co_return ok(call, path + QStringLiteral(" restaure a sa version du point ") + shortName +
                           QStringLiteral(". ATTENTION : le contenu recent de ce fichier est "
                                          "remplace — verifie avec read, et refusionne ce qui "
                                          "doit l'etre."));
}

} // namespace

void registerHistoryTool(ToolRegistry& registry) {
    registry.add(QStringLiteral("historique"), historique);
}
