/*
 * Keeps the workspace tree, its launch target and the watched folders in step with the selected
 * project and the disk. Project and revision changes, restores and disk changes lead to reload,
 * which numbers each request; loadTree reads and indexes off the window's thread and shows the
 * result only if its number is still the latest. showTree swaps the rows, and watchShownFolders
 * then follows the root and the visible open folders. Row actions go to the store, the sheets or
 * the file opener, while opening a file is only requested by signal, the owner answering through
 * setOpenFilePath.
 */
#include "panel/WorkspacePanelController.h"

#include "core/PathText.h"
#include "panel/FileNodeRow.h"
#include "platform/FileOpener.h"
#include "store/ProjectManager.h"

#include <QCoroFuture>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>

WorkspacePanelController::WorkspacePanelController(ProjectManager& pm, QObject* parent)
    : QObject(parent)
    , m_pm(pm)
    , m_rows(this)
    , m_editor(pm, this)
    , m_checkpoints(pm, this)
    , m_history(pm, this)
    , m_watch(this) {
    connect(&m_checkpoints, &CheckpointSheetController::restored, this,
            &WorkspacePanelController::reload);
    connect(&m_history, &FileHistoryController::restored, this,
            &WorkspacePanelController::historyRestored);
    connect(&m_editor, &FileEditorController::askRequested, this,
            &WorkspacePanelController::askRequested);
    connect(&m_watch, &WorkspaceWatch::changed, this, &WorkspacePanelController::diskChanged);
}

void WorkspacePanelController::setFilter(const QString& filter) {
    if (filter == m_rows.filter()) return;
    m_rows.setFilter(filter);
    emit filterChanged();
}

void WorkspacePanelController::setDropTargeted(bool targeted) {
    if (targeted == m_dropTargeted) return;
    m_dropTargeted = targeted;
    emit dropTargetedChanged();
}

void WorkspacePanelController::setProjectId(const QString& projectId) {
    if (projectId == m_projectId) return;
    // Set before the rest, since the watch, the launch target and the reload below all read it.
    m_projectId = projectId;
    emit projectIdChanged();
    // The sheets belong to the project they were opened for.
    m_checkpoints.close();
    m_history.close();
    cancelName();
    cancelDelete();
    // The old tree is still in the rows here, but with no folder open the walk adds nothing from
    // it: only the new root is watched.
    setExpanded({});
    // The rows of the project left are not offered while the new tree is read.
    showTree(WorkspaceTreeModel::prepared({}));
    // Also raises the generation, so a tree of the previous project still being read is dropped.
    reload();
    // The open path named a file of the previous project.
    if (!m_openFilePath.isEmpty()) {
        m_openFilePath.clear();
        emit openFilePathChanged();
    }
    // Called even when no file was open, so that the editor moves to the new project too;
    // setOpenFilePath would return early on an unchanged empty path.
    m_editor.open(m_projectId, QString());
}

void WorkspacePanelController::setRevision(int revision) {
    if (revision == m_revision) return;
    m_revision = revision;
    reload();
}

void WorkspacePanelController::setOpenFilePath(const QString& path) {
    if (path == m_openFilePath) return;
    m_openFilePath = path;
    emit openFilePathChanged();
    m_editor.open(m_projectId, path);
}

void WorkspacePanelController::appear() {
    // Set first: setExpanded goes through watchShownFolders, which stops the watch while the panel
    // is not shown.
    m_shown = true;
    setExpanded({});
    setFilter({});
    setDropTargeted(false);
    reload();
}

void WorkspacePanelController::disappear() {
    // A read under way is not cancelled: it still fills the rows, and watchShownFolders then sees
    // m_shown false and leaves the watch stopped.
    m_shown = false;
    m_changedWhileLoading = false;
    m_watch.stop();
}

void WorkspacePanelController::diskChanged() {
    // One read at a time: a walk of a large workspace restarted at each change would never end.
    if (m_loading) {
        // loadTree looks at this once the current read is shown, so many changes during one read
        // cost a single further one.
        m_changedWhileLoading = true;
        return;
    }
    reload();
}

bool WorkspacePanelController::watchShownFolders() {
    if (!m_shown || m_projectId.isEmpty()) {
        m_watch.stop();
        return false;
    }
    // The empty string stands for the workspace root, which is watched whatever is open.
    QSet<QString> folders{QString()};
    const QSet<QString>& expanded = m_rows.expanded();
    const std::function<void(const QList<FileNode>&)> walk = [&](const QList<FileNode>& nodes) {
        for (const FileNode& node : nodes) {
            // The walk goes down only through open folders, so a folder open under a closed one is
            // left out: with "a/b" expanded and "a" closed, neither is watched.
            if (!node.isDirectory || !expanded.contains(node.path)) continue;
            folders.insert(node.path);
            if (node.children) walk(*node.children);
        }
    };
    walk(m_rows.tree());
    return m_watch.watch(m_pm.workspaceURL(m_projectId), folders);
}

