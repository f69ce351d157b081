// Prints how long the missions sheet takes to show in the program's own window, with 2 missions
// and with 1000: from the moment it is asked for to the first frame drawn with it, and to the
// frame that has the still picture of the window behind it drawn (after which the window behind
// hides). Each opening runs in a process of its own (so that the views are compiled and what
// they draw is prepared for the first time, as at a first opening), then the sheet is closed and
// opened again in the same process (a later opening).
//
//   MissionsSheetOpenBench [rounds]   (5 rounds by default; the figures are the medians)
//
// Offscreen it draws with Qt Quick's software renderer, which keeps no picture of the window
// behind; on a display (QT_QPA_PLATFORM=xcb under Xvfb) it draws with OpenGL as the application
// does, where the first opening ever (an empty graphics driver's disk cache) is measured apart
// from a first opening in a later start (the cache then holds what the driver compiled).
#include "BenchView.h"
#include "app/window/ViewPlugins.h"
#include "app/window/WindowGraphics.h"
#include "missions/MissionQueue.h"
#include "store/ProjectManager.h"
#include "ui/main/AppView.h"
#include "ui/main/ViewModelChatEngine.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Until the window has drawn nothing for a while: what its start set going is over.
void waitForStill(QQuickWindow& window) {
    QSignalSpy drawn(&window, &QQuickWindow::frameSwapped);
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < 20000) {
        drawn.clear();
        if (!drawn.wait(400)) return;
    }
}

// The figures of one opening, in milliseconds from the moment the sheet is asked for.
struct Opening {
    double made = -1;     // the sheet is made and shown, the call that asked for it returns
    double drawn = -1;    // the first frame with the sheet is on screen
    double pictured = -1; // the window behind is a still picture; -1 where none is kept
};

// The sheet asked for in `window`, measured, then closed.
Opening openSheet(QQuickWindow& window, AppView& view) {
    std::atomic<bool> asked = false;
    std::atomic<bool> frameHasSheet = false;
    std::atomic<qint64> drawnAt = -1;
    QElapsedTimer timer;
    // A frame is synced while the main thread waits, then drawn: each frame's sync tells
    // whether it holds the sheet, and the swap of the first that does is the time shown.
    const QMetaObject::Connection synced = QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &window, [&] { frameHasSheet = asked.load(); },
        Qt::DirectConnection);
    const QMetaObject::Connection swapped = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            if (frameHasSheet && drawnAt < 0) drawnAt = timer.nsecsElapsed();
        },
        Qt::DirectConnection);
    QSignalSpy pictured(&window, SIGNAL(behindPicturedChanged()));

    Opening opening;
    timer.start();
    view.setProperty("showMissions", true);
    asked = true;
    opening.made = timer.nsecsElapsed() / 1e6;
    (void)QTest::qWaitFor([&] { return drawnAt >= 0; }, 60000);
    opening.drawn = drawnAt / 1e6;
    if (window.rendererInterface()->graphicsApi() != QSGRendererInterface::Software &&
        (!pictured.isEmpty() || pictured.wait(60000)))
        opening.pictured = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(synced);
    QObject::disconnect(swapped);

    view.setProperty("showMissions", false);
    waitForStill(window);
    return opening;
}

// The program's window over `missions` missions, the sheet opened twice: prints the first
// opening's three figures and the later one's time to its first frame.
int openInWindow(int argc, char** argv, int missions) {
    QTemporaryDir home;
    BenchView::prepare(home.path());
    const bool onDisplay = qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen");
    if (onDisplay) {
        // As the application starts its window.
        WindowGraphics::prepare();
        qputenv("QSG_ATLAS_WIDTH", "256");
        qputenv("QSG_ATLAS_HEIGHT", "256");
    }
    QGuiApplication app(argc, argv);
    if (onDisplay) WindowGraphics::skipThreadingProbe();

    ProjectManager& pm = ProjectManager::shared();
    const Project project = *pm.createProject(QStringLiteral("Banc"), QString());
    {
        // Written by a queue that runs nothing, all scheduled later: the window's queue loads
        // them and never starts one.
        MissionQueue writer(std::nullopt, false);
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < missions; ++i)
            if (const std::optional<QString> failure = writer.enqueue(
                    project.id, QStringLiteral("Mission %1 : range le dossier et resume").arg(i),
                    now.addDays(1).addSecs(60 * i),
                    i % 5 == 0 ? std::optional(Recurrence::quotidienne) : std::nullopt))
                qFatal("%s", qPrintable(*failure));
    }

    AppView::Services services;
    services.checkStatus = []() -> QCoro::Task<bool> { co_return true; };
    services.missions = &MissionQueue::shared();
    AppView view(pm, std::make_unique<ViewModelChatEngine>(), std::move(services));
    view.setSelectedProjectId(project.id);

    QQmlEngine qml;
    qml.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&qml);
    component.setData("import Korvu.Main\nMainWindow {}",
                      QUrl(QStringLiteral("qrc:/bench/Main.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("root"), QVariant::fromValue(&view)},
                                               {QStringLiteral("width"), 1280},
                                               {QStringLiteral("height"), 840}})));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    if (!QTest::qWaitForWindowExposed(window.get())) return 1;
    view.setProperty("porteVisible", false);
    waitForStill(*window);

    const Opening first = openSheet(*window, view);
    const Opening later = openSheet(*window, view);
    if (first.drawn < 0 || later.drawn < 0) return 1;
    std::printf("%.1f %.1f %.1f %.1f\n", first.made, first.drawn, first.pictured, later.drawn);
    window.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && QByteArray(argv[1]) == "--missions")
        return openInWindow(argc, argv, QByteArray(argv[2]).toInt());

    // One opening in a process of its own; its four figures, or none when it failed.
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
        if (run.exitCode() != 0 || figures.size() != 4) return {};
        QList<double> values;
        for (const QByteArray& figure : figures)
            values.append(figure.toDouble());
        return values;
    };

    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    std::printf("%-9s %10s | %-30s | %-30s | %10s\n", "", "", "premiere ouverture, 1re fois",
                "premiere ouverture, ensuite", "suivante");
    std::printf("%-9s %10s | %14s %15s | %14s %15s | %10s\n", "missions", "faite (ms)",
                "montree (ms)", "image (ms)", "montree (ms)", "image (ms)", "montree");
    for (const int missions : {2, 1000}) {
        QList<double> making, cold, coldPicture, warm, warmPicture, later;
        // The graphics driver keeps the programs it compiled on disk: the first opening ever
        // compiles them, each opening after it in a later start finds them. The warm cache is
        // filled by one opening not counted.
        QTemporaryDir warmCache;
        openOnce(missions, warmCache.path());
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir coldCache;
            const QList<double> first = openOnce(missions, coldCache.path());
            const QList<double> again = openOnce(missions, warmCache.path());
            if (first.isEmpty() || again.isEmpty()) return 1;
            making.append(first.at(0));
            cold.append(first.at(1));
            coldPicture.append(first.at(2));
            warm.append(again.at(1));
            warmPicture.append(again.at(2));
            later.append(first.at(3));
        }
        std::printf("%-9d %10.1f | %14.1f %15.1f | %14.1f %15.1f | %10.1f\n", missions,
                    median(making), median(cold), median(coldPicture), median(warm),
                    median(warmPicture), median(later));
        std::fflush(stdout);
    }
    return 0;
}
