#include "missions/MissionQueue.h"

#include "core/AppPaths.h"
#include "core/DurableFile.h"
#include "core/FileLock.h"
#include "core/RecordFile.h"
#include "missions/EngineMissionRunner.h"
#include "missions/MissionRunner.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>
#include <algorithm>

MissionQueue::MissionQueue(std::optional<QString> storeLocation, bool autostart, QObject* parent)
    : QObject(parent)
    , m_storeLocation(storeLocation.value_or(
          QDir(AppPaths::dataDir()).filePath(QStringLiteral("missions.json"))))
    , m_autostart(autostart) {
    // A copy kept by an earlier run is still said after a restart.
    const QStringList kept = RecordFile::keptCopies(m_storeLocation);
    if (!kept.isEmpty()) m_unreadableCopy = kept.last();
    load();
}

MissionQueue& MissionQueue::shared() {
    // Never destroyed: it lives until the process ends, past the application object.
    static MissionQueue* const instance = [] {
        auto* queue = new MissionQueue;
        queue->setRunner(new EngineMissionRunner(queue));
        return queue;
    }();
    return *instance;
}

void MissionQueue::load() {
    // A mission found running was cut off by the end of its process, unless a process runs
    // missions now: then it is that one's.
    const bool nobodyRuns = FileLock::tryHold(runLockLocation()).isHeld();
    // Written even unchanged: a first launch leaves an empty list on the disk.
    const std::optional<QString> failure = change([nobodyRuns](QList<Mission>& missions) {
        if (!nobodyRuns) return false;
        for (Mission& mission : missions) {
            if (mission.status == Mission::Status::enCours)
                mission.status = Mission::Status::interrompue;
        }
        return true;
    });
    if (failure) qWarning("missions.json not saved: %s", qUtf8Printable(*failure));
}

QString MissionQueue::runLockLocation() const {
    return m_storeLocation + QStringLiteral(".run.lock");
}

std::optional<QList<Mission>> MissionQueue::readStored() {
    const RecordFile::Text text = RecordFile::readText(m_storeLocation);
    if (text.state == RecordFile::State::missing) return QList<Mission>();
    std::optional<QList<Mission>> stored;
    if (text.state == RecordFile::State::read) stored = Mission::decodeList(text.text.toUtf8());
    if (stored) return stored;
    // Keep what could not be read: set it aside under a new name, then start empty. When it
    // cannot be moved, it is not written over either.
    const std::optional<QString> copy = RecordFile::keepAside(m_storeLocation);
    const bool moved = copy.has_value();
    const std::optional<QString> said = moved ? *copy : m_storeLocation;
    if (m_unreadableCopy != said || m_unreadableLeftInPlace != !moved) {
        m_unreadableCopy = said;
        m_unreadableLeftInPlace = !moved;
        emit unreadableChanged();
    }
    if (!moved) return std::nullopt;
    return QList<Mission>();
}

void MissionQueue::adopt(const QList<Mission>& missions) {
    if (m_missions == missions) return;
    m_missions = missions;
    emit missionsChanged();
}

std::optional<QString> MissionQueue::change(const std::function<bool(QList<Mission>&)>& edit) {
    QDir().mkpath(QFileInfo(m_storeLocation).absolutePath());
    const FileLock held = FileLock::hold(m_storeLocation + QStringLiteral(".lock"));
    if (held.isBusy()) return FileLock::busyText(m_storeLocation);
    // Another process may have saved the list since: the change applies to what it holds now.
    const std::optional<QList<Mission>> stored = readStored();
    if (!stored)
        return QStringLiteral("le fichier des missions est illisible et n'a pas pu etre mis de "
                              "cote : il reste tel quel");
    QList<Mission> changed = *stored;
    if (!edit(changed)) {
        adopt(changed);
        return std::nullopt;
    }
    // Whole or not at all: a crash or a full disk never leaves a torn or emptied file behind.
    if (const std::optional<QString> failure =
            DurableFile::replace(m_storeLocation, Mission::encodeList(changed))) {
        adopt(*stored);
        return failure;
    }
    adopt(changed);
    return std::nullopt;
}

int MissionQueue::activeCount() const {
    return int(std::count_if(m_missions.cbegin(), m_missions.cend(), [](const Mission& mission) {
        return mission.isPending() || mission.status == Mission::Status::enCours;
    }));
}

