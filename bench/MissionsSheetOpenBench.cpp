// Prints how long the missions sheet takes to show the first time, with 2 missions and with
// 1000: the time to make it, and from the moment it is asked for to its first frame drawn, in a
// process of its own each time (so that its files are compiled and what it draws is prepared for
// the first time, as at a first opening), then again in the same process (a later opening).
//
//   MissionsSheetOpenBench [rounds]   (5 rounds by default; the figures are the medians)
//
// Offscreen it draws in software; on a display (QT_QPA_PLATFORM=xcb under Xvfb) as the
// application does, where the first opening ever is measured apart from a first opening in a
// later start (the graphics driver's disk cache then holds what it compiled).
#include "BenchView.h"
#include "missions/MissionQueue.h"
#include "missions/views/MissionsSheetController.h"
#include "store/ProjectManager.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_MissionsPlugin)

namespace {

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// One sheet shown over `missions` missions: the milliseconds to its first frame, twice.
int showSheet(int argc, char** argv, int missions) {
    QTemporaryDir home;
    BenchView::prepare(home.path());
    QGuiApplication app(argc, argv);

    ProjectManager& pm = ProjectManager::shared();
    const Project project = pm.createProject(QStringLiteral("Banc"), QString());
    MissionQueue queue(home.filePath("missions.json"), false);
    for (int i = 0; i < missions; ++i) {
        queue.enqueue(project.id, QStringLiteral("Mission %1 : range le dossier et resume").arg(i),
                      i % 3 == 0 ? std::optional(QDateTime::currentDateTime().addDays(1))
                                 : std::nullopt,
                      i % 5 == 0 ? std::optional(Recurrence::quotidienne) : std::nullopt);
    }
    MissionsSheetController controller(queue, pm);

    QQmlEngine qml;
    qml.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(700, 700);
    // The window has drawn text and shapes before, as the application's has when the sheet is
    // first asked for.
    QQmlComponent before(&qml);
    before.setData(
        "import QtQuick\nRectangle { width: 300; height: 80; color: \"#1C1F24\"; radius: 9;"
        " border.color: \"#20242B\"; Text { text: \"Missions\"; color: \"white\" } }",
        QUrl(QStringLiteral("qrc:/before.qml")));
    auto* earlier = qobject_cast<QQuickItem*>(before.create());
    earlier->setParentItem(window.contentItem());
    {
        QSignalSpy drawn(&window, &QQuickWindow::frameSwapped);
        window.show();
        QTest::qWaitForWindowExposed(&window);
        drawn.wait(30000);
    }

    QList<double> times;
    double made = 0;
    for (int opening = 0; opening < 2; ++opening) {
        QSignalSpy drawn(&window, &QQuickWindow::frameSwapped);
        QElapsedTimer timer;
        timer.start();
        QQmlComponent component(&qml);
        component.setData("import Korvu.Missions\nMissionsSheet {}",
                          QUrl(QStringLiteral("qrc:/bench.qml")));
        auto* sheet = qobject_cast<QQuickItem*>(component.create());
        if (!sheet) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        sheet->setProperty("controller", QVariant::fromValue(&controller));
        controller.reset();
        sheet->setParentItem(window.contentItem());
        if (opening == 0) made = timer.nsecsElapsed() / 1e6;
        window.update();
        drawn.wait(30000);
        times.append(timer.nsecsElapsed() / 1e6);
        delete sheet;
        QCoreApplication::processEvents();
    }
    std::printf("%.1f %.1f %.1f\n", made, times.at(0), times.at(1));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && QByteArray(argv[1]) == "--missions")
        return showSheet(argc, argv, QByteArray(argv[2]).toInt());

    // One opening in a process of its own; its three figures, or none when it failed.
    const auto openOnce = [&](int missions, const QString& shaderCache) -> QList<double> {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MESA_SHADER_CACHE_DIR"), shaderCache);
        run.setProcessEnvironment(environment);
        run.start(QString::fromLocal8Bit(argv[0]),
                  {QStringLiteral("--missions"), QString::number(missions)});
        run.waitForFinished(300000);
        const QList<QByteArray> figures = run.readAllStandardOutput().trimmed().split(' ');
        if (run.exitCode() != 0 || figures.size() != 3) return {};
        return {figures.at(0).toDouble(), figures.at(1).toDouble(), figures.at(2).toDouble()};
    };

    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    std::printf("%-10s %14s %22s %22s %14s\n", "missions", "faite (ms)", "premiere, 1re fois",
                "premiere, ensuite", "suivante (ms)");
    for (const int missions : {2, 1000}) {
        QList<double> making, cold, warm, later;
        // The graphics driver keeps the programs it compiled for the sheet's first frame on
        // disk: the first opening ever compiles them, each opening after it in a later start
        // finds them. The warm cache is filled by one opening not counted.
        QTemporaryDir warmCache;
        openOnce(missions, warmCache.path());
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir coldCache;
            const QList<double> first = openOnce(missions, coldCache.path());
            const QList<double> again = openOnce(missions, warmCache.path());
            if (first.isEmpty() || again.isEmpty()) return 1;
            making.append(first.at(0));
            cold.append(first.at(1));
            warm.append(again.at(1));
            later.append(first.at(2));
        }
        std::printf("%-10d %14.1f %22.1f %22.1f %14.1f\n", missions, median(making), median(cold),
                    median(warm), median(later));
        std::fflush(stdout);
    }
    return 0;
}
