/*
 * Records each finished turn's token in a shared set, which waitFor checks before and after every
 * wait.
 */
#include "engine/ClosedTurns.h"

#include "core/SignalOnce.h"

ClosedTurns::ClosedTurns(ChatViewModel* engine)
    : m_closed(std::make_shared<QSet<QUuid>>()) {
    // The handler holds the set itself, not this object.
    m_connection =
        QObject::connect(engine, &ChatViewModel::turnFinished,
                         [closed = m_closed](const QUuid& token) { closed->insert(token); });
}

ClosedTurns::~ClosedTurns() {
    QObject::disconnect(m_connection);
}

QCoro::Task<bool> ClosedTurns::waitFor(std::shared_ptr<ChatViewModel> engine,
                                       std::shared_ptr<ClosedTurns> closed, QUuid token,
                                       QDeadlineTimer deadline) {
    // The signal may announce another turn, or the wait may time out, so the token is looked up
    // again each time.
    while (!closed->contains(token)) {
        if (deadline.hasExpired()) co_return false;
        co_await SignalOnce(engine.get(), &ChatViewModel::turnFinished,
                            {.limit = std::chrono::milliseconds(deadline.remainingTime())});
    }
    co_return true;
}
