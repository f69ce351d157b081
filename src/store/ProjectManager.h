#pragma once

#include "BackgroundProcess.h"
#include "Checkpoint.h"
#include "Conversation.h"
#include "ExecResult.h"
#include "GitRunner.h"
#include "Project.h"
#include "ProjectFile.h"
#include "Sandbox.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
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

    QList<Conversation> loadConversations(const QString& projectId);

    // Workspace files

    // Workspace tree and context

    QList<ProjectFile> listReferenceFiles(const QString& projectId);
    void ensureProjectFolders(const QString& projectId);

    // Commands

    // Runs one shell line in the project's workspace (created when missing), sandboxed when
    // the setting is on; never fails: a failure to start is inside the result.
    QCoro::Task<ExecResult> execute(QString projectId, QString command, double timeout);
    // The shell running `command`, inside the write-restricting sandbox when it is enabled.
    static Sandbox::Invocation sandboxedInvocation(const QString& command,
                                                   const QString& workspace);
    // Up to 200 workspace paths of files whose name (or path, with a "/") matches `pattern`.
    QCoro::Task<QStringList> glob(QString projectId, QString pattern);
    struct GrepMatch {
        QString file;
        int line = 0;
        QString text;
        bool operator==(const GrepMatch&) const = default;
    };
    // Up to 100 lines matching the basic regular expression `pattern`.
    QCoro::Task<QList<GrepMatch>> grep(QString projectId, QString pattern);
    static QList<GrepMatch> parseGrepOutput(const QString& output);

    // Background processes

    using BackgroundProcess = ::BackgroundProcess;
    struct BackgroundStart {
        QString log;
        bool running = false;
        std::optional<QString> url;
    };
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
    [[nodiscard]] bool hasForeignRepo(const QString& projectId) const;
    void ensureCheckpointRepo(const QString& projectId);
    void checkpoint(const QString& projectId, const QString& label);
    // The last 30 restore points, newest first.
    QList<Checkpoint> checkpoints(const QString& projectId);
    bool restore(const QString& projectId, const QString& to);
    bool restoreFile(const QString& projectId, const QString& path, const QString& to);
    std::optional<QString> fileContent(const QString& projectId, const QString& path,
                                       const QString& at);
    std::optional<QString> checkpointHead(const QString& projectId);
    QStringList changedFiles(const QString& projectId, const QString& from, const QString& to);
    QList<Checkpoint> fileHistory(const QString& projectId, const QString& path);
    // The branch of the user's own repository in the workspace.
    [[nodiscard]] std::optional<QString> currentBranch(const QString& projectId) const;
    static std::optional<QString> normalizedGitURL(const QString& text);
    struct CloneResult {
        bool ok = false;
        QString message;
        std::optional<QString> projectId;
    };
    QCoro::Task<CloneResult> cloneRepository(QString address);
    static QList<Checkpoint> parseLog(const QString& text);
    // The restore-point excludes of a custom workspace: the ignored folders and ".git/".
    static QString shadowExcludes();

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

    // Workspace files

    // Workspace tree and context

    static QString uniqueSafeName(const QString& name);

    // Commands

    QString commandWorkspace(const QString& projectId) const;
    static QStringList skippedFolderNames();

    // Background processes

    QHash<QString, std::shared_ptr<BackgroundProcess>> m_background;

    // Restore points and clones

    struct GitResult {
        QString out;
        qint32 code = 0;
    };
    static QString shadowRepoPath(const QString& projectId);
    std::optional<GitRunner::Output> runGit(const QString& projectId, const QStringList& args,
                                            bool mergeChannels) const;
    std::optional<GitResult> git(const QString& projectId, const QStringList& args) const;
    std::optional<QString> verifiedCommit(const QString& projectId, const QString& name) const;
    // Takes a restore point; true when the present state is saved (also when nothing changed).
    bool commitRestorePoint(const QString& projectId, const QString& label);
    std::optional<QByteArray> blobAt(const QString& projectId, const QString& path,
                                     const QString& commitId) const;
    bool writeFileBytes(const QString& projectId, const QString& path, const QByteArray& bytes);
};
