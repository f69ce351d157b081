#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <vector>

/// A point where coroutines wait until something happens (`reveiller()`), or until their
/// time limit passes. Resumption always goes through the event loop, never from inside the
/// signal that woke them, and is dropped when the Reveil is gone; several wake-ups before
/// the waiters run count once. (QCoro's signal awaiter, queued, resumes a finished waiter
/// when a signal fires twice.)
class Reveil : public QObject {
public:
    explicit Reveil(QObject* parent = nullptr);

    struct Attente {
        Reveil* reveil;
        std::chrono::milliseconds delai;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> attente);
        /// False when the time limit passed first.
        bool await_resume() const noexcept { return !reveil->m_ecoule; }
    };

    /// Waits for the next `reveiller()`; a negative limit waits without one. One waiter at a
    /// time may have a limit.
    Attente attendre(std::chrono::milliseconds delai = std::chrono::milliseconds(-1)) {
        return {this, delai};
    }
    void reveiller() { reprendre(false); }

private:
    void reprendre(bool ecoule);

    std::vector<std::coroutine_handle<>> m_attentes;
    QTimer m_minuterie;
    bool m_ecoule = false;
};
