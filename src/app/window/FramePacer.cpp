/*
 * Spaces out frames by sleeping on the render thread: attach() connects a pacer to the window's
 * signals, presented() computes the wait, and the screen's rate sets the interval. The interval is
 * atomic as two threads use it; the time of the last frame is touched by presented() alone.
 */
#include "app/window/FramePacer.h"

#include <QQuickWindow>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

FramePacer::FramePacer(std::chrono::nanoseconds interval)
    : m_intervalNs(interval.count()) {}

std::chrono::nanoseconds FramePacer::presented(std::chrono::nanoseconds now) {
    const std::chrono::nanoseconds interval(m_intervalNs.load(std::memory_order_relaxed));
    const std::chrono::nanoseconds since = now - m_last;
    // At a 16 ms interval, a frame 3 ms after the last waits 13 ms; one 8 ms or more after is not
    // held. The -1 start value lets the first frame through.
    if (m_last >= 0ns && since >= 0ns && since < interval / 2) {
        const std::chrono::nanoseconds wait = interval - since;
        // Stored as the end of the wait, so the next gap is measured from there.
        m_last = now + wait;
        return wait;
    }
    m_last = now;
    return 0ns;
}

void FramePacer::setInterval(std::chrono::nanoseconds interval) {
    m_intervalNs.store(interval.count(), std::memory_order_relaxed);
}

std::chrono::nanoseconds FramePacer::intervalOf(double rate) {
    // Some virtual screens say 0 Hz, or an absurd rate.
    const double hertz = rate >= 1.0 ? std::clamp(rate, 24.0, 500.0) : 60.0;
    // 0 Hz counts as 60, so 16666666 ns; 1000 Hz is cut to 500, so 2 ms.
    return std::chrono::nanoseconds(std::int64_t(1e9 / hertz));
}

void FramePacer::attach(QQuickWindow& window) {
    auto pacer = std::make_shared<FramePacer>(intervalOf(0.0));
    // The interval follows the window's screen, and that screen's rate.
    auto rateWatch = std::make_shared<QMetaObject::Connection>();
    const auto follow = [pacer, rateWatch, &window](QScreen* screen) {
        pacer->setInterval(intervalOf(screen ? screen->refreshRate() : 0.0));
        // Otherwise a rate change on the screen just left would still set the interval.
        QObject::disconnect(*rateWatch);
        if (screen)
            *rateWatch =
                QObject::connect(screen, &QScreen::refreshRateChanged, &window,
                                 [pacer](qreal rate) { pacer->setInterval(intervalOf(rate)); });
    };
    follow(window.screen());
    QObject::connect(&window, &QWindow::screenChanged, &window, follow);
    // Connected directly, so that the sleep falls on the thread that emits the signal; a queued
    // call would run on the GUI thread and hold nothing.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [pacer, gui = window.thread()] {
            // The basic render loop draws on the GUI thread, which is never held.
            if (QThread::currentThread() == gui) return;
            const std::chrono::nanoseconds wait =
                pacer->presented(std::chrono::steady_clock::now().time_since_epoch());
            if (wait > 0ns) std::this_thread::sleep_for(wait);
        },
        Qt::DirectConnection);
}
