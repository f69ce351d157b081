#include "backends/web/WebEngineSetup.h"
#include "platform/TerminationSignals.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)

int main(int argc, char* argv[]) {
    WebEngineSetup::initialize();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Korvu"));
    QGuiApplication::setOrganizationName(QStringLiteral("Korvu"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    TerminationSignals::quitOnTermination();

    QQmlApplicationEngine engine;
    // The program's QML modules are compiled in, under qrc:/<uri as a path>.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Korvu/App/Main.qml")));
    return QGuiApplication::exec();
}
