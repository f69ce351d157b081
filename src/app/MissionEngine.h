#pragma once

#include "store/ChatMessage.h"
#include "store/Project.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

/// A conversation engine as the command-line agent modes ("--mission", "--mission-plan") drive
/// it: switches, one request in agent mode, the plan approval, the stop, and what the run left.
/// The modes own the engine they are given. Main thread.
class MissionEngine : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void setAutoApprove(bool on) = 0;
    virtual void setPlanFirst(bool on) = 0;
    /// Sends `text` in agent mode, without images, to that conversation of the project.
    virtual void send(const QString& text, const Project& project,
                      const QString& conversationId) = 0;
    virtual void approvePlan() = 0;
    /// Ends the running turn; its closing step (restore point, save) still runs afterwards.
    virtual void stop() = 0;

    [[nodiscard]] virtual bool pendingPlanApproval() const = 0;
    [[nodiscard]] virtual QList<ChatMessage> messages() const = 0;
    /// True from the start of a turn until its closing step (restore point, save) has run,
    /// which a stop() does not skip.
    [[nodiscard]] virtual bool turnRunning() const = 0;
    /// Why the conversation could not be saved at its last save; nothing when it was.
    [[nodiscard]] virtual std::optional<QString> saveFailure() const { return std::nullopt; }
    /// Why files the run wrote could not be made durable; nothing when they were.
    [[nodiscard]] virtual std::optional<QString> filesSyncFailure() const { return std::nullopt; }
    /// Waits until the titles asked of the model as the turns closed are written, at most
    /// `limit`; whether they are.
    virtual QCoro::Task<bool> waitForTitles(std::chrono::milliseconds /*limit*/) { co_return true; }

signals:
    void turnRunningChanged();
};