std::optional<QString> MissionQueue::enqueue(QString projectId, QString prompt,
                                             std::optional<QDateTime> scheduledFor,
                                             std::optional<Recurrence::Value> recurrence) {
    const std::optional<QString> failure = change([&](QList<Mission>& missions) {
        missions.prepend(Mission::create(projectId, prompt, scheduledFor, recurrence, m_now()));
        return true;
    });
    if (failure) return failure;
    pump();
    return std::nullopt;
}

std::optional<QString> MissionQueue::retry(QUuid id) {
    bool changed = false;
    const std::optional<QString> failure = change([&](QList<Mission>& missions) {
        const auto found = std::find_if(missions.begin(), missions.end(),
                                        [&](const Mission& mission) { return mission.id == id; });
        if (found == missions.end() || found->status == Mission::Status::enCours) return false;
        found->status = Mission::Status::enAttente;
        found->scheduledFor.reset();
        changed = true;
        return true;
    });
    if (failure || !changed) return failure;
    emit missionChanged(id);
    pump();
    return std::nullopt;
}

std::optional<QString> MissionQueue::remove(QUuid id) {
    return change([&](QList<Mission>& missions) {
        missions.removeIf([&](const Mission& mission) {
            return mission.id == id && mission.status != Mission::Status::enCours;
        });
        return true;
    });
}

std::optional<QString> MissionQueue::removeFinished() {
    return change([](QList<Mission>& missions) {
        missions.removeIf(
            [](const Mission& mission) { return mission.status == Mission::Status::terminee; });
        return true;
    });
}

void MissionQueue::stopCurrent() {
    if (!m_runningMissionId) return;
    m_manualStops.insert(*m_runningMissionId);
    if (m_runner) m_runner->stop();
}

std::optional<Mission> MissionQueue::nextDue() {
    const QDateTime now = m_now();
    QList<QUuid> cameDue;
    // Read again: another process may have queued, taken or ended missions since.
    const std::optional<QString> failure = change([&](QList<Mission>& missions) {
        for (Mission& mission : missions) {
            // No schedule counts as due since the distant past; a time equal to now is due.
            if (mission.status == Mission::Status::programmee &&
                (!mission.scheduledFor || *mission.scheduledFor <= now)) {
                mission.status = Mission::Status::enAttente;
                cameDue << mission.id;
            }
        }
        return !cameDue.isEmpty();
    });
    // Unsaved, they are not due here either: the list shows the file.
    if (failure)
        qWarning("missions.json not saved: %s", qUtf8Printable(*failure));
    else
        for (const QUuid& id : cameDue)
            emit missionChanged(id);
    for (auto it = m_missions.crbegin(); it != m_missions.crend(); ++it) {
        if (it->status == Mission::Status::enAttente) return *it;
    }
    return std::nullopt;
}

bool MissionQueue::claim(QUuid id) {
    bool taken = false;
    const std::optional<QString> failure = change([&](QList<Mission>& missions) {
        for (Mission& mission : missions) {
            if (mission.id != id || mission.status != Mission::Status::enAttente) continue;
            mission.status = Mission::Status::enCours;
            taken = true;
            return true;
        }
        return false;
    });
    if (failure || !taken) return false;
    emit missionChanged(id);
    return true;
}

std::optional<QDateTime> MissionQueue::earlierOccurrence(const Mission& mission,
                                                         const QDateTime& before) const {
    std::optional<QDateTime> latest;
    for (const Mission& other : m_missions) {
        if (other.id == mission.id || other.recurrence != mission.recurrence ||
            other.projectId != mission.projectId || other.prompt != mission.prompt ||
            !other.scheduledFor || *other.scheduledFor >= before)
            continue;
        if (!latest || *other.scheduledFor > *latest) latest = other.scheduledFor;
    }
    return latest;
}

void MissionQueue::spawnNextOccurrence(Mission mission) {
    if (!mission.recurrence) return;
    const QDateTime base = mission.scheduledFor.value_or(mission.createdAt);
    const QDateTime next =
        Recurrence::firstAfter(*mission.recurrence, base, m_now(),
                               Recurrence::timeOfDay(base, earlierOccurrence(mission, base)));
    if (const std::optional<QString> failure = change([&](QList<Mission>& missions) {
            missions.prepend(Mission::create(mission.projectId, mission.prompt, next,
                                             mission.recurrence, m_now()));
            // A series runs for as long as the window is left open: its older finished runs
            // go, or the file (read at every tick) grows without end.
            int finished = 0;
            missions.removeIf([&](const Mission& run) {
                if (run.projectId != mission.projectId || run.prompt != mission.prompt ||
                    run.recurrence != mission.recurrence || run.isPending() ||
                    run.status == Mission::Status::enCours)
                    return false;
                return ++finished > keptRunsOfASeries;
            });
            return true;
        }))
        qWarning("missions.json: the next occurrence was not saved: %s", qUtf8Printable(*failure));
}

