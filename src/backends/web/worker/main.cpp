// korvu-web-worker: the web engine for a Korvu process that has no graphical application
// object (a headless mode). It serves that process alone, over the socket it inherited, whose
// descriptor is its last argument, and ends when the socket closes.

#include "backends/web/WebEngineTools.h"
#include "backends/web/worker/WebWorkerServer.h"
#include "platform/OffscreenFallback.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>

extern "C" WebEngineTools* korvu_webengine_tools();

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("korvu-web-worker: started by Korvu only\n", stderr);
        return 2;
    }
    bool numeric = false;
    const int socket = QByteArray(argv[argc - 1]).toInt(&numeric);
    if (!numeric || socket < 0) return 2;
    // The engine's views share one graphics context, asked for before the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Without a display, or where the one named cannot be opened, the pages are drawn off
    // screen; in a Wayland session always, as a compositor shows and focuses every window it
    // is given (Xwayland's included).
    if (WebEngineTools::waylandSession()) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::optional<OffscreenFallback::StartGuard> platformGuard(std::in_place);
    QGuiApplication app(argc, argv);
    platformGuard->started(QGuiApplication::platformName());
    platformGuard.reset();
    QCoreApplication::setApplicationName(QStringLiteral("Korvu"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvu"));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    WebWorkerServer server(korvu_webengine_tools(), socket);
    if (!server.connected()) return 2;
    return QGuiApplication::exec();
}
