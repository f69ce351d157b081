#pragma once

#include "core/FileLock.h"
#include "missions/Mission.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <functional>
#include <optional>

class MissionRunner;

/// The list of missions, newest first, kept in step with `missions.json`; it makes scheduled
/// missions due when their time comes, picks the next one to run, adds the next occurrence of a
/// recurring mission, and runs the due missions one at a time through its runner. Lives on the
/// main thread; the views observe its signals.
class MissionQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(int activeCount READ activeCount NOTIFY missionsChanged)

public:
    using Clock = std::function<QDateTime()>;

    /// Loads the list from `storeLocation` (default: `missions.json` beside the projects
    /// folder). With `autostart` off, nothing ever runs by itself.
    explicit MissionQueue(std::optional<QString> storeLocation = std::nullopt,
                          bool autostart = true, QObject* parent = nullptr);

    /// The process-wide queue, with the default file, automatic running and the engine runner.
    static MissionQueue& shared();

    void setRunner(MissionRunner* runner) { m_runner = runner; }
    void setClock(Clock clock) { m_now = std::move(clock); }

    [[nodiscard]] const QList<Mission>& missions() const { return m_missions; }
    [[nodiscard]] bool isWorking() const { return m_isWorking; }
    [[nodiscard]] std::optional<QUuid> runningMissionId() const { return m_runningMissionId; }
    [[nodiscard]] int activeCount() const;
    [[nodiscard]] QString storeLocation() const { return m_storeLocation; }
    /// Where an unreadable missions file was set aside (the list then started empty), or, when
    /// it could not be moved, the file itself, left as it is and never written over.
    [[nodiscard]] std::optional<QString> unreadableCopy() const { return m_unreadableCopy; }
    [[nodiscard]] bool unreadableLeftInPlace() const { return m_unreadableLeftInPlace; }

    // Every change reads the list again from its file under the file's lock, changes it there
    // and writes it back; the list this queue holds becomes what the file then holds. Each
    // returns nothing when the file took the change, else why it did not (the list then shows
    // the file as it is). What a change is given is taken by value, so that an id or a mission
    // taken from that list stays whole through the change.
    [[nodiscard]] std::optional<QString>
    enqueue(QString projectId, QString prompt, std::optional<QDateTime> scheduledFor = std::nullopt,
            std::optional<Recurrence::Value> recurrence = std::nullopt);
    [[nodiscard]] std::optional<QString> retry(QUuid id);
    [[nodiscard]] std::optional<QString> remove(QUuid id);
    [[nodiscard]] std::optional<QString> removeFinished();
    void stopCurrent();

    /// Makes the scheduled missions whose time has come `enAttente` and returns the oldest
    /// inserted waiting one.
    std::optional<Mission> nextDue();
    /// Takes a due mission for this process: in the file, under its lock, an `enAttente`
    /// mission becomes `enCours`. False when another process took it first, it is no longer
    /// waiting, or the file did not take the change: then it is not run here.
    [[nodiscard]] bool claim(QUuid id);
    /// Adds, scheduled, the first occurrence after now of a recurring mission.
    void spawnNextOccurrence(Mission mission);
    /// Starts the worker when something is due and none runs.
    void pump();
    /// pump() for the window's periodic tick: the file is read off the calling thread, and
    /// pumped (which reads it again under its lock, and writes) only when a mission is due.
    /// Ends at once while another such check, or the worker, runs.
    QCoro::Task<> pumpWhenDue();

    /// The finished runs of one recurring mission kept in the list, newest first: older ones
    /// go as the next occurrence is added.
    static constexpr int keptRunsOfASeries = 30;

    // For the runner: the mission as it now stands, a change to it (skipped when it is gone,
    // then saved), the running mission, and the user's stop requests.
    [[nodiscard]] std::optional<Mission> mission(const QUuid& id) const;
    std::optional<QString> update(QUuid id, const std::function<void(Mission&)>& edit);
    void setRunningMission(std::optional<QUuid> id);
    bool takeManualStop(const QUuid& id);
    [[nodiscard]] QDateTime now() const { return m_now(); }

signals:
    void missionsChanged();
    void missionChanged(const QUuid& id);
    void isWorkingChanged();
    void unreadableChanged();
    void runningMissionChanged();

private:
    // The latest occurrence of the same series scheduled before `before`, still in the list.
    std::optional<QDateTime> earlierOccurrence(const Mission& mission,
                                               const QDateTime& before) const;
    QCoro::Task<> drain();
    void load();
    // Under the file's lock shared with other processes: reads the list again, applies `edit`
    // and, when it says it changed something, writes it. The list held here becomes what the
    // file holds afterwards. Nothing when written (or nothing to write), else the cause.
    std::optional<QString> change(const std::function<bool(QList<Mission>&)>& edit);
    // The list as the file holds it; a file that does not read is set aside first and the list
    // starts empty. Nothing when it could be neither read nor set aside.
    std::optional<QList<Mission>> readStored();
    void adopt(const QList<Mission>& missions);
    [[nodiscard]] QString runLockLocation() const;

    QList<Mission> m_missions;
    QString m_storeLocation;
    bool m_autostart = true;
    bool m_isWorking = false;
    bool m_workerRunning = false;
    bool m_checking = false;
    std::optional<QUuid> m_runningMissionId;
    QSet<QUuid> m_manualStops;
    std::optional<QString> m_unreadableCopy;
    bool m_unreadableLeftInPlace = false;
    // Held while this process runs missions: another process then leaves them to it, and a
    // mission found running in the file is interrupted only when no process holds it.
    FileLock m_runLock;
    MissionRunner* m_runner = nullptr;
    Clock m_now = [] { return QDateTime::currentDateTimeUtc(); };
};
