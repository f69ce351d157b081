#pragma once

#include "platform/Sandbox.h"
#include "store/BackgroundProcess.h"
#include "store/BackgroundProcesses.h"
#include "store/Checkpoint.h"
#include "store/Cloning.h"
#include "store/CommandRunner.h"
#include "store/Conversation.h"
#include "store/ExecResult.h"
#include "store/FileNode.h"
#include "store/Project.h"
#include "store/ProjectFile.h"
#include "store/ProjectStore.h"
#include "store/RestorePoints.h"
#include "store/WorkspaceContext.h"
#include "store/WorkspaceFiles.h"
#include "store/WorkspaceResult.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

/// The single, process-wide store of the user's projects (main thread only), as the rest of
/// the application sees it: one face over the project store, the workspace files and context,
/// the command runner, the background processes, the restore points and the clones, each a
/// class of its own that this one owns and hands every call to.
class ProjectManager : public QObject {
    Q_OBJECT

public:
    static ProjectManager& shared();

    // Projects

    // The app data folder: "Korvu" in the user's Documents folder.
    static QString appDataDir();
    // Its "projects" subfolder, which holds one folder per project.
    static QString rootDir();
    // The "defaultModel" setting, else "gemma4:12b".
    static QString defaultModel();

    [[nodiscard]] const QList<Project>& projects() const { return m_store.projects(); }
    // Every project's conversations: the headers not listed yet are listed first, here.
    [[nodiscard]] const QMap<QString, QList<Conversation>>& conversations() const {
        return m_store.conversations();
    }
    // The conversations listed so far, without listing more: until the background reading
    // ends, a project the window has not shown yet may be missing.
    [[nodiscard]] const QMap<QString, QList<Conversation>>& listedConversations() const {
        return m_store.listedConversations();
    }
    // The project's conversations, its headers listed first when they are not yet.
    [[nodiscard]] QList<Conversation> conversationsOf(const QString& projectId) const {
        return m_store.conversationsOf(projectId);
    }
    // Project id -> absolute path of its custom workspace folder.
    [[nodiscard]] const QMap<QString, QString>& customWorkspaces() const {
        return m_store.customWorkspaces();
    }

    // Lists the projects, and the conversations' headers (id, title, date) of those the window
    // shows first; the others' headers and every message are read later, all at once or in
    // the background, and a project or conversation asked for first.
    void loadProjects();
    // Reads here and now the headers not listed yet and the file of every conversation that
    // holds only its header, keeping of its messages only their digest.
    void loadMessages();
    // Reads them on a worker thread; what arrives together is one change, then messagesLoaded.
    void loadMessagesInBackground();
    // Whether every listed conversation holds its messages or their digest: a search over them
    // is complete.
    [[nodiscard]] bool allMessagesLoaded() const { return m_store.allMessagesLoaded(); }
    Project ensureDefaultProject();
    // Nothing of a project that could not be made is left; the result says why.
    StoreResult<Project>
    createProject(const QString& name, const QString& description,
                  const QString& model = defaultModel(),
                  const std::optional<QString>& couleur = std::nullopt,
                  const std::optional<QString>& workspaceFolder = std::nullopt);
    // Nothing when the record was written; otherwise the cause, the project unchanged.
    [[nodiscard]] std::optional<QString> updateProject(const QString& id,
                                                       const std::function<void(Project&)>& edit);
    // Nothing when the project's folder is gone; otherwise why it stays, the project listed.
    [[nodiscard]] std::optional<QString> deleteProject(const Project& project);
    [[nodiscard]] std::optional<Project> project(const QString& id) const;
    [[nodiscard]] bool hasCustomWorkspace(const QString& id) const;
    // Whether the project is gone: deleted here, or its folder removed from the disk, in which
    // case it is dropped on the next turn, then projectDeletedElsewhere.
    [[nodiscard]] bool isGone(const QString& id) const;

    // Conversations

