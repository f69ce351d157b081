#pragma once

#include "panel/CheckpointSheetController.h"
#include "panel/FileEditorController.h"
#include "panel/FileHistoryController.h"
#include "panel/WorkspaceTreeModel.h"
#include "panel/WorkspaceWatch.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

class ProjectManager;

/// The workspace panel: the selected project's files as a tree with a filter, its counts and
/// launch target, and the actions on its entries (new file or folder, rename, delete, import,
/// drop, reveal, open outside), with the name sheet and the delete confirmation they show. It
/// also owns the file editor and the two restore point sheets. Everything that touches the
/// disk goes through the project store. The root view owns it, tells it the selected project,
/// the engine's workspace revision and the open file, and acts on its requests (open a file,
/// move the open file, ask the agent). While it shows, the tree follows the disk in the root and
/// the open folders.
class WorkspacePanelController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root view")
    Q_PROPERTY(QString projectId READ projectId NOTIFY projectIdChanged)
    Q_PROPERTY(WorkspaceTreeModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(bool treeEmpty READ treeEmpty NOTIFY treeChanged)
    // A reload is under way.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString countLabel READ countLabel NOTIFY treeChanged)
    // {} without a target; else symbol, title, detail and help.
    Q_PROPERTY(QVariantMap launchTarget READ launchTarget NOTIFY treeChanged)
    // Files offer their history unless the workspace is a repository of the user's own.
    Q_PROPERTY(bool historyOffered READ historyOffered NOTIFY treeChanged)
    Q_PROPERTY(QString openFilePath READ openFilePath NOTIFY openFilePathChanged)
    Q_PROPERTY(bool dropTargeted READ dropTargeted WRITE setDropTargeted NOTIFY dropTargetedChanged)
    // The name sheet while it shows ({} otherwise): title, placeholder, initial.
    Q_PROPERTY(QVariantMap nameSheet READ nameSheet NOTIFY nameSheetChanged)
    // The delete confirmation while it shows ({} otherwise): title, message.
    Q_PROPERTY(QVariantMap deleting READ deleting NOTIFY deletingChanged)
    Q_PROPERTY(FileEditorController* editor READ editor CONSTANT)
    Q_PROPERTY(CheckpointSheetController* checkpoints READ checkpoints CONSTANT)
    Q_PROPERTY(FileHistoryController* history READ history CONSTANT)

public:
    explicit WorkspacePanelController(ProjectManager& pm, QObject* parent = nullptr);

    [[nodiscard]] QString projectId() const { return m_projectId; }
    [[nodiscard]] WorkspaceTreeModel* rows() { return &m_rows; }
    [[nodiscard]] QString filter() const { return m_rows.filter(); }
    void setFilter(const QString& filter);
    [[nodiscard]] bool treeEmpty() const { return m_rows.tree().isEmpty(); }
    [[nodiscard]] QString countLabel() const { return m_rows.countLabel(); }
    [[nodiscard]] QVariantMap launchTarget() const { return m_launchTarget; }
    [[nodiscard]] bool historyOffered() const { return m_historyOffered; }
    [[nodiscard]] QString openFilePath() const { return m_openFilePath; }
    [[nodiscard]] bool dropTargeted() const { return m_dropTargeted; }
    void setDropTargeted(bool targeted);
    [[nodiscard]] QVariantMap nameSheet() const;
    [[nodiscard]] QVariantMap deleting() const;
    [[nodiscard]] FileEditorController* editor() { return &m_editor; }
    [[nodiscard]] CheckpointSheetController* checkpoints() { return &m_checkpoints; }
    [[nodiscard]] FileHistoryController* history() { return &m_history; }
    // The folders whose changes on disk reload the tree, relative to the workspace.
    [[nodiscard]] QStringList watchedFolders() const { return m_watch.folders(); }

    // What the root view tells the panel. A new project closes every folder, then reloads; a
    // new revision only reloads; the open file is the one the editor shows.
    void setProjectId(const QString& projectId);
    void setRevision(int revision);
    void setOpenFilePath(const QString& path);

    // The panel comes on screen: it starts afresh (no open folder, no filter) and loads.
    Q_INVOKABLE void appear();
    // The panel leaves the screen: the disk is no longer followed.
    Q_INVOKABLE void disappear();
    // Reads the tree again on a worker thread; the rows change when it is read, the last
    // reload asked for winning.
    Q_INVOKABLE void reload();
    [[nodiscard]] bool loading() const { return m_loading; }
    // A click on a row: a folder opens or closes, a file opens in the editor.
    Q_INVOKABLE void tap(const QString& path);
    Q_INVOKABLE bool isExpanded(const QString& path) const;
    // The context menu of a row: label, action and destructive for each entry.
    Q_INVOKABLE QVariantList menuEntries(const QString& path) const;
    // Runs one menu action on the row at `path`.
    Q_INVOKABLE void act(const QString& path, const QString& action);

    // New entries, renames and deletion. An empty parent is the workspace root.
    Q_INVOKABLE void newEntry(const QString& parent, bool isDirectory);
    Q_INVOKABLE void rename(const QString& path);
    Q_INVOKABLE void requestDelete(const QString& path);
    // A name typed in the sheet: trimmed, never empty, no "..", not from "/".
    Q_INVOKABLE static bool nameIsValid(const QString& name);
    Q_INVOKABLE void confirmName(const QString& name);
    Q_INVOKABLE void cancelName();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();

    // Files picked in the importer replace the root entries of their names; dropped ones
    // take a free name beside them.
    Q_INVOKABLE void importFiles(const QList<QUrl>& urls);
    Q_INVOKABLE void drop(const QList<QUrl>& urls);
    Q_INVOKABLE void showCheckpoints();
    Q_INVOKABLE void showFileHistory(const QString& path);

    Q_INVOKABLE void launch();
    Q_INVOKABLE void revealWorkspace();
    Q_INVOKABLE void reveal(const QString& path);
    Q_INVOKABLE void openExternal(const QString& path);

    // The drop's copies, awaited by tests.
    QCoro::Task<> dropFiles(QList<QUrl> urls);
    QCoro::Task<> startScript(QString projectId, QString name);

signals:
    void projectIdChanged();
    void filterChanged();
    void treeChanged();
    void loadingChanged();
    void openFilePathChanged();
    void dropTargetedChanged();
    void nameSheetChanged();
    void deletingChanged();
    // Requests to the root view.
    void openFileRequested(const QString& path);
    void openFilePathRequested(const QString& path);
    void askRequested(const QString& text);
    // A drop's copies are done and the tree reloaded.
    void dropHandled();
    // The tree of the last reload is shown.
    void treeLoaded();

private:
    struct NameRequest {
        enum class Kind {
            newFile,
            newFolder,
            rename
        };
        Kind kind;
        // The folder that receives a new entry, or the entry renamed.
        QString path;
        QString name;
    };
    void setExpanded(QSet<QString> expanded);
    void setOpenFileFromPanel(const QString& path);
    void historyRestored(const QString& path);
    QCoro::Task<> loadTree(QString projectId, quint64 generation);
    void showTree(WorkspaceTreeModel::Tree tree);
    void setLoading(bool loading);
    // The root and the open folders shown under it; whether one was not watched before.
    bool watchShownFolders();
    void diskChanged();

    ProjectManager& m_pm;
    WorkspaceTreeModel m_rows;
    FileEditorController m_editor;
    CheckpointSheetController m_checkpoints;
    FileHistoryController m_history;
    WorkspaceWatch m_watch;
    QString m_projectId;
    int m_revision = 0;
    QString m_openFilePath;
    QVariantMap m_launchTarget;
    bool m_historyOffered = true;
    bool m_dropTargeted = false;
    bool m_loading = false;
    // Between appear() and disappear().
    bool m_shown = false;
    // The disk changed while a tree was being read, maybe after that spot was read.
    bool m_changedWhileLoading = false;
    // Counts the reloads, so that a walk that ends after a later one started is dropped.
    quint64 m_generation = 0;
    std::optional<NameRequest> m_nameRequest;
    std::optional<FileNode> m_deleting;
    bool m_deletingLink = false;
};
