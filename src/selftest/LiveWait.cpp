/*
 * Waits for an engine's turn by suspending a coroutine until a signal or a timer wakes it. A
 * signal posts one queued wake-up, the timer resumes directly, and the step then looks at the
 * state again instead of trusting the wake-up. On top of this, sendAndWait sends a message,
 * follows the streaming state up to the deadline, stops a late turn and waits for its closing.
 */
#include "selftest/LiveWait.h"

#include "engine/ChatViewModel.h"
#include "engine/ClosedTurns.h"

namespace {

// How long a stopped or ended turn gets for its closing step.
constexpr std::chrono::seconds closingLimit{120};

} // namespace

// Suspends the waiting step until the wake resumes it, once.
struct SelfTest::LiveWake::Pause {
    LiveWake* wake;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { wake->m_waiting = waiting; }
    void await_resume() const noexcept {}
};

SelfTest::LiveWake::LiveWake()
    : m_deadline(new QTimer(this)) {
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { resume(); });
}

SelfTest::LiveWake::~LiveWake() = default;

void SelfTest::LiveWake::poke() {
    // Signals with no step waiting can be dropped, because until() looks at the state before every
    // pause.
    if (!m_waiting || m_posted) return;
    m_posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before resuming, since the resumed step may pause again and need a new
            // wake-up.
            m_posted = false;
            resume();
        },
        Qt::QueuedConnection);
}

// The handle is emptied before the call because the step may store a new one while it runs. The
// step may also run to its end and destroy this object, so no member may be touched after
// resume().
void SelfTest::LiveWake::resume() {
    // Only the step that waits is resumed, and only once per pause.
    if (const std::coroutine_handle<> waiting = std::exchange(m_waiting, {})) waiting.resume();
}

QCoro::Task<bool> SelfTest::LiveWake::until(std::function<bool()> settled, QDeadlineTimer deadline,
                                            std::function<void()> look) {
    for (;;) {
        if (look) look();
        // Tested before the deadline, so a state that settles just as time runs out still counts
        // as reached.
        if (settled()) co_return true;
        if (deadline.hasExpired()) co_return false;
        m_deadline->start(std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        co_await Pause{this};
        m_deadline->stop();
    }
}

QCoro::Task<SelfTest::TurnWait> SelfTest::sendAndWait(std::shared_ptr<ChatViewModel> engine,
                                                      QString text, Project project,
                                                      QString conversationId,
                                                      std::chrono::seconds limit) {
    const auto closed = std::make_shared<ClosedTurns>(engine.get());
    LiveWake wake;
    wake.listen(engine.get(), &ChatViewModel::isStreamingChanged);
    // Compared after the wait: an unchanged token means that the sending began no run, so there is
    // no closing step to wait for.
    const QUuid tokenBefore = engine->runToken();
    engine->send(text, project, conversationId, ChatMode::agent);
    const QDeadlineTimer deadline(limit);
    const QUuid token = engine->runToken();

    // An idle engine looks the same before and after its turn, so the start is remembered at each
    // look and only "started, then idle" ends the wait early.
    TurnWait wait;
    // Whether it ended or the deadline came is read from the engine just after.
    co_await wake.until([&] { return wait.started && !engine->isStreaming(); }, deadline,
                        [&] { wait.started = wait.started || engine->isStreaming(); });
    // Read before stop(), so the answer still tells that the deadline was reached.
    wait.streaming = engine->isStreaming();
    if (token == tokenBefore) co_return wait;
    if (wait.streaming) engine->stop();
    // A fresh deadline, on top of the limit: a turn limited to 900 seconds may hold the caller for
    // about 1020.
    co_await ClosedTurns::waitFor(engine, closed, token, QDeadlineTimer(closingLimit));
    co_return wait;
}