void WorkspacePanelController::reload() {
    // Raised before the check for an empty project, so that leaving all projects also drops a read
    // under way.
    const quint64 generation = ++m_generation;
    // What the watch saw so far is read by this reload.
    m_watch.covered();
    m_changedWhileLoading = false;
    // Without a project there is nothing to await: treeLoaded is emitted before reload returns.
    if (m_projectId.isEmpty()) {
        m_historyOffered = true;
        showTree(WorkspaceTreeModel::prepared({}));
        watchShownFolders();
        setLoading(false);
        emit treeLoaded();
        return;
    }
    setLoading(true);
    loadTree(m_projectId, generation);
}

// The arguments are taken by value because the coroutine goes on after its caller has returned,
// when references could dangle.
QCoro::Task<> WorkspacePanelController::loadTree(QString projectId, quint64 generation) {
    QPointer<WorkspacePanelController> self(this);
    QList<FileNode> nodes = co_await m_pm.workspaceTreeOffThread(projectId);
    // Checked after each await, as the panel may be gone or another reload started meanwhile. A
    // dropped load leaves m_loading set: the newer reload clears it.
    if (!self || generation != m_generation) co_return;
    // Indexing and counting tens of thousands of nodes would hold the window too.
    QFuture<WorkspaceTreeModel::Tree> preparing =
        QtConcurrent::run(&WorkspaceTreeModel::prepared, std::move(nodes));
    WorkspaceTreeModel::Tree tree = co_await preparing;
    if (!self || generation != m_generation) co_return;
    // Set before showTree, whose treeChanged also announces this property.
    m_historyOffered = !m_pm.hasForeignRepo(projectId);
    showTree(std::move(tree));
    // Cleared before the watch is asked to tell again, because diskChanged only takes note of a
    // change while a read is under way.
    setLoading(false);
    // A folder that shows only now (made again under an open one's name) may have been filled
    // after it was read.
    const bool watchedAnew = watchShownFolders();
    // The exchange stands on the left of the test so that the flag is cleared even when
    // watchedAnew is true.
    if (std::exchange(m_changedWhileLoading, false) || watchedAnew) m_watch.tellAgain();
    emit treeLoaded();
}

void WorkspacePanelController::setLoading(bool loading) {
    if (loading == m_loading) return;
    m_loading = loading;
    emit loadingChanged();
}

void WorkspacePanelController::showTree(WorkspaceTreeModel::Tree tree) {
    WorkspaceTreeModel::Tree previous = m_rows.setTree(std::move(tree));
    // Freeing a large tree takes a while too: the last reference goes on a worker thread.
    if (previous.byPath.size() > 1000)
        QtConcurrent::run([previous = std::move(previous)]() mutable { previous = {}; });
    // Emptied first, so that a workspace without a target yields {} and no key of the former
    // target remains.
    m_launchTarget.clear();
    const auto target =
        m_projectId.isEmpty() ? std::nullopt : m_pm.launchTarget(m_projectId, m_rows.tree());
    if (target) {
        using Kind = ProjectManager::LaunchTarget::Kind;
        const QString& path = target->path;
        switch (target->kind) {
        case Kind::app:
            m_launchTarget = {{"symbol", "app.badge.checkmark"},
                              {"title", "Ouvrir l'app"},
                              {"help", "Lancer l'application construite par le projet"}};
            break;
        case Kind::script:
            m_launchTarget = {{"symbol", "play.circle"},
                              {"title", "Lancer"},
                              {"help", QStringLiteral("Executer ") + path +
                                           QStringLiteral(" — le script de lancement du projet")}};
            break;
        case Kind::site:
            m_launchTarget = {
                {"symbol", "safari"},
                {"title", "Ouvrir le site"},
                {"help", QStringLiteral("Ouvrir ") + path + QStringLiteral(" dans le navigateur")}};
            break;
        }
        // Added after the switch, as these two keys are the same for each kind of target.
        m_launchTarget.insert("kind", int(target->kind));
        m_launchTarget.insert("detail", path);
    }
    // One signal serves the tree, the counts, the launch target and the history flag, so it comes
    // after all of them are set.
    emit treeChanged();
}

void WorkspacePanelController::setExpanded(QSet<QString> expanded) {
    m_rows.setExpanded(std::move(expanded));
    // A folder opened shows what was read at the last reload: it is read again.
    if (watchShownFolders()) m_watch.tellAgain();
}

bool WorkspacePanelController::isExpanded(const QString& path) const {
    return m_rows.expanded().contains(path);
}