    // A new conversation of the project, or the first one that has no messages yet.
    Conversation createConversation(const QString& projectId);
    // A new conversation of the project, never one that is already listed (it may be open).
    Conversation createNewConversation(const QString& projectId);
    // Stores the conversation whole, with `modified` set to now, and writes its file. Nothing
    // when saved; otherwise why the file could not be written (the previous one is kept).
    [[nodiscard]] std::optional<QString>
    saveConversation(const Conversation& conversation,
                     ProjectStore::Durability durability = ProjectStore::Durability::synced);
    // Stores it at once; its file is written on the store's writer thread, saves of one
    // conversation coalescing. Nothing when on its way; otherwise why it was refused.
    [[nodiscard]] std::optional<QString> saveConversationInBackground(
        const Conversation& conversation,
        ProjectStore::Durability durability = ProjectStore::Durability::synced);
    // Ready once the conversation's writes are done: nothing, or why its latest one failed.
    [[nodiscard]] QFuture<std::optional<QString>>
    conversationWritten(const QString& projectId, const QString& conversationId);
    // Sets (first 60 characters, trimmed) or clears the title; blank clears it. Nothing when
    // saved; otherwise the cause, the title unchanged.
    [[nodiscard]] std::optional<QString> renommerConversation(const Conversation& conversation,
                                                              const QString& titre);
    // The same, awaited: a titles file another process keeps is waited for with the event loop
    // free.
    [[nodiscard]] QCoro::Task<std::optional<QString>>
    renommerConversationAttendu(Conversation conversation, QString titre);
    // Nothing when the conversation's file is gone; otherwise why it stays, still listed.
    [[nodiscard]] std::optional<QString> deleteConversation(const Conversation& conversation);
    // The project's conversations as stored in its chat folder, messages read, newest first.
    QList<Conversation> loadConversations(const QString& projectId);
    // The conversation with its messages, read from its file first when they are not in yet.
    [[nodiscard]] std::optional<Conversation> conversation(const QString& projectId,
                                                           const QString& conversationId) const;
    // The same, its file read on a worker thread while the window goes on.
    QCoro::Task<std::optional<Conversation>> conversationOffThread(QString projectId,
                                                                   QString conversationId) {
        return m_store.conversationOffThread(std::move(projectId), std::move(conversationId));
    }
    // The conversation as listed, its file not read: its messages may be out.
    [[nodiscard]] std::optional<Conversation>
    listedConversation(const QString& projectId, const QString& conversationId) const {
        return m_store.listedConversation(projectId, conversationId);
    }
    // Writes the Markdown export into the project's workspace; its workspace path, or why it
    // was not written (a conversation whose file could not be read has nothing to export).
    WorkspaceResult<QString> exportConversation(const Conversation& conversation);
    static QString exportMarkdown(const Conversation& conversation, const QString& projectName);

    // Workspace files

    // Folder names that listings, searches and restore points skip.
    static const QSet<QString>& ignoredDirs();

    // The project's working folder: its custom workspace, else its own "workspace" folder.
    [[nodiscard]] QString workspaceURL(const QString& projectId) const;
    // A workspace path as a location under workspaceURL(); refused when, links followed, it
    // leads outside the workspace.
    [[nodiscard]] WorkspaceResult<QString> workspaceFileURL(const QString& projectId,
                                                            const QString& path) const;
    // Where a workspace path really leads, every link followed; refused as above.
    [[nodiscard]] WorkspaceResult<QString> realFileLocation(const QString& projectId,
                                                            const QString& path) const;
    // Reads a text file without counting it as read by the agent.
    // The bytes of a workspace file (at most `limit` of them), read through the workspace guard.
    [[nodiscard]] WorkspaceResult<QByteArray>
    readFileBytes(const QString& projectId, const QString& path, qint64 limit = -1) const;
    // The same, read on a worker thread: a file of tens of megabytes holds the window otherwise.
    QCoro::Task<WorkspaceResult<QByteArray>> readFileBytesOffThread(QString projectId, QString path,
                                                                    qint64 limit = -1) const;
    [[nodiscard]] WorkspaceResult<QString> peekFile(const QString& projectId,
                                                    const QString& path) const;
    WorkspaceResult<QString> readFile(const QString& projectId, const QString& path);
    // With `deferred`, the file is written without waiting for the disk and kept there until
    // its syncAll() (see WorkspaceFiles::writeFile).
    WorkspaceResult<> writeFile(const QString& projectId, const QString& path,
                                const QString& content, DeferredSyncs* deferred = nullptr);
    // Replaces the single occurrence of `oldText`; only for a file read or written before.
    WorkspaceResult<int> editFile(const QString& projectId, const QString& path,
                                  const QString& oldText, const QString& newText,
                                  DeferredSyncs* deferred = nullptr);
    WorkspaceResult<> createDirectory(const QString& projectId, const QString& path);
    using PathFrom = WorkspaceFiles::PathFrom;
    WorkspaceResult<> deleteEntry(const QString& projectId, const QString& path,
                                  PathFrom from = PathFrom::outside);
    using Existing = WorkspaceFiles::Existing;
    WorkspaceResult<> moveEntry(const QString& projectId, const QString& from, const QString& to,
                                Existing existing = Existing::replace);
    [[nodiscard]] WorkspaceResult<QList<FileNode>> listDirectory(const QString& projectId,
                                                                 const QString& path) const;

