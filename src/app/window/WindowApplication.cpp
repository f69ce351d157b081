#include "app/window/WindowApplication.h"

#include "app/DisplayCheck.h"
#include "app/Main.h"
#include "app/window/AppDelegate.h"
#include "app/window/FramePacer.h"
#include "app/window/ViewPlugins.h"
#include "app/window/WindowGraphics.h"
#include "app/window/WindowPlacement.h"
#include "app/window/WindowServices.h"
#include "backends/mcp/MCPRegistry.h"
#include "core/AppPaths.h"
#include "core/ThreadOwners.h"
#include "platform/SingleWindow.h"
#include "platform/TerminationSignals.h"
#include "platform/WaylandInput.h"
#include "store/ProjectManager.h"
#include "ui/main/AppView.h"
#include "ui/main/ViewModelChatEngine.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <malloc.h>
#include <optional>

int WindowApplication::run(int& argc, char** argv) {
    if (!DisplayCheck::displayAvailable()) return 1;
    WindowGraphics::prepare();
    // The window's small images (the icons) share one texture atlas, which Qt sizes after the
    // window (2048 x 1024 px for a 1280 x 728 one): megabytes more at start under a software
    // GL. Icons fill a small part of 256 px; what does not fit gets a texture of its own.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") &&
        !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "256");
        qputenv("QSG_ATLAS_HEIGHT", "256");
    }
    // A Wayland compositor without a seat or a text-input manager: the keys go through Qt's
    // compose input method, Qt's own text input would end the program at the first field.
    WaylandInput::chooseBeforeStart();
    std::optional<DisplayCheck::PlatformStartGuard> platformGuard(std::in_place);
    QGuiApplication app(argc, argv);
    platformGuard.reset();
    WindowGraphics::skipThreadingProbe();
    Main::setApplicationIdentity();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // One window per data folder: a second start brings the first forward and ends.
    SingleWindow single(AppPaths::dataDir());
    switch (single.start()) {
    case SingleWindow::Start::first:
        break;
    case SingleWindow::Start::forwarded:
        return 0;
    case SingleWindow::Start::failed:
        std::fprintf(stderr, "korvu: Korvu est deja ouvert sur ce dossier de donnees, mais sa "
                             "fenetre ne repond pas.\n");
        return 1;
    case SingleWindow::Start::unavailable:
        std::fprintf(stderr, "korvu: Korvu ne peut pas ecrire dans son dossier de donnees : %s.\n",
                     qUtf8Printable(single.unavailableCause()));
        return 1;
    }
    TerminationSignals::quitOnTermination();
    AppDelegate* delegate = new AppDelegate(app);

    int code = 0;
    {
        // The window's state, made before the window that shows it and gone after it.
        std::optional<AppView> root;
        QQmlApplicationEngine engine;
        // The program's QML modules are compiled in, under qrc:/<uri as a path>.
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The graphics driver loads on a thread of its own while the projects are read; the Qt
        // Quick modules' libraries are opened first, as two loads at once wait for each other.
        WindowGraphics::openQuickModules(engine);
        WindowGraphics::startDriverLoad();
        root.emplace(ProjectManager::shared(), std::make_unique<ViewModelChatEngine>(),
                     WindowServices::services());

        // The window's default size, cut to the screen it opens on. Qt on Wayland gives the
        // whole output as its free area.
        const bool freeAreaKnown =
            !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
        const WindowPlacement::Placement placement = WindowPlacement::initialPlacement(
            QGuiApplication::primaryScreen()->availableGeometry(), QSize(1280, 840), freeAreaKnown);
        const QRect frame = placement.geometry;
        QVariantMap initial{{QStringLiteral("root"), QVariant::fromValue(&*root)},
                            {QStringLiteral("x"), frame.x()},
                            {QStringLiteral("y"), frame.y()},
                            {QStringLiteral("width"), frame.width()},
                            {QStringLiteral("height"), frame.height()}};
        if (placement.maximised)
            initial.insert(QStringLiteral("visibility"), int(QWindow::Maximized));
        engine.setInitialProperties(initial);
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
            [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreated, delegate,
            [delegate, &single](QObject* object) {
                delegate->applicationDidFinishLaunching(qobject_cast<QWindow*>(object));
                QObject::connect(&single, &SingleWindow::raiseRequested, delegate,
                                 [delegate, window = QPointer(qobject_cast<QWindow*>(object))] {
                                     delegate->applicationShouldHandleReopen(window);
                                 });
                auto* window = qobject_cast<QQuickWindow*>(object);
                if (!window) return;
                FramePacer::attach(*window);
                WindowGraphics::followWindow(*window);
                // Start lists the conversations' headers; their messages are read once the
                // first frame is on screen, off this thread.
                QObject::connect(
                    window, &QQuickWindow::frameSwapped, &ProjectManager::shared(),
                    [] { ProjectManager::shared().loadMessagesInBackground(); },
                    static_cast<Qt::ConnectionType>(Qt::QueuedConnection |
                                                    Qt::SingleShotConnection));
                // Once they are in, the start's own work is over: what it freed (the views'
                // compilation, the reading) goes back, rather than staying with the threads'
                // heaps.
                QObject::connect(
                    &ProjectManager::shared(), &ProjectManager::messagesLoaded, window,
                    [] { malloc_trim(0); }, Qt::SingleShotConnection);
            });
        // The renderer is chosen before the window is made, which fixes it.
        WindowGraphics::chooseRenderer();
        engine.load(QUrl(QStringLiteral("qrc:/Korvu/App/Main.qml")));
        code = QGuiApplication::exec();
        // The MCP servers the agent started end with the application, not after it.
        MCPRegistry::shared().stopAllAndWait();
        // Below, the engine tears the window's items down, each telling the accessibility
        // bridge that it hides; with a screen reader listening, the bridge then reads items
        // already half destroyed. The loop is over: nobody is left to tell.
        QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
    }
    // The window and its state are gone: now what owns a thread, before the application.
    ThreadOwners::destroyAll();
    return code;
}
