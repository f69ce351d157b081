#pragma once

#include "engine/ChatViewModel.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QSet>
#include <QUuid>
#include <memory>

/// The turns an engine has closed, recorded from the moment of construction, so that a turn
/// that closes before anyone waits for it is not missed.
class ClosedTurns {
public:
    explicit ClosedTurns(ChatViewModel* engine);
    ~ClosedTurns();
    ClosedTurns(const ClosedTurns&) = delete;
    ClosedTurns& operator=(const ClosedTurns&) = delete;

    [[nodiscard]] bool contains(const QUuid& token) const { return m_closed->contains(token); }

    /// Waits until the turn of `token` has run its closing step, or the deadline; whether it
    /// has. `engine` and `closed` are held so that both outlive the wait.
    static QCoro::Task<bool> waitFor(std::shared_ptr<ChatViewModel> engine,
                                     std::shared_ptr<ClosedTurns> closed, QUuid token,
                                     QDeadlineTimer deadline);

private:
    std::shared_ptr<QSet<QUuid>> m_closed;
    QMetaObject::Connection m_connection;
};
