// The actions of the workspace panel that change the workspace: new entries, renames,
// deletion, imports and drops. Failures are dropped: the reloaded tree shows what is on disk.
#include "core/PathText.h"
#include "panel/WorkspacePanelController.h"
#include "store/ProjectManager.h"

#include <QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <sys/stat.h>

namespace {

// The folder that holds a workspace path; empty at the root.
QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString joined(const QString& folder, const QString& name) {
    return folder.isEmpty() ? name : folder + u'/' + name;
}

// The text's ends trimmed of white space and line breaks.
QString trimmedName(const QString& name) {
    return name.trimmed();
}

const QString renameRefusal =
    QStringLiteral("Ce nom contient un caractere de controle : il ne peut pas etre renomme ici.");

} // namespace

bool WorkspacePanelController::nameIsValid(const QString& name) {
    const QString trimmed = trimmedName(name);
    return !trimmed.isEmpty() && !trimmed.contains(QStringLiteral("..")) &&
           !trimmed.startsWith(u'/');
}

QVariantMap WorkspacePanelController::nameSheet() const {
    if (!m_nameRequest) return {};
    switch (m_nameRequest->kind) {
    case NameRequest::Kind::newFile:
        return {{"title", "Nouveau fichier"}, {"placeholder", "index.html"}, {"initial", ""}};
    case NameRequest::Kind::newFolder:
        return {{"title", "Nouveau dossier"}, {"placeholder", "composants"}, {"initial", ""}};
    case NameRequest::Kind::rename:
        // The store takes no path with a control character: such an entry is not renamed
        // from here, and the sheet says so instead of doing nothing.
        if (PathText::hasControlCharacter(m_nameRequest->path))
            return {{"title", "Renommer"},
                    {"placeholder", PathText::shown(m_nameRequest->name)},
                    {"initial", PathText::shown(m_nameRequest->name)},
                    {"refusal", renameRefusal}};
        return {{"title", "Renommer"},
                {"placeholder", m_nameRequest->name},
                {"initial", m_nameRequest->name}};
    }
    return {};
}

QVariantMap WorkspacePanelController::deleting() const {
    if (!m_deleting) return {};
    // A link to a folder goes alone, as a file would: what it leads to stays.
    const bool folder = m_deleting->isDirectory && !m_deletingLink;
    return {{"title", QStringLiteral("Supprimer « ") + PathText::shown(m_deleting->name) +
                          QStringLiteral(" » ?")},
            {"message", folder ? QStringLiteral("Le dossier et tout son contenu seront effaces.")
                               : QStringLiteral("Le fichier sera efface definitivement.")},
            {"path", m_deleting->path}};
}

void WorkspacePanelController::newEntry(const QString& parent, bool isDirectory) {
    if (m_projectId.isEmpty()) return;
    m_nameRequest = NameRequest{
        isDirectory ? NameRequest::Kind::newFolder : NameRequest::Kind::newFile, parent, {}};
    emit nameSheetChanged();
}

void WorkspacePanelController::rename(const QString& path) {
    const std::optional<FileNode> node = m_rows.node(path);
    if (!node) return;
    m_nameRequest = NameRequest{NameRequest::Kind::rename, path, node->name};
    emit nameSheetChanged();
}

void WorkspacePanelController::cancelName() {
    if (!m_nameRequest) return;
    m_nameRequest.reset();
    emit nameSheetChanged();
}

