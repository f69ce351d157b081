#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

/// A repeating tick: the root view's periodic work runs on one. The application uses the
/// event loop's timer; tests drive their own clock.
class TickSource {
public:
    virtual ~TickSource() = default;
    // Replaces any running tick.
    virtual void start(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
};

/// The tick of the main thread's event loop.
class TimerTickSource : public TickSource {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override;
    void stop() override;
    [[nodiscard]] bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    QMetaObject::Connection m_connection;
};
