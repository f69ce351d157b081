/*
 * Runs a callback on a repeating QTimer, dropping the earlier connection on each restart so
 * callbacks never pile up.
 */
#include "ui/main/TickSource.h"

void TimerTickSource::start(std::chrono::milliseconds interval, std::function<void()> tick) {
    stop();
    m_connection = QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
    m_timer.start(interval);
}

void TimerTickSource::stop() {
    m_timer.stop();
    QObject::disconnect(m_connection);
}
