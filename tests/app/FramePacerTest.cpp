#include "app/window/FramePacer.h"

#include "app/window/WindowGraphics.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Frames presented one after another: the time each one's swap returned, and how long the
// pacer then holds the render thread.
TEST(FramePacerTest, HoldsOnlyFramesThatComeFasterThanTheDisplay) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds interval;
        std::chrono::nanoseconds frameTime; // from the end of one wait to the next swap's end
        std::chrono::nanoseconds wait;      // of every frame after the first
    };
    const Case cases[] = {
        {"presenting waits for a 60 Hz display", 16'666'666ns, 16'666'666ns, 0ns},
        {"presenting waits for a 144 Hz display", 6'944'444ns, 6'944'444ns, 0ns},
        {"a display that misses a refresh", 16'666'666ns, 33'333'333ns, 0ns},
        {"no wait for the display, 4 ms frames", 16'666'666ns, 4ms, 12'666'666ns},
        {"no wait for the display, instant frames", 16'666'666ns, 0ns, 16'666'666ns},
        {"just over half a refresh", 16'666'666ns, 8'400'000ns, 0ns},
        {"just under half a refresh", 16'666'666ns, 8'300'000ns, 8'366'666ns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacer pacer(c.interval);
        std::chrono::nanoseconds now = 1s;
        EXPECT_EQ(pacer.presented(now), 0ns) << "the first frame";
        for (int frame = 0; frame < 5; ++frame) {
            now += c.frameTime;
            const std::chrono::nanoseconds wait = pacer.presented(now);
            EXPECT_EQ(wait, c.wait) << "frame " << frame;
            now += wait;
        }
    }
}

// A frame after a quiet time is never held, and a change of screen changes the pace at once.
TEST(FramePacerTest, FollowsTheScreensRate) {
    FramePacer pacer(FramePacer::intervalOf(60.0));
    EXPECT_EQ(pacer.presented(1s), 0ns);
    EXPECT_EQ(pacer.presented(3s), 0ns) << "an update after two quiet seconds";
    EXPECT_EQ(pacer.presented(3s + 2ms), 16'666'666ns - 2ms);
    pacer.setInterval(FramePacer::intervalOf(144.0));
    const std::chrono::nanoseconds next = 3s + 16'666'666ns + 6'944'444ns;
    EXPECT_EQ(pacer.presented(next), 0ns) << "a 144 Hz display's frames are not held";

    const struct {
        double rate;
        std::chrono::nanoseconds interval;
    } rates[] = {{60.0, 16'666'666ns}, {0.0, 16'666'666ns}, {-1.0, 16'666'666ns},
                 {144.0, 6'944'444ns}, {1e9, 2'000'000ns},  {5.0, 41'666'666ns}};
    for (const auto& r : rates)
        EXPECT_EQ(FramePacer::intervalOf(r.rate), r.interval) << r.rate << " Hz";
}

// On a display whose presenting does not wait for it (Xvfb and Mesa's software GL, run as
// FramePacerOnADisplay), a window with a running animator, which the render thread drives as it
// does a spinner, draws about one frame a refresh instead of as many as the processors allow.
TEST(FramePacerTest, AnAnimatedWindowDrawsOneFrameARefresh) {
    if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
    WindowGraphics::prepare();
    WindowGraphics::skipThreadingProbe();

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "Window { width: 200; height: 200; visible: true\n"
                      "  Rectangle { width: 50; height: 50; color: 'teal'\n"
                      "    RotationAnimator on rotation { from: 0; to: 360; duration: 1000;"
                      " loops: Animation.Infinite } } }\n",
                      QUrl(QStringLiteral("qrc:/tests/Spinner.qml")));
    std::unique_ptr<QObject> created(component.create());
    auto* window = qobject_cast<QQuickWindow*>(created.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    FramePacer::attach(*window);

    // Times of the frames after the first few, which start the scene graph.
    std::mutex lock;
    std::vector<qint64> swaps;
    bool onGuiThread = false;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const std::scoped_lock guard(lock);
            onGuiThread = QThread::currentThread() == window->thread();
            swaps.push_back(clock.nsecsElapsed());
        },
        Qt::DirectConnection);
    constexpr size_t frames = 45;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::scoped_lock guard(lock);
            return swaps.size() >= frames;
        },
        60000));
    window->hide();
    if (onGuiThread) GTEST_SKIP() << "this display draws on the GUI thread, which is never held";

    // Each frame comes at least half a refresh after the one before: the mean of the last 40 is a
    // lower bound that load cannot break (a loaded machine only draws slower).
    const std::scoped_lock guard(lock);
    const qint64 span = swaps[frames - 1] - swaps[frames - 41];
    const qint64 half = FramePacer::intervalOf(window->screen()->refreshRate()).count() / 2;
    EXPECT_GE(span / 40, half) << "40 frames in " << span / 1000000 << " ms";
}

} // namespace
