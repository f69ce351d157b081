#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class QQuickWindow;

/// Holds a window's frames to about one a display refresh where presenting a frame does not
/// wait for the display (software GL on X11, a virtual X server): there an animation that the
/// render thread runs, a spinner such as the one of a starting model server, drew as fast as the
/// processors allowed, several cores for as long as it ran. Where presenting waits for the
/// display, frames come a refresh apart and none is held.
///
/// presented() runs on the render thread, setInterval() on the GUI thread.
class FramePacer {
public:
    explicit FramePacer(std::chrono::nanoseconds interval);

    /// A frame was presented at `now` (on a steady clock): how long to wait before the next may
    /// start. A frame that comes less than half an interval after the previous one waits for
    /// the rest of the interval.
    std::chrono::nanoseconds presented(std::chrono::nanoseconds now);
    /// The display's refresh interval, which changes with the screen.
    void setInterval(std::chrono::nanoseconds interval);

    /// The refresh interval of a display of `rate` Hz (60 Hz when the screen does not say).
    [[nodiscard]] static std::chrono::nanoseconds intervalOf(double rate);
    /// Paces `window`'s frames, for the window's life, when its render loop has a thread of its
    /// own: the GUI thread is never held.
    static void attach(QQuickWindow& window);

private:
    std::atomic<std::int64_t> m_intervalNs;
    std::chrono::nanoseconds m_last{-1};
};
