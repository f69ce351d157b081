#pragma once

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

    // Every change reads the list again from its file, which replaces the list this queue
    // holds: what a change is given is taken by value, so that an id or a mission taken from
    // that list stays whole through the change.
    void enqueue(QString projectId, QString prompt,
                 std::optional<QDateTime> scheduledFor = std::nullopt,
                 std::optional<Recurrence::Value> recurrence = std::nullopt);
    void retry(QUuid id);
    void remove(QUuid id);
    void removeFinished();
    void stopCurrent();

    /// Makes the scheduled missions whose time has come `enAttente` and returns the oldest
    /// inserted waiting one.
    std::optional<Mission> nextDue();
    /// Adds, scheduled, the first occurrence after now of a recurring mission.
    void spawnNextOccurrence(Mission mission);
    /// Starts the worker when something is due and none runs.
    void pump();

    // For the runner: the mission as it now stands, a change to it (skipped when it is gone,
    // then saved), the running mission, and the user's stop requests.
    [[nodiscard]] std::optional<Mission> mission(const QUuid& id) const;
    void update(QUuid id, const std::function<void(Mission&)>& edit);
    void setRunningMission(std::optional<QUuid> id);
    bool takeManualStop(const QUuid& id);
    [[nodiscard]] QDateTime now() const { return m_now(); }

signals:
    void missionsChanged();
    void missionChanged(const QUuid& id);
    void isWorkingChanged();
    void runningMissionChanged();

private:
    QCoro::Task<> drain();
    void save();
    void load();
    // Under the file's lock shared with other processes: reads the list again, applies `edit`
    // and saves it.
    void change(const std::function<void(QList<Mission>&)>& edit);

    QList<Mission> m_missions;
    QString m_storeLocation;
    bool m_autostart = true;
    bool m_isWorking = false;
    bool m_workerRunning = false;
    std::optional<QUuid> m_runningMissionId;
    QSet<QUuid> m_manualStops;
    MissionRunner* m_runner = nullptr;
    Clock m_now = [] { return QDateTime::currentDateTimeUtc(); };
};
