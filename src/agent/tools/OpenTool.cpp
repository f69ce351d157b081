/*
 * Shows a web address or a workspace file on the user's screen, and judges whether a file could
 * run as a program. An address goes to the named application, or to the default one when no name
 * is given. A file must resolve through the project store, exist and pass the consent test before
 * the desktop receives it. A page that needs a server is opened at its preview address, and from
 * disk if no preview can be had. suppressExternalOpen skips only the desktop calls, so the checks
 * before them still apply.
 */
#include "agent/ToolCatalogue.h"
#include "agent/ToolFrame.h"
#include "agent/tools/PageCheckTools.h"
#include "platform/DesktopApplications.h"
#include "store/ProjectManager.h"

#include <QFileInfo>

namespace PageCheckTools {

namespace {

constexpr qsizetype openOutputKept = 200;

bool pathIsWebAddress(const QString& path) {
    return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}

} // namespace

// False also covers a path that does not resolve, a folder and a web address, so it means that
// nothing runnable was found and not that the path is valid. open() reports bad paths itself.
bool opensRunnableContent(const ToolCall& call, ProjectManager* pm, const QString& projectId) {
    if (call.tool != u"open" || !call.path || call.path->isEmpty() || pathIsWebAddress(*call.path))
        return false;
    const WorkspaceResult<QString> location = pm->realFileLocation(projectId, *call.path);
    if (!location) return false;
    const QFileInfo info(*location);
    if (!info.isFile()) return false;
    // One execute bit is enough, whoever it is for, and it settles the question without reading
    // the file.
    if (info.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)) return true;
    // Two bytes suffice to recognise "#!". A shorter file or a failed read gives false.
    const WorkspaceResult<QByteArray> start = pm->readFileBytes(projectId, *call.path, 2);
    return start && start->startsWith("#!");
}

QCoro::Task<ToolResult> open(ToolCall call, ToolContext context) {
    if (!call.path || call.path->isEmpty())
        co_return ToolFrame::fail(call, QStringLiteral("Parametre 'path' manquant."));
    const QString path = *call.path;
    const QString name = call.name.value_or(QString());

    if (pathIsWebAddress(path)) {
        const QUrl url(path);
        if (!url.isValid() || url.host().isEmpty())
            co_return ToolFrame::fail(call, QStringLiteral("URL invalide : ") + path);
        if (!suppressExternalOpen) {
            if (!name.isEmpty()) {
                // The application is found by its desktop entry and started with the address as
                // one argument; nothing goes through a shell.
                QString application = name;
                // Single quotes around or inside the name are dropped before the lookup, so
                // 'Editor' is searched as Editor. The answers still show the name as the call gave
                // it.
                application.remove(u'\'');
                if (const std::optional<QString> error =
                        DesktopApplications::open(application, url)) {
                    co_return ToolFrame::fail(call, QStringLiteral("Impossible d'ouvrir dans ") +
                                                        name + QStringLiteral(" : ") +
                                                        error->left(openOutputKept));
                }
            } else if (const std::optional<QString> error = DesktopApplications::openDefault(url)) {
                co_return ToolFrame::fail(call, QStringLiteral("Impossible d'ouvrir : ") + *error);
            }
        }
        co_return ToolFrame::ok(call,
                                QStringLiteral("Ouvert a l'ecran de l'utilisateur, dans ") +
                                    (name.isEmpty() ? QStringLiteral("le navigateur") : name) +
                                    QStringLiteral(" : ") + path);
    }

    ProjectManager* pm = context.pm;
    const WorkspaceResult<QString> location = pm->workspaceFileURL(context.projectId, path);
    if (!location) co_return ToolFrame::fail(call, location.errorDescription());
    if (!QFileInfo::exists(*location))
        co_return ToolFrame::fail(call, QStringLiteral("Fichier introuvable: ") + path);
    // Judged again right before the desktop gets it: the file may have changed since the engine
    // decided whether to ask.
    if (!context.consented &&
        (call.needsPermission() || opensRunnableContent(call, pm, context.projectId)))
        co_return ToolFrame::fail(
            call, QStringLiteral("Ouverture refusee sans l'accord de l'utilisateur : ") + path +
                      QStringLiteral(" peut s'executer (programme, script ou lanceur)."));
    // Without a preview address, control falls through to opening the file itself below.
    if (pm->pageNeedsServer(context.projectId, path)) {
        if (const std::optional<QUrl> preview = co_await pm->previewURL(context.projectId, path)) {
            if (!suppressExternalOpen) {
                if (const std::optional<QString> error = DesktopApplications::openDefault(*preview))
                    co_return ToolFrame::fail(call,
                                              QStringLiteral("Impossible d'ouvrir : ") + *error);
            }
            co_return ToolFrame::ok(call, QStringLiteral("Ouvert dans le navigateur : ") +
                                              preview->toString());
        }
    }
    if (!suppressExternalOpen) DesktopApplications::openDefault(QUrl::fromLocalFile(*location));
    co_return ToolFrame::ok(call, QStringLiteral("Ouvert: ") + path);
}

} // namespace PageCheckTools
