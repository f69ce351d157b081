#include "app/window/WindowGraphics.h"

#include "backends/web/WebEngineTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The context the window draws with, once it has drawn; none when it never did.
QOpenGLContext* drawingContext(QQuickWindow& window) {
    // Swaps come from the render thread and may still be on their way once this returns: the
    // flag outlives this frame.
    const auto swapped = std::make_shared<std::atomic_bool>(false);
    const QMetaObject::Connection connection = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [swapped] { *swapped = true; },
        Qt::DirectConnection);
    window.show();
    const bool drew = QTest::qWaitFor([&] { return swapped->load(); }, 30000);
    QObject::disconnect(connection);
    if (!drew) return nullptr;
    return static_cast<QOpenGLContext*>(window.rendererInterface()->getResource(
        &window, QSGRendererInterface::OpenGLContextResource));
}

// The window's types load while the graphics driver does, and the library loader opens one
// library at a time: every plugin the views' controls open as the window is made, their
// implementation modules' too, is open once the modules are, before the driver's load starts.
TEST(WindowGraphicsTest, TheControlsPluginsAreOpenOnceTheQuickModulesAre) {
    const QString imports = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
    const char* plugins[] = {
        "QtQuick/Layouts/libqquicklayoutsplugin.so",
        "QtQuick/Templates/libqtquicktemplates2plugin.so",
        "QtQuick/Controls/Basic/libqtquickcontrols2basicstyleplugin.so",
        "QtQuick/Controls/impl/libqtquickcontrols2implplugin.so",
        "QtQuick/Controls/Basic/impl/libqtquickcontrols2basicstyleimplplugin.so",
    };
    const auto path = [&](const char* plugin) {
        return QFile::encodeName(imports + u'/' + QLatin1String(plugin));
    };
    for (const char* plugin : plugins) {
        if (!QFile::exists(QFile::decodeName(path(plugin))))
            GTEST_SKIP() << plugin << " is not where this Qt puts its plugins";
        void* handle = dlopen(path(plugin).constData(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_FALSE(handle) << plugin << " was open before the test";
    }
    QQmlEngine engine;
    WindowGraphics::openQuickModules(engine);
    for (const char* plugin : plugins) {
        void* handle = dlopen(path(plugin).constData(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_TRUE(handle) << plugin;
        if (handle) dlclose(handle);
    }
}

// The threading probe is skipped unless a device runs nouveau, which it turns away. The folder
// is laid out as the kernel's: each device's "device/driver" links to its driver's folder.
TEST(WindowGraphicsTest, TheThreadingProbeStaysWhereNouveauDrivesADevice) {
    struct Case {
        const char* name;
        QList<std::pair<QString, QString>> devices; // device, driver ("" for none)
        bool nouveau;
    };
    const QList<Case> cases{
        {"no device", {}, false},
        {"an Intel card", {{"card0", "i915"}}, false},
        {"a card and its connector", {{"card0", "amdgpu"}, {"card0-HDMI-A-1", ""}}, false},
        {"a second card on nouveau", {{"card0", "i915"}, {"card1", "nouveau"}}, true},
        {"a render node on nouveau", {{"renderD128", "nouveau"}}, true},
        {"a driver named like it", {{"card0", "nouveau-like"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QDir sys(root.path());
        for (const auto& [device, driver] : c.devices) {
            ASSERT_TRUE(sys.mkpath("class/drm/" + device + "/device"));
            if (driver.isEmpty()) continue;
            ASSERT_TRUE(sys.mkpath("bus/pci/drivers/" + driver));
            ASSERT_TRUE(QFile::link("../../../../bus/pci/drivers/" + driver,
                                    sys.filePath("class/drm/" + device + "/device/driver")));
        }
        EXPECT_EQ(WindowGraphics::nouveauDrivesADevice(sys.filePath("class/drm")), c.nouveau);
    }
    EXPECT_FALSE(WindowGraphics::nouveauDrivesADevice(QStringLiteral("/nonexistent/drm")));
}

// Web views hand their pages to the window as textures of contexts made later than the
// window's: the context they all share is made with the first page, from the window's own.
TEST(WindowGraphicsTest, TheFirstPageSharesTheWindowsContext) {
    if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
    WindowGraphics::prepare();
    WindowGraphics::startDriverLoad();
    // A second start, as a second window would ask, changes nothing.
    WindowGraphics::startDriverLoad();
    WindowGraphics::awaitDriverLoad();
    WindowGraphics::awaitDriverLoad();
    // Nothing is held for pages until one shows.
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);

    // Offscreen, Qt Quick draws in software: the window's own context is there only on a
    // display (QT_QPA_PLATFORM=xcb under xvfb-run).
    QQuickWindow window;
    window.resize(200, 100);
    WindowGraphics::followWindow(window);
    QOpenGLContext* drawing = drawingContext(window);
    if (window.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) return;
    ASSERT_TRUE(drawing) << "the window never drew";

    WindowGraphics::shareWithWindows();
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->isValid());
    EXPECT_TRUE(QOpenGLContext::areSharing(drawing, shared));
    WindowGraphics::shareWithWindows();
    EXPECT_EQ(QOpenGLContext::globalShareContext(), shared);

    // What the web engine makes for its first page shares with both.
    QOpenGLContext later;
    later.setShareContext(QOpenGLContext::globalShareContext());
    ASSERT_TRUE(later.create());
    EXPECT_TRUE(QOpenGLContext::areSharing(&later, drawing));
}

// The window's first page, set up in the program's order (the driver loaded before the window
// draws, the web engine and the context it shares on the first web view, later), shows the
// page's own colour.
TEST(WindowGraphicsTest, APageShowsInTheWindow) {
    if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
    WindowGraphics::prepare();
    WindowGraphics::startDriverLoad();
    WindowGraphics::awaitDriverLoad();

    QQuickWindow window;
    window.resize(400, 300);
    window.setColor(QColor(0x20, 0x20, 0x20));
    WindowGraphics::followWindow(window);
    ASSERT_TRUE(drawingContext(window) ||
                window.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL);

    // As the window's first web view opens the engine.
    QString error;
    ASSERT_TRUE(WebEngineTools::shared(&error)) << error.toStdString();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtWebEngine\n"
                      "WebEngineView { width: 400; height: 300; url: \"data:text/html,"
                      "<body style='margin:0;background:%23c00000'>\" }\n",
                      QUrl(QStringLiteral("qrc:/tests/Page.qml")));
    std::unique_ptr<QObject> page(component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue(window.contentItem())}}));
    ASSERT_TRUE(page) << component.errorString().toStdString();
    // The page is drawn some frames after it has loaded: wait for its colour, as a person would.
    const QColor red(0xc0, 0, 0);
    QColor seen;
    const bool shown = QTest::qWaitFor(
        [&] { return (seen = window.grabWindow().pixelColor(200, 150)) == red; }, 30000);
    EXPECT_TRUE(shown) << "the window shows " << seen.name().toStdString();
}

// The renderers' names as the drivers give them.
TEST(WindowGraphicsTest, RenderersThatDrawOnTheProcessorAreKnownByName) {
    struct Case {
        const char* renderer;
        bool processor;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa X11 swrast", true},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"SVGA3D; build: RELEASE;  LLVM;", false},
        {"virgl (Intel(R) UHD Graphics 630)", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowGraphics::drawsOnTheProcessor(QString::fromLatin1(c.renderer)), c.processor)
            << c.renderer;
}

// Set up in the program's order, the window draws with the renderer KORVU_EXPECTED_RENDERER
// names ("software" or "opengl"), and a web page shows in it. Run under Xvfb, where OpenGL is
// Mesa's software one: Qt Quick's software renderer is chosen, unless the environment names a
// backend (each in a process of its own: the choice holds for the process).
TEST(WindowGraphicsTest, TheRendererIsChosenBeforeTheWindowAndAPageShowsInIt) {
    const QString expected = qEnvironmentVariable("KORVU_EXPECTED_RENDERER");
    if (expected.isEmpty()) GTEST_SKIP() << "runs with the renderer it expects named";
    if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
    WindowGraphics::prepare();
    WindowGraphics::startDriverLoad();
    WindowGraphics::chooseRenderer();

    QQuickWindow window;
    window.resize(400, 300);
    window.setColor(QColor(0x20, 0x20, 0x20));
    WindowGraphics::followWindow(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.rendererInterface()->graphicsApi(), expected == "software"
                                                             ? QSGRendererInterface::Software
                                                             : QSGRendererInterface::OpenGL);

    QString error;
    ASSERT_TRUE(WebEngineTools::shared(&error)) << error.toStdString();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtWebEngine\n"
                      "WebEngineView { width: 400; height: 300; url: \"data:text/html,"
                      "<body style='margin:0;background:%23c00000'>\" }\n",
                      QUrl(QStringLiteral("qrc:/tests/Page.qml")));
    std::unique_ptr<QObject> page(component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue(window.contentItem())}}));
    ASSERT_TRUE(page) << component.errorString().toStdString();
    const QColor red(0xc0, 0, 0);
    QColor seen;
    const bool shown = QTest::qWaitFor(
        [&] { return (seen = window.grabWindow().pixelColor(200, 150)) == red; }, 30000);
    EXPECT_TRUE(shown) << "the window shows " << seen.name().toStdString();
}

} // namespace