void WorkspacePanelController::tap(const QString& path) {
    const std::optional<FileNode> node = m_rows.node(path);
    if (!node) return;
    // A file leaves the rows as they are; the owner decides how to open it.
    if (!node->isDirectory) return emit openFileRequested(path);
    QSet<QString> expanded = m_rows.expanded();
    // remove returns false when the folder was not open, so the same click closes an open folder
    // and opens a closed one.
    if (!expanded.remove(path)) expanded.insert(path);
    setExpanded(std::move(expanded));
}

QVariantList WorkspacePanelController::menuEntries(const QString& path) const {
    const std::optional<FileNode> node = m_rows.node(path);
    if (!node) return {};
    QVariantList entries;
    for (const FileNodeRow::MenuEntry& entry :
         FileNodeRow::menuEntries(*node, true, m_historyOffered)) {
        entries.append(QVariantMap{
            {"label", entry.label}, {"action", entry.action}, {"destructive", entry.destructive}});
    }
    return entries;
}

// The strings are the action values handed out with the menu entries; one that matches nothing
// here is ignored. For the new entries, path is the folder that receives them.
void WorkspacePanelController::act(const QString& path, const QString& action) {
    if (action == QLatin1String("newFile")) return newEntry(path, false);
    if (action == QLatin1String("newFolder")) return newEntry(path, true);
    if (action == QLatin1String("rename")) return rename(path);
    if (action == QLatin1String("delete")) return requestDelete(path);
    if (action == QLatin1String("reveal")) return reveal(path);
    if (action == QLatin1String("openExternal")) return openExternal(path);
    if (action == QLatin1String("history")) return showFileHistory(path);
    if (action == QLatin1String("describe"))
        return emit askRequested(FileNodeRow::describeRequest(path));
    if (action == QLatin1String("timeline"))
        return emit askRequested(FileNodeRow::timelineRequest(path));
}

void WorkspacePanelController::showCheckpoints() {
    if (!m_projectId.isEmpty()) m_checkpoints.open(m_projectId);
}

void WorkspacePanelController::showFileHistory(const QString& path) {
    // Checked here as well as in the menu, since this can also be called directly from QML.
    if (!m_projectId.isEmpty() && m_historyOffered) m_history.open(m_projectId, path);
}

void WorkspacePanelController::historyRestored(const QString& path) {
    reload();
    if (m_openFilePath != path) return;
    // Closed, then opened again on the next turn: the editor shows the restored text.
    emit openFilePathRequested(QString());
    // Asking for the path already open would change nothing, as setOpenFilePath returns early on
    // it; hence the empty path first. With this as context, the timer's call is dropped if the
    // panel is deleted before it fires.
    QTimer::singleShot(0, this, [this, path] { emit openFilePathRequested(path); });
}

void WorkspacePanelController::launch() {
    if (m_projectId.isEmpty()) return;
    // From the tree last read: walking a large workspace again would hold the click.
    const auto target = m_pm.launchTarget(m_projectId, m_rows.tree());
    if (!target) return;
    using Kind = ProjectManager::LaunchTarget::Kind;
    switch (target->kind) {
    case Kind::app:
        if (const auto location = m_pm.workspaceFileURL(m_projectId, target->path))
            FileOpener::openWithDefaultApp(*location);
        break;
    case Kind::script:
        startScript(m_projectId, target->path);
        break;
    case Kind::site:
        m_pm.openInDefaultApp(m_projectId, target->path);
        break;
    }
}

// The "./" makes the name a path relative to the current folder, so a shell does not look it up in
// PATH: "run.sh" is started as "./run.sh".
QCoro::Task<> WorkspacePanelController::startScript(QString projectId, QString name) {
    // Its outcome is not shown: the script runs as the project's background process.
    co_await m_pm.startBackground(projectId, QStringLiteral("./") + name);
}

void WorkspacePanelController::revealWorkspace() {
    if (!m_projectId.isEmpty()) FileOpener::revealInFileManager(m_pm.workspaceURL(m_projectId));
}

void WorkspacePanelController::reveal(const QString& path) {
    if (m_projectId.isEmpty()) return;
    if (const auto location = m_pm.workspaceFileURL(m_projectId, path))
        FileOpener::revealInFileManager(*location);
}

void WorkspacePanelController::openExternal(const QString& path) {
    if (!m_projectId.isEmpty()) m_pm.openInDefaultApp(m_projectId, path);
}

void WorkspacePanelController::setOpenFileFromPanel(const QString& path) {
    // m_openFilePath is left alone here: it changes when the owner answers with setOpenFilePath,
    // which also opens the file in the editor.
    emit openFilePathRequested(path);
}
