#include "missions/MissionQueue.h"

#include "core/AppPaths.h"
#include "core/DurableFile.h"
#include "core/FileLock.h"
#include "missions/EngineMissionRunner.h"
#include "missions/MissionRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

MissionQueue::MissionQueue(std::optional<QString> storeLocation, bool autostart, QObject* parent)
    : QObject(parent)
    , m_storeLocation(storeLocation.value_or(
          QDir(AppPaths::dataDir()).filePath(QStringLiteral("missions.json"))))
    , m_autostart(autostart) {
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
    QFile file(m_storeLocation);
    const bool existed = QFileInfo::exists(m_storeLocation);
    std::optional<QList<Mission>> loaded;
    if (file.open(QIODevice::ReadOnly)) loaded = Mission::decodeList(file.readAll());
    file.close();

    bool keepFile = false;
    if (existed && !loaded) {
        // Keep what could not be read: set it aside under a new name, then start empty. When
        // it cannot be moved, it is not overwritten now either.
        const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
        keepFile = !QFile::rename(m_storeLocation,
                                  m_storeLocation + QStringLiteral(".illisible-") + stamp);
    }
    m_missions = loaded.value_or(QList<Mission>());
    // The application ended during these runs.
    for (Mission& mission : m_missions) {
        if (mission.status == Mission::Status::enCours)
            mission.status = Mission::Status::interrompue;
    }
    if (!keepFile) save();
}

void MissionQueue::save() {
    // Whole or not at all: a crash or a full disk never leaves a torn or emptied file behind.
    QDir().mkpath(QFileInfo(m_storeLocation).absolutePath());
    if (const std::optional<QString> failure =
            DurableFile::replace(m_storeLocation, Mission::encodeList(m_missions)))
        qWarning("missions.json not saved: %s", qUtf8Printable(*failure));
}

void MissionQueue::change(const std::function<void(QList<Mission>&)>& edit) {
    QDir().mkpath(QFileInfo(m_storeLocation).absolutePath());
    const FileLock held = FileLock::hold(m_storeLocation + QStringLiteral(".lock"));
    // Another process may have saved the list since: the change applies to what it holds now.
    QFile file(m_storeLocation);
    if (file.open(QIODevice::ReadOnly)) {
        if (std::optional<QList<Mission>> stored = Mission::decodeList(file.readAll()))
            m_missions = std::move(*stored);
    }
    file.close();
    edit(m_missions);
    save();
}

int MissionQueue::activeCount() const {
    return int(std::count_if(m_missions.cbegin(), m_missions.cend(), [](const Mission& mission) {
        return mission.isPending() || mission.status == Mission::Status::enCours;
    }));
}

void MissionQueue::enqueue(QString projectId, QString prompt, std::optional<QDateTime> scheduledFor,
                           std::optional<Recurrence::Value> recurrence) {
    change([&](QList<Mission>& missions) {
        missions.prepend(Mission::create(projectId, prompt, scheduledFor, recurrence, m_now()));
    });
    emit missionsChanged();
    pump();
}

void MissionQueue::retry(QUuid id) {
    bool changed = false;
    change([&](QList<Mission>& missions) {
        const auto found = std::find_if(missions.begin(), missions.end(),
                                        [&](const Mission& mission) { return mission.id == id; });
        if (found == missions.end() || found->status == Mission::Status::enCours) return;
        found->status = Mission::Status::enAttente;
        found->scheduledFor.reset();
        changed = true;
    });
    if (!changed) return;
    emit missionChanged(id);
    emit missionsChanged();
    pump();
}

void MissionQueue::remove(QUuid id) {
    change([&](QList<Mission>& missions) {
        missions.removeIf([&](const Mission& mission) {
            return mission.id == id && mission.status != Mission::Status::enCours;
        });
    });
    emit missionsChanged();
}

void MissionQueue::removeFinished() {
    change([](QList<Mission>& missions) {
        missions.removeIf(
            [](const Mission& mission) { return mission.status == Mission::Status::terminee; });
    });
    emit missionsChanged();
}

void MissionQueue::stopCurrent() {
    if (!m_runningMissionId) return;
    m_manualStops.insert(*m_runningMissionId);
    if (m_runner) m_runner->stop();
}

std::optional<Mission> MissionQueue::nextDue() {
    const QDateTime now = m_now();
    for (Mission& mission : m_missions) {
        // No schedule counts as due since the distant past; a time equal to now is due.
        if (mission.status == Mission::Status::programmee &&
            (!mission.scheduledFor || *mission.scheduledFor <= now)) {
            mission.status = Mission::Status::enAttente;
            emit missionChanged(mission.id);
        }
    }
    for (auto it = m_missions.crbegin(); it != m_missions.crend(); ++it) {
        if (it->status == Mission::Status::enAttente) return *it;
    }
    return std::nullopt;
}

void MissionQueue::spawnNextOccurrence(Mission mission) {
    if (!mission.recurrence) return;
    const QDateTime next = Recurrence::firstAfter(
        *mission.recurrence, mission.scheduledFor.value_or(mission.createdAt), m_now());
    change([&](QList<Mission>& missions) {
        missions.prepend(
            Mission::create(mission.projectId, mission.prompt, next, mission.recurrence, m_now()));
    });
    emit missionsChanged();
}

void MissionQueue::pump() {
    if (!m_autostart || m_workerRunning || m_isWorking || !m_runner) return;
    if (!nextDue()) return;
    m_workerRunning = true;
    // The worker holds the queue weakly and clears its own mark when it ends.
    [](QPointer<MissionQueue> queue) -> QCoro::Task<> {
        co_await queue->drain();
        if (queue) queue->m_workerRunning = false;
    }(this);
}

QCoro::Task<> MissionQueue::drain() {
    QPointer<MissionQueue> self(this);
    m_isWorking = true;
    emit isWorkingChanged();
    while (self && m_runner) {
        const std::optional<Mission> due = nextDue();
        if (!due) break;
        co_await m_runner->run(this, due->id);
    }
    if (!self) co_return;
    save();
    m_isWorking = false;
    emit isWorkingChanged();
}

std::optional<Mission> MissionQueue::mission(const QUuid& id) const {
    for (const Mission& mission : m_missions) {
        if (mission.id == id) return mission;
    }
    return std::nullopt;
}

void MissionQueue::update(QUuid id, const std::function<void(Mission&)>& edit) {
    bool found = false;
    change([&](QList<Mission>& missions) {
        for (Mission& mission : missions) {
            if (mission.id != id) continue;
            edit(mission);
            found = true;
            return;
        }
    });
    if (!found) return;
    emit missionChanged(id);
    emit missionsChanged();
}

void MissionQueue::setRunningMission(std::optional<QUuid> id) {
    if (m_runningMissionId == id) return;
    m_runningMissionId = id;
    emit runningMissionChanged();
}

bool MissionQueue::takeManualStop(const QUuid& id) {
    return m_manualStops.remove(id);
}
