#pragma once

#include "Conversation.h"
#include "FileNode.h"
#include "Project.h"
#include "ProjectFile.h"
#include "WorkspaceResult.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

/// The single, process-wide store of the user's projects (main thread only). It owns the
/// projects root on disk, loads every project and its conversations on first use, and
/// publishes them to the views; the other sections carry the conversation, workspace,
/// command, background-process and restore-point operations of the same store.
class ProjectManager : public QObject {
    Q_OBJECT

public:
    static ProjectManager& shared();

    // Projects

    // The app data folder: "ChatGPT/model/Korvu" in the user's Documents folder.
    static QString appDataDir();
    // Its "projects" subfolder, which holds one folder per project.
    static QString rootDir();
    // The "defaultModel" setting, else "gemma4:12b".
    static QString defaultModel();

    [[nodiscard]] const QList<Project>& projects() const { return m_projects; }
    [[nodiscard]] const QMap<QString, QList<Conversation>>& conversations() const {
        return m_conversations;
    }
    // Project id -> absolute path of its custom workspace folder.
    [[nodiscard]] const QMap<QString, QString>& customWorkspaces() const {
        return m_customWorkspaces;
    }

    void loadProjects();
    Project ensureDefaultProject();
    Project createProject(const QString& name, const QString& description,
                          const QString& model = defaultModel(),
                          const std::optional<QString>& couleur = std::nullopt,
                          const std::optional<QString>& workspaceFolder = std::nullopt);
    void updateProject(const QString& id, const std::function<void(Project&)>& edit);
    void deleteProject(const Project& project);
    [[nodiscard]] std::optional<Project> project(const QString& id) const;
    [[nodiscard]] bool hasCustomWorkspace(const QString& id) const;

    // Conversations

    // A new conversation of the project, or the first one that has no messages yet.
    Conversation createConversation(const QString& projectId);
    // Stores the conversation whole, with `modified` set to now, and writes its file.
    void saveConversation(const Conversation& conversation);
    // Sets (first 60 characters, trimmed) or clears the title; blank clears it.
    void renommerConversation(const Conversation& conversation, const QString& titre);
    void deleteConversation(const Conversation& conversation);
    // The project's conversations as stored in its chat folder, newest first.
    QList<Conversation> loadConversations(const QString& projectId);
    [[nodiscard]] std::optional<Conversation> conversation(const QString& projectId,
                                                           const QString& conversationId) const;
    // Writes the Markdown export into the project's workspace; its workspace path.
    std::optional<QString> exportConversation(const Conversation& conversation);
    static QString exportMarkdown(const Conversation& conversation, const QString& projectName);

    // Workspace files

    // Folder names that listings, searches and restore points skip.
    static const QSet<QString>& ignoredDirs();

    // The project's working folder: its custom workspace, else its own "workspace" folder.
    [[nodiscard]] QString workspaceURL(const QString& projectId) const;
    // The real location of a workspace path; refused when it leads outside the workspace.
    [[nodiscard]] WorkspaceResult<QString> workspaceFileURL(const QString& projectId,
                                                            const QString& path) const;
    // Reads a text file without counting it as read by the agent.
    [[nodiscard]] WorkspaceResult<QString> peekFile(const QString& projectId,
                                                    const QString& path) const;
    WorkspaceResult<QString> readFile(const QString& projectId, const QString& path);
    WorkspaceResult<> writeFile(const QString& projectId, const QString& path,
                                const QString& content);
    // Replaces the single occurrence of `oldText`; only for a file read or written before.
    WorkspaceResult<int> editFile(const QString& projectId, const QString& path,
                                  const QString& oldText, const QString& newText);
    WorkspaceResult<> createDirectory(const QString& projectId, const QString& path);
    WorkspaceResult<> deleteEntry(const QString& projectId, const QString& path);
    WorkspaceResult<> moveEntry(const QString& projectId, const QString& from, const QString& to);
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

    // What the run action opens: an application bundle, a start script or the site.
    struct LaunchTarget {
        enum class Kind {
            app,
            script,
            site
        };
        Kind kind;
        QString path;
        bool operator==(const LaunchTarget&) const = default;
    };
    // The reference files for the model: their texts, and their images in base64.
    struct ReferenceContext {
        QString text;
        QStringList images;
    };

    // Creates the workspace folder when missing, then its whole tree (twelve levels).
    QList<FileNode> workspaceTree(const QString& projectId);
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
    // The workspace path of the site's entry page: the shallowest index.html, else a page.
    std::optional<QString> entryPage(const QString& projectId);
    void ensureProjectFolders(const QString& projectId);

    // Commands

    // Background processes

    // Restore points and clones

signals:
    void projectsChanged();
    void conversationsChanged();

private:
    ProjectManager();

    // Projects

    void writeProjectJson(const Project& project);

    QList<Project> m_projects;
    QMap<QString, QList<Conversation>> m_conversations;
    QMap<QString, QString> m_customWorkspaces;

    // Conversations

    void ecrireTitres(const QString& projectId, const QMap<QString, QString>& titres);
    QString newConversationId(const QString& projectId);

    qint64 m_lastConversationMs = 0;

    // Workspace files

    // Whether the last component of a path is followed when it is a symbolic link.
    enum class LastLink {
        follow,
        keep
    };
    WorkspaceResult<QString> resolve(const QString& projectId, const QString& path,
                                     LastLink lastLink) const;
    [[nodiscard]] bool isWorkspaceRoot(const QString& projectId, const QString& location) const;
    QList<FileNode> walk(const QString& folder, const QString& relative, int depth) const;

    QMap<QString, QSet<QString>> m_seenFiles;

    // Workspace tree and context

    static QString uniqueSafeName(const QString& name);

    // Commands

    // Background processes

    // Restore points and clones
};
