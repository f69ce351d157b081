#pragma once

#include "platform/GitRunner.h"
#include "store/Checkpoint.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class ProjectStore;
class WorkspaceFiles;

/// Restore points of a project's workspace, kept in a git repository of the application's
/// own (the workspace's ".git", or "shadow.git" in the project folder for a custom
/// workspace). Writes restored files through WorkspaceFiles; owned by ProjectManager.
class RestorePoints {
public:
    RestorePoints(const ProjectStore& store, WorkspaceFiles& files);

    // Whether the workspace folder holds the repository this application made for its restore
    // points (in a default workspace); the sandbox keeps that repository read-only.
    static bool holdsAppOwnedRepo(const QString& workspace);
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
    static QList<Checkpoint> parseLog(const QString& text);
    // The restore-point excludes of a custom workspace: the ignored folders and ".git/".
    static QString shadowExcludes();

private:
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

    const ProjectStore& m_store;
    WorkspaceFiles& m_files;
};
