/*
 * Drives a sheet through listing, confirming and restoring, with the slow store calls awaited in
 * coroutines. open() resets the state and starts load(); ask() keeps a point's id until cancel()
 * drops it or confirm() hands it to restore(). The sheet can be closed, reopened for another
 * project or destroyed during an await, so each coroutine checks afterwards that its answer still
 * matters before it touches the state.
 */
#include "panel/CheckpointSheetController.h"

#include "core/PathText.h"
#include "store/ProjectManager.h"

#include <QPointer>

CheckpointSheetController::CheckpointSheetController(ProjectManager& pm, QObject* parent)
    : QObject(parent)
    , m_pm(pm)
    , m_points(this) {}

void CheckpointSheetController::open(const QString& projectId) {
    m_projectId = projectId;
    ++m_generation;
    m_loaded = false;
    m_foreignRepo = m_pm.hasForeignRepo(projectId);
    m_points.setPoints({});
    setFailure({});
    emit listChanged();
    if (m_confirming.size()) {
        m_confirming.clear();
        emit confirmingChanged();
    }
    if (!m_shown) {
        m_shown = true;
        emit shownChanged();
    }
    load();
}

void CheckpointSheetController::close() {
    // A listing still awaited must not fill a closed sheet. A running restore goes on, and lists
    // again if it ends after this.
    ++m_generation;
    if (!m_confirming.isEmpty()) {
        m_confirming.clear();
        emit confirmingChanged();
    }
    if (!m_shown) return;
    m_shown = false;
    emit shownChanged();
}

void CheckpointSheetController::ask(const QString& id) {
    if (m_busy || id == m_confirming) return;
    m_confirming = id;
    // The previous point's line goes now: findUncovered() answers later, and sets nothing when no
    // repository is left out.
    setUncovered({});
    emit confirmingChanged();
    findUncovered(id);
}

QCoro::Task<> CheckpointSheetController::findUncovered(QString id) {
    QPointer<CheckpointSheetController> self(this);
    const QStringList left = co_await m_pm.uncoveredRepositories(m_projectId, id);
    // An answer counts only while its own point is being confirmed: ask for A, then B, and A's
    // late answer no longer matches the confirming id.
    if (!self || m_confirming != id || left.isEmpty()) co_return;
    QStringList names;
    for (const QString& name : left)
        names << PathText::shown(name);
    setUncovered(QStringLiteral("Ce retour laisse tels quels les depots imbriques modifies "
                                "depuis ce point : ") +
                 names.join(QStringLiteral(", ")) + u'.');
}

void CheckpointSheetController::setUncovered(const QString& line) {
    if (m_uncovered == line) return;
    m_uncovered = line;
    emit uncoveredChanged();
}

void CheckpointSheetController::setFailure(const QString& failure) {
    if (m_failure == failure) return;
    m_failure = failure;
    emit failureChanged();
}

void CheckpointSheetController::cancel() {
    if (m_confirming.isEmpty()) return;
    m_confirming.clear();
    emit confirmingChanged();
}

void CheckpointSheetController::confirm() {
    if (m_confirming.isEmpty() || m_busy) return;
    const QString id = m_confirming;
    m_confirming.clear();
    emit confirmingChanged();
    restore(id);
}

void CheckpointSheetController::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

QCoro::Task<> CheckpointSheetController::load() {
    QPointer<CheckpointSheetController> self(this);
    const int generation = m_generation;
    const QList<Checkpoint> points = co_await m_pm.checkpoints(m_projectId);
    if (!self || generation != m_generation) co_return;
    m_foreignRepo = m_pm.hasForeignRepo(m_projectId);
    m_points.setPoints(points);
    m_loaded = true;
    emit listChanged();
}

QCoro::Task<> CheckpointSheetController::restore(QString id) {
    QPointer<CheckpointSheetController> self(this);
    setBusy(true);
    // Kept because open() may change the project during the restore; the outcome is then neither
    // shown nor listed here.
    const QString projectId = m_projectId;
    setFailure({});
    // Success and failure go on alike: the list shows what the store now holds; a failure
    // is said.
    const RestoreOutcome done = co_await m_pm.restore(projectId, id);
    if (!self) co_return;
    if (projectId == m_projectId && !done)
        setFailure(QStringLiteral("Restauration impossible : ") + *done.failure);
    if (projectId == m_projectId) {
        // Taken after the restore, not before, so that reopening the same project meanwhile does
        // not stop this newer listing.
        const int generation = m_generation;
        const QList<Checkpoint> points = co_await m_pm.checkpoints(projectId);
        if (!self) co_return;
        if (generation == m_generation) {
            m_foreignRepo = m_pm.hasForeignRepo(projectId);
            m_points.setPoints(points);
            m_loaded = true;
            emit listChanged();
        }
    }
    // Reached when the project has changed too: until busy is cleared, ask() and confirm() do
    // nothing.
    setBusy(false);
    emit restored();
}
