#pragma once

#include "missions/MissionRunner.h"

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

class ChatViewModel;
struct Mission;

/// The queue's runner: runs one due mission in a fresh conversation of its project, on a
/// conversation engine of its own at the autonomous level, waits for that engine's turn to
/// close within a time limit, records the outcome in the mission and posts the end notice.
/// Main thread; the queue calls it from its worker, one mission at a time.
class EngineMissionRunner : public QObject, public MissionRunner {
    Q_OBJECT

public:
    /// How long a run may take, counted from the moment the request is handed to the engine.
    static constexpr std::chrono::seconds defaultRunLimit{1200};
    /// How long a stopped turn gets to run its closing step (restore point, save).
    static constexpr std::chrono::seconds closingLimit{120};

    explicit EngineMissionRunner(QObject* parent = nullptr);
    ~EngineMissionRunner() override;

    void setRunLimit(std::chrono::milliseconds limit) { m_runLimit = limit; }

    QCoro::Task<> run(MissionQueue* queue, QUuid missionId) override;
    void stop() override;

    /// The engine of the running mission, for the views that show it live; null between runs.
    [[nodiscard]] std::shared_ptr<ChatViewModel> runningEngine() const { return m_engine; }

    /// The end notice's texts: "Mission terminée" or "Mission bloquée", and the prompt's start
    /// with the step and changed-file counts.
    static QString noticeTitle(const Mission& mission);
    static QString noticeBody(const Mission& mission);
    /// Posts the end notice of the mission; nothing for an absent one.
    static void notify(const std::optional<Mission>& mission);

signals:
    void runningEngineChanged();

private:
    void setEngine(std::shared_ptr<ChatViewModel> engine);

    std::chrono::milliseconds m_runLimit = defaultRunLimit;
    std::shared_ptr<ChatViewModel> m_engine;
};
