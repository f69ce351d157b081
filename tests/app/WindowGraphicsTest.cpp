#include "app/window/WindowGraphics.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The context the window draws with, once it has drawn; none when it never did.
QOpenGLContext* drawingContext(QQuickWindow& window) {
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
    window.show();
    if (!QTest::qWaitFor([&] { return swapped; }, 30000)) return nullptr;
    return static_cast<QOpenGLContext*>(window.rendererInterface()->getResource(
        &window, QSGRendererInterface::OpenGLContextResource));
}

// Web views hand their pages to the window as textures of a context made later than the
// window's: only a context shared from the start lets the window draw them.
TEST(WindowGraphicsTest, TheSharedContextIsMadeBeforeTheWindowDraws) {
    if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
    WindowGraphics::prepare();
    WindowGraphics::startSharedContext();
    // A second start, as a second window would ask, changes nothing.
    WindowGraphics::startSharedContext();
    WindowGraphics::useSharedContext();
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->isValid());
    // Made on a thread of its own, it now belongs to the application's.
    EXPECT_EQ(shared->thread(), QCoreApplication::instance()->thread());
    WindowGraphics::useSharedContext();
    EXPECT_EQ(QOpenGLContext::globalShareContext(), shared);

    // Offscreen, Qt Quick draws in software: the window's own context is there only on a
    // display (QT_QPA_PLATFORM=xcb under xvfb-run).
    QQuickWindow window;
    window.resize(200, 100);
    QOpenGLContext* drawing = drawingContext(window);
    if (window.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) return;
    ASSERT_TRUE(drawing) << "the window never drew";
    EXPECT_TRUE(QOpenGLContext::areSharing(drawing, shared));

    // What the web engine makes for its first page shares with both.
    QOpenGLContext later;
    later.setShareContext(QOpenGLContext::globalShareContext());
    ASSERT_TRUE(later.create());
    EXPECT_TRUE(QOpenGLContext::areSharing(&later, drawing));
}

} // namespace
