/*
 * Turns the coroutine calls of a ProjectManager into blocking ones. QCoro::waitFor runs an event
 * loop until the returned task ends, then hands back its result, so events and timers queued on
 * the calling thread can also be handled while a method waits.
 */
#pragma once

#include "store/ProjectManager.h"

#include <qcoro/qcorotask.h>

// The restore-point operations of ProjectManager, each awaited to its end, so a test reads
// as a sequence of steps.
struct AwaitedRestorePoints {
    // Held by reference, so the ProjectManager must outlive this wrapper.
    ProjectManager& pm;

    void ensureCheckpointRepo(const QString& project) {
        QCoro::waitFor(pm.ensureCheckpointRepo(project));
    }
    void checkpoint(const QString& project, const QString& label) {
        QCoro::waitFor(pm.checkpoint(project, label));
    }
    QList<Checkpoint> checkpoints(const QString& project) {
        return QCoro::waitFor(pm.checkpoints(project));
    }
    bool restore(const QString& project, const QString& to) {
        // The explicit bool keeps just success or failure; a test that needs more of the result
        // has to await pm.restore itself.
        return bool(QCoro::waitFor(pm.restore(project, to)));
    }
    bool restoreFile(const QString& project, const QString& path, const QString& to) {
        return bool(QCoro::waitFor(pm.restoreFile(project, path, to)));
    }
    std::optional<QString> fileContent(const QString& project, const QString& path,
                                       const QString& at) {
        return QCoro::waitFor(pm.fileContent(project, path, at));
    }
    std::optional<QString> checkpointHead(const QString& project) {
        return QCoro::waitFor(pm.checkpointHead(project));
    }
    QStringList changedFiles(const QString& project, const QString& from, const QString& to) {
        return QCoro::waitFor(pm.changedFiles(project, from, to));
    }
    QList<Checkpoint> fileHistory(const QString& project, const QString& path) {
        return QCoro::waitFor(pm.fileHistory(project, path));
    }
    std::optional<QString> currentBranch(const QString& project) {
        return QCoro::waitFor(pm.currentBranch(project));
    }
};
