// Prints what a key costs in the composer holding a long text (20,000, 200,000 and 1,000,000
// characters, as lines and as one paragraph): the time from the key to the next frame drawn,
// and the share of a core the window uses while it sits idle with that text.
#include "BenchView.h"
#include "engine/ChatViewModel.h"
#include "missions/MissionQueue.h"
#include "store/ProjectManager.h"
#include "ui/main/composer/ComposerController.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <ctime>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_ComposerPlugin)

namespace {

constexpr int keys = 12;

// Text as a person pastes it: lines of about 80 characters, or one paragraph without a break.
QString longText(int characters, bool lines) {
    const QString sentence = QStringLiteral("Le composeur garde tout le texte colle, ligne apres "
                                            "ligne, sans ralentir la frappe.");
    QString text;
    text.reserve(characters + 100);
    while (text.size() < characters) {
        text += sentence;
        text += lines ? QChar(u'\n') : QChar(u' ');
    }
    text.truncate(characters);
    return text;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Process time (all threads) spent while the event loop runs for `ms`, as a share of a core.
double idleShare(int ms) {
    const std::clock_t start = std::clock();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return double(std::clock() - start) / CLOCKS_PER_SEC / (wall.elapsed() / 1000.0);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    BenchView::prepare(home.path());
    QGuiApplication app(argc, argv);

    ProjectManager& pm = ProjectManager::shared();
    const Project project = *pm.createProject(QStringLiteral("Banc"), QString());
    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    MissionQueue queue(home.filePath("missions.json"), false);
    ComposerController controller(pm, queue);
    controller.setEngine(engine.get());
    controller.setProjectId(project.id);

    QQmlEngine qml;
    qml.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(900, 400);
    QQmlComponent component(&qml);
    component.setData("import Korvu.Composer\nComposer {}", QUrl(QStringLiteral("qrc:/bench.qml")));
    auto* composer = qobject_cast<QQuickItem*>(component.create());
    if (!composer) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    composer->setParentItem(window.contentItem());
    composer->setWidth(window.width());
    composer->setProperty("controller", QVariant::fromValue(&controller));
    composer->setProperty("projectId", project.id);
    window.show();
    window.requestActivate();
    QTest::qWaitForWindowExposed(&window);
    window.grabWindow();

    // One size alone, as a first argument, for a profile.
    const int only = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    std::printf("%-28s %12s %12s %12s\n", "texte", "touche (ms)", "pire (ms)", "repos (coeur)");
    for (const bool lines : {true, false}) {
        for (const int size : {20'000, 200'000, 1'000'000}) {
            if (only && size != only) continue;
            controller.setInputText(longText(size, lines));
            QMetaObject::invokeMethod(composer, "focusField");
            QQuickItem* field = composer->findChild<QQuickItem*>(QStringLiteral("composerField"));
            field->setProperty("cursorPosition", field->property("length"));
            window.grabWindow();
            QList<double> times;
            for (int key = 0; key < keys; ++key) {
                QElapsedTimer timer;
                timer.start();
                QTest::keyClick(&window, 'a');
                window.grabWindow();
                times.append(timer.nsecsElapsed() / 1e6);
            }
            const double idle = idleShare(3000);
            std::printf("%-28s %12.1f %12.1f %12.2f\n",
                        qPrintable(QStringLiteral("%1 %2").arg(size).arg(lines ? "lignes"
                                                                               : "un paragraphe")),
                        median(times), *std::max_element(times.begin(), times.end()), idle);
            std::fflush(stdout);
        }
    }
    controller.setInputText(QString());
    return 0;
}