void WorkspacePanelController::confirmName(const QString& typed) {
    if (!m_nameRequest || !nameIsValid(typed)) return;
    if (m_nameRequest->kind == NameRequest::Kind::rename &&
        PathText::hasControlCharacter(m_nameRequest->path))
        return;
    const NameRequest request = *m_nameRequest;
    m_nameRequest.reset();
    emit nameSheetChanged();
    const QString name = trimmedName(typed);
    switch (request.kind) {
    case NameRequest::Kind::newFolder: {
        const QString path = joined(request.path, name);
        (void)m_pm.createDirectory(m_projectId, path);
        break;
    }
    case NameRequest::Kind::newFile: {
        // "x/" names a folder: no file is made under the name without its slash.
        if (name.endsWith(u'/')) break;
        const QString path = joined(request.path, name);
        // A name that is already taken opens that entry as it is: nothing is emptied.
        const auto location = m_pm.workspaceFileURL(m_projectId, path);
        // Looked up by the name's own bytes: spelt as text, a folder name that is not UTF-8
        // would name another place, and the existing file would be emptied.
        struct stat info {};
        if (location && ::lstat(PathText::encodeName(*location).constData(), &info) != 0 &&
            errno == ENOENT)
            (void)m_pm.writeFile(m_projectId, path, QString());
        emit openFileRequested(path);
        break;
    }
    case NameRequest::Kind::rename: {
        // The entry's own name confirmed as shown keeps it, blanks around it included: trimmed,
        // it would name another entry.
        if (typed == request.name || name == request.name) break;
        const QString to = joined(folderOf(request.path), name);
        // Another entry at the new name is never replaced from here: the rename is refused.
        if (m_pm.moveEntry(m_projectId, request.path, to, ProjectManager::Existing::keep) &&
            m_openFilePath == request.path) {
            m_editor.moved(request.path, to);
            setOpenFileFromPanel(to);
        }
        break;
    }
    }
    if (request.kind != NameRequest::Kind::rename && !request.path.isEmpty()) {
        QSet<QString> expanded = m_rows.expanded();
        expanded.insert(request.path);
        setExpanded(std::move(expanded));
    }
    reload();
}

void WorkspacePanelController::requestDelete(const QString& path) {
    const std::optional<FileNode> node = m_rows.node(path);
    if (!node) return;
    m_deleting = node;
    struct stat info {};
    m_deletingLink =
        ::lstat(PathText::encodeName(m_pm.workspaceURL(m_projectId) + u'/' + path).constData(),
                &info) == 0 &&
        S_ISLNK(info.st_mode);
    emit deletingChanged();
}

void WorkspacePanelController::cancelDelete() {
    if (!m_deleting) return;
    m_deleting.reset();
    emit deletingChanged();
}

void WorkspacePanelController::confirmDelete() {
    if (!m_deleting) return;
    const QString path = m_deleting->path;
    // The entry the user picked in the tree, whatever its name holds.
    (void)m_pm.deleteEntry(m_projectId, path, ProjectManager::PathFrom::listing);
    if (m_openFilePath == path) setOpenFileFromPanel(QString());
    m_deleting.reset();
    emit deletingChanged();
    reload();
}

void WorkspacePanelController::importFiles(const QList<QUrl>& urls) {
    if (m_projectId.isEmpty()) return;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QFileInfo source(url.toLocalFile());
        const QString name = source.fileName();
        if (name.isEmpty()) continue;
        // A file picked from the root itself is already where it would go.
        const auto destination = m_pm.workspaceFileURL(m_projectId, name);
        if (!destination) continue;
        const QString canonical = source.canonicalFilePath();
        if (!canonical.isEmpty() && canonical == QFileInfo(*destination).canonicalFilePath())
            continue;
        // The copy lands under a free name first; only a whole copy replaces the original.
        const std::optional<QString> copied = m_pm.importIntoWorkspace(m_projectId, url);
        if (!copied || *copied == name) continue;
        if (!m_pm.moveEntry(m_projectId, *copied, name))
            (void)m_pm.deleteEntry(m_projectId, *copied);
    }
    reload();
}

void WorkspacePanelController::drop(const QList<QUrl>& urls) {
    setDropTargeted(false);
    dropFiles(urls);
}

QCoro::Task<> WorkspacePanelController::dropFiles(QList<QUrl> urls) {
    QPointer<WorkspacePanelController> self(this);
    const QString projectId = m_projectId;
    if (projectId.isEmpty()) co_return;
    for (const QUrl& url : urls) {
        // One at a time, each under a name free at that moment, never replacing anything.
        if (url.isLocalFile()) m_pm.importIntoWorkspace(projectId, url);
        // The window draws between two copies.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
        if (!self) co_return;
    }
    if (projectId == m_projectId) reload();
    emit dropHandled();
}
