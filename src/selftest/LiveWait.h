#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <coroutine>
#include <functional>
#include <memory>

class ChatViewModel;
struct Project;

namespace SelfTest {

/// Wakes a waiting step whenever one of the signals it listens to fires. The step looks again
/// once the event loop has the hand, so it never sees a change halfway through its emitter;
/// several signals before that make one look.
class LiveWake : public QObject {
    Q_OBJECT
public:
    LiveWake();
    ~LiveWake() override;

    template <typename Sender, typename Signal>
    void listen(Sender* sender, Signal signal) {
        connect(sender, signal, this, [this] { poke(); });
    }
    /// Waits until `settled()` holds or the deadline has passed; whether it holds. `look` runs
    /// at each look, before `settled()`.
    QCoro::Task<bool> until(std::function<bool()> settled, QDeadlineTimer deadline,
                            std::function<void()> look = {});

private:
    struct Pause;
    void poke();
    void resume();

    QTimer* m_deadline;
    std::coroutine_handle<> m_waiting;
    bool m_posted = false;
};

/// How an agent turn stood when its wait ended.
struct TurnWait {
    bool started = false;
    /// Whether the engine was still streaming when the wait ended (at the deadline).
    bool streaming = false;
};

/// Sends `text` to `engine` in agent mode, in the conversation `conversationId` of `project`,
/// and waits until the turn has started and stopped streaming, or `limit` after the sending.
/// A turn still running at the deadline is stopped and its closing step awaited, so that it
/// never outlives its project; otherwise the closing step (restore point, save) is awaited too.
QCoro::Task<TurnWait> sendAndWait(std::shared_ptr<ChatViewModel> engine, QString text,
                                  Project project, QString conversationId,
                                  std::chrono::seconds limit);

} // namespace SelfTest
