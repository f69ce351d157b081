// Prints the longest stall of the main thread while the workspace panel reloads a workspace of
// 50,000 files (as after a tool call that changed it) and while it is selected after another
// project, with the panel's view drawn offscreen; the same for the project overview, which
// lists the newest files of that workspace; and, for scale, the time of one walk of that tree.
#include "BenchView.h"
#include "panel/WorkspacePanelController.h"
#include "store/ProjectManager.h"
#include "ui/main/ProjectOverview.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_PanelPlugin)

namespace {

constexpr int folders = 500;
constexpr int filesPerFolder = 100;

// Runs `start`, then the event loop until the panel has shown its tree, drawing the window
// as it goes; the longest time the loop went without turning, in milliseconds.
double longestStall(WorkspacePanelController& panel, QQuickWindow& window,
                    const std::function<void()>& start) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    bool loaded = false;
    const auto connection =
        QObject::connect(&panel, &WorkspacePanelController::treeLoaded, [&] { loaded = true; });
    last = clock.nsecsElapsed();
    start();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    last = clock.nsecsElapsed();
    while (!loaded) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The frame that shows the new rows.
    window.grabWindow();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    QObject::disconnect(connection);
    return double(longest) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    // A throwaway home: the benchmark never touches the user's projects.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + "/" + name).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);

    ProjectManager& pm = ProjectManager::shared();
    const QString big = pm.createProject(QStringLiteral("Grand"), QString())->id;
    const QString small = pm.createProject(QStringLiteral("Petit"), QString())->id;
    const QString workspace = pm.workspaceURL(big);
    for (int f = 0; f < folders; ++f) {
        const QString folder =
            workspace + QStringLiteral("/module%1/src").arg(f, 3, 10, QChar(u'0'));
        QDir().mkpath(folder);
        for (int i = 0; i < filesPerFolder; ++i) {
            QFile file(folder + QStringLiteral("/fichier%1.js").arg(i));
            if (!file.open(QIODevice::WriteOnly)) return 1;
            file.write("x\n");
        }
    }
    QDir().mkpath(pm.workspaceURL(small));
    QFile(pm.workspaceURL(small) + "/notes.md").open(QIODevice::WriteOnly);

    QElapsedTimer walk;
    walk.start();
    const qsizetype count = pm.workspaceTree(big).size();
    std::printf("workspace of %d files in %d folders (%lld at the top): one walk %.1f ms\n",
                folders * filesPerFolder, folders * 2, qint64(count),
                double(walk.nsecsElapsed()) / 1e6);

    WorkspacePanelController panel(pm);
    QQmlEngine qml;
    QQuickWindow window;
    window.resize(250, 800);
    QQuickItem* view = BenchView::show(qml, window, "import Korvu.Panel\nFileTreePanel {}");
    if (!view) return 1;
    view->setProperty("controller", QVariant::fromValue(&panel));
    window.show();

    panel.setProjectId(small);
    longestStall(panel, window, [] {});
    // Two folders open, as a user would have them.
    const double selected = longestStall(panel, window, [&] { panel.setProjectId(big); });
    panel.tap(QStringLiteral("module000"));
    panel.tap(QStringLiteral("module000/src"));
    QList<double> reloads;
    for (int i = 1; i <= 5; ++i)
        reloads.append(longestStall(panel, window, [&] { panel.setRevision(i); }));
    std::printf("longest main-thread stall: project selection %.1f ms; reload %.1f ms "
                "(worst of %lld)\n",
                selected, *std::max_element(reloads.begin(), reloads.end()),
                qint64(reloads.size()));

    // The overview: from the selection to its list of the newest files.
    ProjectOverview overview(pm);
    const auto overviewStall = [&](const std::function<void()>& start) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
        bool done = false;
        const auto connection =
            QObject::connect(&overview, &ProjectOverview::refreshed, [&] { done = true; });
        start();
        longest = std::max(longest, clock.nsecsElapsed() - last);
        last = clock.nsecsElapsed();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longest = std::max(longest, clock.nsecsElapsed() - last);
        QObject::disconnect(connection);
        return double(longest) / 1e6;
    };
    const double overviewSelected = overviewStall([&] { overview.setProjectId(big); });
    const double overviewReload = overviewStall([&] { overview.setRevision(1); });
    std::printf("project overview, longest main-thread stall: project selection %.1f ms; "
                "reload %.1f ms (%lld newest files)\n",
                overviewSelected, overviewReload, qint64(overview.recentFileList().size()));
    return 0;
}
