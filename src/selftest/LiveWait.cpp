#include "selftest/LiveWait.h"

#include "engine/ChatViewModel.h"
#include "engine/ClosedTurns.h"

#include <QCoroSignal>

namespace {

// How long a stopped or ended turn gets for its closing step.
constexpr std::chrono::seconds closingLimit{120};

} // namespace

QCoro::Task<bool> SelfTest::LiveWake::until(std::function<bool()> settled, QDeadlineTimer deadline,
                                            std::function<void()> look) {
    for (;;) {
        if (look) look();
        if (settled()) co_return true;
        if (deadline.hasExpired()) co_return false;
        co_await qCoro(this, &LiveWake::woken,
                       std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    }
}

QCoro::Task<SelfTest::TurnWait> SelfTest::sendAndWait(std::shared_ptr<ChatViewModel> engine,
                                                      QString text, Project project,
                                                      QString conversationId,
                                                      std::chrono::seconds limit) {
    const auto closed = std::make_shared<ClosedTurns>(engine.get());
    LiveWake wake;
    wake.listen(engine.get(), &ChatViewModel::isStreamingChanged);
    const QUuid tokenBefore = engine->runToken();
    engine->send(text, project, conversationId, ChatMode::agent);
    const QDeadlineTimer deadline(limit);
    const QUuid token = engine->runToken();

    TurnWait wait;
    const bool ended =
        co_await wake.until([&] { return wait.started && !engine->isStreaming(); }, deadline,
                            [&] { wait.started = wait.started || engine->isStreaming(); });
    wait.streaming = engine->isStreaming();
    if (token == tokenBefore) co_return wait;
    if (wait.streaming) engine->stop();
    co_await ClosedTurns::waitFor(engine, closed, token, QDeadlineTimer(closingLimit));
    co_return wait;
}