void MissionQueue::pump() {
    if (!m_autostart || m_workerRunning || m_isWorking || !m_runner) return;
    if (!nextDue()) return;
    // Another process runs missions now: it takes this one in its turn.
    m_runLock = FileLock::tryHold(runLockLocation());
    if (!m_runLock.isHeld()) return;
    m_workerRunning = true;
    // The worker holds the queue weakly and clears its own mark when it ends.
    [](QPointer<MissionQueue> queue) -> QCoro::Task<> {
        co_await queue->drain();
        if (!queue) co_return;
        queue->m_workerRunning = false;
        queue->m_runLock = FileLock();
    }(this);
}

QCoro::Task<> MissionQueue::pumpWhenDue() {
    if (!m_autostart || m_workerRunning || m_isWorking || !m_runner || m_checking) co_return;
    QPointer<MissionQueue> self(this);
    m_checking = true;
    // Written whole by a rename: read without the lock, a file is never seen torn. The
    // future is made outside the awaited expression: a capturing lambda there does not outlive
    // it with this compiler.
    QFuture<std::optional<QList<Mission>>> reading =
        QtConcurrent::run([location = m_storeLocation]() -> std::optional<QList<Mission>> {
            const RecordFile::Text text = RecordFile::readText(location);
            if (text.state == RecordFile::State::missing) return QList<Mission>();
            if (text.state != RecordFile::State::read) return std::nullopt;
            return Mission::decodeList(text.text.toUtf8());
        });
    const std::optional<QList<Mission>> stored = co_await reading;
    if (!self) co_return;
    m_checking = false;
    // Unreadable: pump() sets it aside and says so.
    if (!stored) {
        pump();
        co_return;
    }
    adopt(*stored);
    const QDateTime now = m_now();
    const bool due = std::any_of(m_missions.cbegin(), m_missions.cend(), [&](const Mission& m) {
        return m.status == Mission::Status::enAttente ||
               (m.status == Mission::Status::programmee &&
                (!m.scheduledFor || *m.scheduledFor <= now));
    });
    if (due) pump();
}

QCoro::Task<> MissionQueue::drain() {
    QPointer<MissionQueue> self(this);
    m_isWorking = true;
    emit isWorkingChanged();
    while (self && m_runner) {
        const std::optional<Mission> due = nextDue();
        if (!due) break;
        // Its status changes in the file first: a mission another process took is not run
        // twice, and one whose start the file cannot take is not run at all.
        if (!claim(due->id)) {
            const std::optional<Mission> now = mission(due->id);
            if (now && now->status == Mission::Status::enAttente) break;
            continue;
        }
        co_await m_runner->run(this, due->id);
    }
    if (!self) co_return;
    m_isWorking = false;
    emit isWorkingChanged();
}

std::optional<Mission> MissionQueue::mission(const QUuid& id) const {
    for (const Mission& mission : m_missions) {
        if (mission.id == id) return mission;
    }
    return std::nullopt;
}

std::optional<QString> MissionQueue::update(QUuid id, const std::function<void(Mission&)>& edit) {
    bool found = false;
    const std::optional<QString> failure = change([&](QList<Mission>& missions) {
        for (Mission& mission : missions) {
            if (mission.id != id) continue;
            edit(mission);
            found = true;
            return true;
        }
        return false;
    });
    if (failure) {
        qWarning("missions.json: a change of a mission was not saved: %s",
                 qUtf8Printable(*failure));
        return failure;
    }
    if (found) emit missionChanged(id);
    return std::nullopt;
}

void MissionQueue::setRunningMission(std::optional<QUuid> id) {
    if (m_runningMissionId == id) return;
    m_runningMissionId = id;
    emit runningMissionChanged();
}

bool MissionQueue::takeManualStop(const QUuid& id) {
    return m_manualStops.remove(id);
}
