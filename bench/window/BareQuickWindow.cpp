// The yardstick of the window start benchmark: a bare Qt Quick window on the same Qt, style
// and renderer as the program's own window, with a line of text in it.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#ifdef KORVU_BARE_WITH_WEB_ENGINE
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#endif

int main(int argc, char** argv) {
#ifdef KORVU_BARE_WITH_WEB_ENGINE
    // The same web engine set-up as the program, before the application object.
    QtWebEngineQuick::initialize();
#endif
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        ApplicationWindow {
            width: 1280; height: 760; visible: true
            Label { anchors.centerIn: parent; text: "Bonjour" }
        }
    )");
    if (engine.rootObjects().isEmpty()) return 1;
    return QGuiApplication::exec();
}
