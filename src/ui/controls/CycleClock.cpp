/*
 * Turns the time since the start into a position in the cycle, recomputed at each timer step and
 * announced only when it changes.
 */
#include "ui/controls/CycleClock.h"

#include <algorithm>

CycleClock::CycleClock(QObject* parent)
    : QObject(parent) {
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &CycleClock::step);
}

void CycleClock::setRunning(bool running) {
    if (m_running == running) return;
    m_running = running;
    if (running) {
        m_since.start();
        m_timer.start();
    } else {
        m_timer.stop();
    }
    // Comes after m_running is set, so handlers of progressChanged already read the new state.
    setProgress(0);
    emit runningChanged();
}

void CycleClock::setDuration(int duration) {
    // At least 1, because step() divides by it.
    duration = std::max(duration, 1);
    if (m_duration == duration) return;
    m_duration = duration;
    emit durationChanged();
}

void CycleClock::setInterval(int interval) {
    interval = std::max(interval, 1);
    if (m_timer.interval() == interval) return;
    m_timer.setInterval(interval);
    emit intervalChanged();
}

void CycleClock::step() {
    // With a duration of 1000, 2250 ms after the start gives 250 / 1000 = 0.25.
    setProgress(qreal(m_since.elapsed() % m_duration) / m_duration);
}

void CycleClock::setProgress(qreal progress) {
    if (m_progress == progress) return;
    m_progress = progress;
    emit progressChanged();
}
