#include "app/window/WindowGraphics.h"

#include "backends/web/WebEngineTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>
#include <atomic>
#include <malloc.h>
#include <memory>
#include <thread>

// Qt's own hooks for the context every other one shares, as the web engine itself uses them.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace WindowGraphics {

namespace {

// Joined on destruction too, should the window never come to draw.
std::jthread loader;
bool started = false;
// The followed window's context, set and cleared on its render thread.
std::atomic<QOpenGLContext*> windowContext = nullptr;
QOpenGLContext* made = nullptr;

void deleteSharedContext() {
    if (qt_gl_global_share_context() == made) qt_gl_set_global_share_context(nullptr);
    delete made;
    made = nullptr;
}

} // namespace

void prepare() {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

void skipThreadingProbe() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    if (qEnvironmentVariableIsSet("QT_OPENGL_NO_SANITY_CHECK")) return;
    if (nouveauDrivesADevice(QStringLiteral("/sys/class/drm"))) return;
    // Read by Qt at its first probe, which comes with the first window.
    qputenv("QT_OPENGL_NO_SANITY_CHECK", "1");
}

bool nouveauDrivesADevice(const QString& drmFolder) {
    const QDir folder(drmFolder);
    for (const QString& device : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QFileInfo driver(folder.filePath(device + QStringLiteral("/device/driver")));
        if (driver.isSymLink() && QFileInfo(driver.symLinkTarget()).fileName() == "nouveau")
            return true;
    }
    return false;
}

void openQuickModules(QQmlEngine& engine) {
    QQmlComponent imports(&engine);
    // The controls' implementation modules are imported by the controls' own files, which load
    // only as the window is made: named here, their libraries open before the driver's too.
    imports.setData("import QtQuick\nimport QtQuick.Window\nimport QtQuick.Layouts\n"
                    "import QtQuick.Templates\nimport QtQuick.Controls.Basic\n"
                    "import QtQuick.Controls.impl\nimport QtQuick.Controls.Basic.impl\n"
                    "QtObject {}\n",
                    QUrl(QStringLiteral("qrc:/Korvu/App/Imports.qml")));
}

void startDriverLoad() {
    if (started) return;
    started = true;
    loader = std::jthread([] {
        // The driver stays loaded for the window's context; this one's state goes at once.
        {
            QOpenGLContext context;
            context.setFormat(QSurfaceFormat::defaultFormat());
            context.create();
        }
        // That state, megabytes, was on this thread's own heap, which keeps what is freed.
        malloc_trim(0);
    });
}

void awaitDriverLoad() {
    if (loader.joinable()) loader.join();
}

bool drawsOnTheProcessor(const QString& renderer) {
    static const QRegularExpression software(
        QStringLiteral("\\b(llvmpipe|softpipe|swrast|software rasterizer)\\b|"
                       "microsoft basic render driver"),
        QRegularExpression::CaseInsensitiveOption);
    return software.match(renderer).hasMatch();
}

void chooseRenderer() {
    awaitDriverLoad();
    for (const char* chosen : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"}) {
        if (!qEnvironmentVariableIsEmpty(chosen)) return;
    }
    QString renderer;
    {
        // The driver is loaded: this costs a context, a few milliseconds.
        QOffscreenSurface surface;
        surface.setFormat(QSurfaceFormat::defaultFormat());
        surface.create();
        QOpenGLContext context;
        context.setFormat(QSurfaceFormat::defaultFormat());
        if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return;
        renderer = QString::fromLatin1(
            reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
        context.doneCurrent();
    }
    if (drawsOnTheProcessor(renderer)) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void followWindow(QQuickWindow& window) {
    // This window's own context, for its end to clear only its own.
    auto drawing = std::make_shared<std::atomic<QOpenGLContext*>>(nullptr);
    QObject::connect(
        &window, &QQuickWindow::sceneGraphInitialized, &window,
        [&window, drawing] {
            QSGRendererInterface* renderer = window.rendererInterface();
            if (renderer->graphicsApi() != QSGRendererInterface::OpenGL) return;
            auto* context = static_cast<QOpenGLContext*>(
                renderer->getResource(&window, QSGRendererInterface::OpenGLContextResource));
            *drawing = context;
            windowContext = context;
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::sceneGraphInvalidated, &window,
        [drawing] {
            if (QOpenGLContext* context = drawing->exchange(nullptr))
                windowContext.compare_exchange_strong(context, nullptr);
        },
        Qt::DirectConnection);
    WebEngineTools::setBeforeOpening(&shareWithWindows);
}

void shareWithWindows() {
    if (qt_gl_global_share_context()) return;
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Made while the window may be drawing with its own: making a context that shares with
    // another never needs that one current.
    context->setShareContext(windowContext.load());
    if (!context->create()) {
        delete context;
        return;
    }
    made = context;
    qt_gl_set_global_share_context(made);
    // Deleted with the application object, after the web engine's own end (added later, run
    // earlier) and before the platform it was made on.
    qAddPostRoutine(deleteSharedContext);
}

} // namespace WindowGraphics