    void noteFileSeen(const QString& projectId, const QString& path);
    [[nodiscard]] bool hasSeenFile(const QString& projectId, const QString& path) const;
    void forgetSeenFiles(const QString& projectId);

    // The first line of `text` by which a model elides part of a file, if any.
    static std::optional<QString> truncationPlaceholder(const QString& text);
    // The page's address on the project's local preview server (started when needed).
    QCoro::Task<std::optional<QUrl>> previewURL(QString projectId, QString path);
    // Whether a page loads modules, an import map or fetches, and so must be served.
    [[nodiscard]] bool pageNeedsServer(const QString& projectId, const QString& path) const;
    void openInDefaultApp(const QString& projectId, const QString& path) const;

    // Workspace tree and context

    using LaunchTarget = WorkspaceContext::LaunchTarget;
    using ReferenceContext = WorkspaceContext::ReferenceContext;

    // Creates the workspace folder when missing, then its whole tree (twelve levels).
    QList<FileNode> workspaceTree(const QString& projectId);
    // The same tree, walked on a worker thread: a workspace of tens of thousands of files takes
    // the main thread a second.
    QCoro::Task<QList<FileNode>> workspaceTreeOffThread(QString projectId);
    QString workspaceOutline(const QString& projectId, int limit = 120);
    // Machine, working folder and available runtimes (probed once per process).
    QCoro::Task<QString> environmentSummary(QString projectId);
    // KORVU.md at the workspace root, trimmed, at most 4000 characters.
    std::optional<QString> projectMemory(const QString& projectId);
    ReferenceContext referenceContext(const QString& projectId);
    QList<ProjectFile> listReferenceFiles(const QString& projectId);
    void refreshReferenceFiles(const QString& projectId);
    int importReferenceFiles(const QString& projectId, const QList<QUrl>& urls);
    void deleteReferenceFile(const QString& projectId, const QString& name);
    // Copies one file into the workspace root; the name it got there.
    std::optional<QString> importIntoWorkspace(const QString& projectId, const QUrl& from);
    std::optional<LaunchTarget> launchTarget(const QString& projectId);
    // The same from a tree of the workspace just read, which the caller also shows: a large
    // workspace is walked once instead of twice.
    std::optional<LaunchTarget> launchTarget(const QString& projectId, const QList<FileNode>& tree);
    // The workspace path of the site's entry page: the shallowest index.html, else a page.
    std::optional<QString> entryPage(const QString& projectId);
    void ensureProjectFolders(const QString& projectId);

    // Commands

