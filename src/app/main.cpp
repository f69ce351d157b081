#include "app/DisplayCheck.h"
#include "platform/TerminationSignals.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char* argv[]) {
    if (!DisplayCheck::displayAvailable()) return 1;
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Korvu"));
    QGuiApplication::setOrganizationName(QStringLiteral("Korvu"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    TerminationSignals::quitOnTermination();

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Korvu/App/Main.qml")));
    return QGuiApplication::exec();
}
