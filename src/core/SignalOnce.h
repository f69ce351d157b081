#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

class CancellationToken;

/// Waits until a signal fires once: `co_await SignalOnce(sender, &Sender::signal)`.
///
/// The waiting coroutine is resumed exactly once, through the event loop (never from inside
/// the emitter), whatever the number of emissions before it runs, and only while the wait
/// exists: the resume is posted to an object the wait owns, so a wait that has ended (or
/// whose coroutine frame is gone) takes its pending resume along. The sender's destruction,
/// the time limit and the cancellation end the wait too. (QCoro's signal wait posts one
/// resume per emission and resumes a freed frame when the signal fires twice before its
/// first resume ran.)
///
/// When the owner (the object whose code runs after the wait) is destroyed first, the
/// coroutine is never resumed, as with a wait whose context is gone: what follows the wait
/// would run on a freed object. That holds too when the owner goes between the wait's
/// construction and its `co_await` (the action started in between destroyed it).
///
/// The wait listens from its construction on: it can be armed before the action that emits
/// (a load started right after), and an emission in between is not missed. One wait is
/// awaited once.
class SignalOnce {
public:
    enum class End {
        fired,
        timedOut,
        cancelled,
        /// A sender was destroyed before any of the signals fired.
        senderGone,
    };

    struct Options {
        /// Negative: no limit.
        std::chrono::milliseconds limit{-1};
        /// Ends the wait with `cancelled`; an already cancelled token ends it at once.
        CancellationToken* token = nullptr;
        /// The object whose code runs after the wait (`this` for a member coroutine):
        /// once it is destroyed the coroutine is not resumed, also when a signal fired before
        /// and the resume had not run yet. When the owner is also a sender, its destruction
        /// is the owner's, not `senderGone`.
        QObject* owner = nullptr;
    };

    template <typename Sender, typename Signal>
    SignalOnce(Sender* sender, Signal signal, Options options = {})
        : m_waker(std::make_unique<Waker>()) {
        m_waker->arm(options);
        orOn(sender, signal);
    }
    SignalOnce(SignalOnce&&) noexcept = default;
    SignalOnce& operator=(SignalOnce&&) noexcept = default;
    ~SignalOnce();

    /// Also ends the wait when `signal` of `sender` fires first.
    template <typename Sender, typename Signal>
    SignalOnce& orOn(Sender* sender, Signal signal) & {
        Waker* waker = m_waker.get();
        if (!sender) {
            waker->finish(End::senderGone);
            return *this;
        }
        waker->listen(
            QObject::connect(sender, signal, waker, [waker] { waker->finish(End::fired); }));
        if (static_cast<QObject*>(sender) == waker->owner())
            waker->listen(QObject::connect(sender, &QObject::destroyed, waker,
                                           [waker] { waker->abandon(); }));
        else
            waker->listen(QObject::connect(sender, &QObject::destroyed, waker,
                                           [waker] { waker->finish(End::senderGone); }));
        return *this;
    }
    template <typename Sender, typename Signal>
    SignalOnce orOn(Sender* sender, Signal signal) && {
        orOn(sender, signal);
        return std::move(*this);
    }

    struct Awaiter;
    /// A wait that ends before it is awaited does not suspend.
    Awaiter operator co_await() const& noexcept;

private:
    // Receives the emissions and the one posted resume; destroyed with the wait, it drops
    // both.
    class Waker : public QObject {
    public:
        void arm(const Options& options);
        void listen(QMetaObject::Connection connection);
        void finish(End end);
        /// The owner is gone: the coroutine is never resumed.
        void abandon();
        [[nodiscard]] QObject* owner() const { return m_owner; }
        /// The owner was given and is gone: nothing may resume the coroutine.
        [[nodiscard]] bool abandoned() const { return m_owned && !m_owner; }
        void suspend(std::coroutine_handle<> waiting);
        [[nodiscard]] const std::optional<End>& end() const { return m_end; }

    private:
        void post();

        std::vector<QMetaObject::Connection> m_connections;
        QTimer m_limit;
        std::optional<End> m_end;
        std::coroutine_handle<> m_waiting;
        bool m_owned = false;
        QPointer<QObject> m_owner;
    };

    std::unique_ptr<Waker> m_waker;
};

// Refers to the wait, which outlives its awaiting (the whole `co_await` expression, or the
// named wait).
struct SignalOnce::Awaiter {
    Waker* waker;
    // An abandoned wait has ended too, but goes on to suspend for good.
    [[nodiscard]] bool await_ready() const noexcept {
        return waker->end().has_value() && !waker->abandoned();
    }
    void await_suspend(std::coroutine_handle<> waiting) const noexcept { waker->suspend(waiting); }
    [[nodiscard]] End await_resume() const noexcept { return *waker->end(); }
};

inline SignalOnce::Awaiter SignalOnce::operator co_await() const& noexcept {
    return {m_waker.get()};
}
