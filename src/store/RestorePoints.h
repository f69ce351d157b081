#pragma once

#include "core/FileLock.h"
#include "platform/GitRunner.h"
#include "store/Checkpoint.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <variant>

class ProjectStore;
class WorkspaceFiles;

/// Restore points of a project's workspace, kept in a git repository of the application's
/// own (the workspace's ".git", or "shadow.git" in the project folder for a custom
/// workspace). Every git run is awaited, never waited for, and the operations of one project
/// run one at a time in the order they were asked. Writes restored files through
/// WorkspaceFiles; owned by ProjectManager.
class RestorePoints : public QObject {
    Q_OBJECT

public:
    RestorePoints(const ProjectStore& store, WorkspaceFiles& files, QObject* parent = nullptr);

    // Whether the workspace folder holds the repository this application made for its restore
    // points (in a default workspace); the sandbox keeps that repository read-only.
    static bool holdsAppOwnedRepo(const QString& workspace);
    [[nodiscard]] bool hasForeignRepo(const QString& projectId) const;
    QCoro::Task<> ensureCheckpointRepo(QString projectId);
    // Takes a restore point; false with the cause when one was due and could not be made
    // (nothing is due for a workspace holding the user's own repository).
    QCoro::Task<CheckpointOutcome> checkpoint(QString projectId, QString label);
    // The last 30 restore points, newest first.
    QCoro::Task<QList<Checkpoint>> checkpoints(QString projectId);
    // Puts the workspace back to a point: only what the point holds is written, and only what
    // the state saved first holds and the point does not is removed; all or nothing.
    QCoro::Task<RestoreOutcome> restore(QString projectId, QString to);
    // Puts one entry back as the point holds it: a file with its mode, or a link.
    QCoro::Task<RestoreOutcome> restoreFile(QString projectId, QString path, QString to);
    // The nested repositories and submodules of the workspace, which restore points leave to
    // their own git, whose files changed since the point: a restore leaves those changes.
    QCoro::Task<QStringList> uncoveredRepositories(QString projectId, QString point);
    QCoro::Task<std::optional<QString>> fileContent(QString projectId, QString path, QString at);
    QCoro::Task<std::optional<QString>> checkpointHead(QString projectId);
    QCoro::Task<QStringList> changedFiles(QString projectId, QString from, QString to);
    QCoro::Task<QList<Checkpoint>> fileHistory(QString projectId, QString path);
    // The branch of the user's own repository in the workspace.
    QCoro::Task<std::optional<QString>> currentBranch(QString projectId) const;
    static QList<Checkpoint> parseLog(const QString& text);
    // The restore-point excludes of a custom workspace: the ignored folders and ".git/".
    static QString shadowExcludes();
    // How long a project's repository must rest after a restore point before git's own
    // maintenance (gc --auto) runs on it, never inside a turn.
    void setMaintenanceDelay(std::chrono::milliseconds delay) { m_maintenanceDelay = delay; }
    // Runs the maintenance now, in its turn (for tests and benchmarks that must not time it).
    QCoro::Task<> maintain(QString projectId);
    // For tests: the set-up of a repository stops after that many of its steps, leaving the
    // disk as a kill there would.
    void setSetupStop(std::optional<int> afterSteps) { m_setupStop = afterSteps; }

signals:
    // A project's turn at its repository ended; the next waiting operation may run.
    void released(QString projectId);

private:
    // The project's turn at its repository, held until destroyed.
    class Turn;
    QCoro::Task<std::unique_ptr<Turn>> turn(QString projectId);
    void release(const QString& projectId);

    static QString shadowRepoPath(const QString& projectId);
    QString gitDir(const QString& projectId) const;
    // `input` goes to git's standard input (names as bytes, NUL-separated).
    QCoro::Task<std::optional<GitRunner::Output>> runGit(QString projectId, QStringList args,
                                                         QByteArray input = {});
    // Git on that repository and work tree; `ceiling` keeps git from climbing out of it.
    QCoro::Task<std::optional<GitRunner::Output>> runGitAt(QString gitDir, QString workspace,
                                                           bool ceiling, QStringList args,
                                                           QByteArray input = {});
    QCoro::Task<std::optional<QString>> verifiedCommit(QString projectId, QString name);
    // The repository, made when missing; false when it could not be.
    QCoro::Task<bool> ensureRepo(QString projectId);
    // Builds it in `staging` and moves it to `target`, all or nothing.
    QCoro::Task<bool> buildRepo(QString projectId, QString staging, QString target);
    static QString setupFolder(const QString& projectId);
    // Counts a set-up step done; false when the set-up is to stop there (tests).
    bool setupStep(int& step);
    // Takes a restore point; true when the present state is saved (also when nothing changed).
    QCoro::Task<bool> commitRestorePoint(QString projectId, QString label, bool lockHeld);
    // Removes the index lock a killed git left in the repository, once no git can own it
    // (`lockHeld`: the application's other processes are kept out); false when one stays.
    bool clearStaleLock(const QString& projectId, bool lockHeld);
    // Takes as its own a repository known by its marker alone (copied or moved back): only
    // one without links or special files, which git would follow out of the workspace.
    bool adoptRepo(const QString& projectId, const QString& gitDir);
    // Why the project's running operation failed, for its caller.
    void noteCause(const QString& projectId, const QString& cause);
    // Stages the whole workspace: its one walk.
    QCoro::Task<bool> stageAll(QString projectId);
    // Takes every nested repository (a gitlink) out of the index: see stageAll.
    QCoro::Task<bool> dropNestedRepositories(QString projectId);
    // Commits what is staged; true also when nothing is.
    QCoro::Task<bool> commitStaged(QString projectId, QString label);
    // The restore itself, once the turn is held; false with the cause noted.
    QCoro::Task<bool> restoreTo(QString projectId, QString to, bool lockHeld);
    // Puts back the paths that differ between the safety point (HEAD, which the index holds)
    // and `point` after a change that failed part way.
    QCoro::Task<> putBackSafetyPoint(QString projectId, QString point);
    // What git ignores in the workspace now, folders ignored whole as one "name/" entry; the
    // names as git gives them, bytes.
    QCoro::Task<std::optional<QList<QByteArray>>> ignoredEntries(QString projectId);
    // Stages into the safety point the ignored files that restoring `point` would overwrite.
    QCoro::Task<bool> stageOverwrittenIgnored(QString projectId, QString point,
                                              QList<QByteArray> ignored);
    QCoro::Task<std::optional<QByteArray>> blobAt(QString projectId, QString path,
                                                  QString commitId);
    // One entry of a point: its mode as git writes it ("100644", "120000", ...) and its bytes.
    struct Entry {
        QByteArray mode;
        QByteArray bytes;
    };
    // The entry, or why there is none to restore.
    QCoro::Task<std::variant<Entry, QString>> entryAt(QString projectId, QString path,
                                                      QString commitId);
    QCoro::Task<QList<Checkpoint>> log(QString projectId, QStringList extra);

    void scheduleMaintenance(const QString& projectId);

    const ProjectStore& m_store;
    WorkspaceFiles& m_files;
    QHash<QString, bool> m_busy;
    QHash<QString, QString> m_causes;
    QHash<QString, QTimer*> m_quiet;
    std::chrono::milliseconds m_maintenanceDelay{std::chrono::seconds(30)};
    std::optional<int> m_setupStop;
};