    // Runs one shell line in the project's workspace (created when missing), sandboxed when
    // the setting is on; never fails: a failure to start is inside the result.
    // A stop of `cancellation` ends the command as its time limit would.
    QCoro::Task<ExecResult> execute(QString projectId, QString command, double timeout,
                                    QPointer<CancellationToken> cancellation = {});
    // The shell running `command`, inside the write-restricting sandbox when it is enabled.
    static Sandbox::Invocation sandboxedInvocation(const QString& command,
                                                   const QString& workspace);
    // Why commands run unsandboxed although the setting asks for the sandbox (bubblewrap
    // cannot run here); nothing when they run inside it or the setting is off.
    static std::optional<QString> sandboxUnavailable();
    // Up to 200 workspace paths of files whose name (or path, with a "/") matches `pattern`.
    QCoro::Task<QStringList> glob(QString projectId, QString pattern);
    using GrepMatch = CommandRunner::GrepMatch;
    // Up to 100 lines matching the basic regular expression `pattern`.
    QCoro::Task<QList<GrepMatch>> grep(QString projectId, QString pattern);
    static QList<GrepMatch> parseGrepOutput(const QString& output);

    // Background processes

    using BackgroundProcess = ::BackgroundProcess;
    using BackgroundStart = BackgroundProcesses::BackgroundStart;
    // Replaces the project's background command and waits up to about 4 s for it to
    // announce a web address.
    QCoro::Task<BackgroundStart> startBackground(QString projectId, QString command);
    // The project's background command while it runs; a finished one is forgotten here.
    std::shared_ptr<BackgroundProcess> backgroundProcess(const QString& projectId);
    void stopBackground(const QString& projectId);
    // Stops every background command and waits for them (application shutdown).
    void stopAllBackground();

    // Restore points and clones

    using Checkpoint = ::Checkpoint;
    // Whether the workspace folder holds the repository this application made for its restore
    // points (in a default workspace); the sandbox keeps that repository read-only.
    static bool holdsAppOwnedRepo(const QString& workspace);
    [[nodiscard]] bool hasForeignRepo(const QString& projectId) const;
    // The restore-point operations are awaited and run one at a time per project.
    QCoro::Task<> ensureCheckpointRepo(QString projectId);
    // False, with the cause, when a restore point was due and could not be made.
    QCoro::Task<CheckpointOutcome> checkpoint(QString projectId, QString label);
    // The last 30 restore points, newest first.
    QCoro::Task<QList<Checkpoint>> checkpoints(QString projectId);
    // False, with the cause, when the workspace (or the one entry) could not be put back.
    QCoro::Task<RestoreOutcome> restore(QString projectId, QString to);
    QCoro::Task<RestoreOutcome> restoreFile(QString projectId, QString path, QString to);
    // The nested repositories whose files changed since the point: a restore leaves them.
    QCoro::Task<QStringList> uncoveredRepositories(QString projectId, QString point);
    QCoro::Task<std::optional<QString>> fileContent(QString projectId, QString path, QString at);
    QCoro::Task<std::optional<QString>> checkpointHead(QString projectId);
    QCoro::Task<QStringList> changedFiles(QString projectId, QString from, QString to);
    QCoro::Task<QList<Checkpoint>> fileHistory(QString projectId, QString path);
    // The branch of the user's own repository in the workspace.
    QCoro::Task<std::optional<QString>> currentBranch(QString projectId) const;
    static std::optional<QString> normalizedGitURL(const QString& text);
    using CloneResult = Cloning::CloneResult;
    QCoro::Task<CloneResult> cloneRepository(QString address);
    static QList<Checkpoint> parseLog(const QString& text);
    // The restore-point excludes of a custom workspace: the ignored folders and ".git/".
    static QString shadowExcludes();

signals:
    void projectsChanged();
    void conversationsChanged();
    // One project created, edited or deleted (after projectsChanged).
    void projectChanged(const QString& projectId);
    // One conversation created, saved, retitled or deleted (after conversationsChanged).
    void conversationChanged(const QString& projectId, const QString& conversationId);
    // Every listed conversation holds its messages or their digest.
    void messagesLoaded();
    void projectDeletedElsewhere(const QString& projectId, const QString& name);

private:
    ProjectManager();

    ProjectStore m_store;
    WorkspaceFiles m_files{m_store};
    WorkspaceContext m_context{m_store, m_files};
    CommandRunner m_commands{m_files};
    BackgroundProcesses m_background{m_files};
    RestorePoints m_restorePoints{m_store, m_files};
    Cloning m_cloning{m_store};
};
