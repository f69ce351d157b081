#pragma once

#include "app/MissionEngine.h"

#include <QSet>
#include <QUuid>
#include <memory>

class ChatViewModel;

/// The command-line agent modes' engine: a fresh conversation engine of its own, seen through
/// the modes' seam. A turn counts as running from the request until the engine has run its
/// closing step (restore point, save), also after a stop. Main thread.
class ChatMissionEngine : public MissionEngine {
    Q_OBJECT

public:
    explicit ChatMissionEngine(QObject* parent = nullptr);
    ~ChatMissionEngine() override;

    void setAutoApprove(bool on) override;
    void setPlanFirst(bool on) override;
    void send(const QString& text, const Project& project, const QString& conversationId) override;
    void approvePlan() override;
    void stop() override;

    [[nodiscard]] bool pendingPlanApproval() const override;
    [[nodiscard]] QList<ChatMessage> messages() const override;
    [[nodiscard]] bool turnRunning() const override { return m_turnRunning; }
    [[nodiscard]] std::optional<QString> saveFailure() const override;
    [[nodiscard]] std::optional<QString> filesSyncFailure() const override;
    QCoro::Task<bool> waitForTitles(std::chrono::milliseconds limit) override;

private:
    void sendAgentRequest(const QString& text, const Project& project,
                          const QString& conversationId);
    void turnClosed(const QUuid& token);
    void setTurnRunning(bool on);

    std::shared_ptr<ChatViewModel> m_engine;
    QUuid m_turn;
    QSet<QUuid> m_closed;
    bool m_turnRunning = false;
};
