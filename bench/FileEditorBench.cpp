// Prints, for text files of 20 KB, 1 MB (the largest the text view edits), 2 MB and 20 MB, the time
// from opening the file in the editor to the first frame that shows its lines, and the time of one
// typed key up to the next frame (median and worst of 40 keys). The editor is the real view, drawn
// offscreen.
#include "BenchView.h"
#include "panel/FileEditorController.h"
#include "panel/WorkspacePanelController.h"
#include "store/ProjectManager.h"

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
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_PanelPlugin)

namespace {

constexpr int keys = 40;

// Lines of code of about 60 characters, up to `bytes`.
QByteArray source(qint64 bytes) {
    QByteArray text;
    text.reserve(bytes + 100);
    for (int line = 0; text.size() < bytes; ++line)
        text += "    const valeur" + QByteArray::number(line) + " = calcule(entree, " +
                QByteArray::number(line % 97) + "); // note\n";
    text.truncate(bytes);
    return text;
}

QQuickItem* findItem(QQuickItem* under, const QString& name) {
    if (under->objectName() == name) return under;
    for (QQuickItem* child : under->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

double ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    // A throwaway home: the benchmark never touches the user's projects.
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + "/" + name).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);

    ProjectManager& pm = ProjectManager::shared();
    const QString id = pm.createProject(QStringLiteral("Banc"), QString()).id;
    const QString workspace = pm.workspaceURL(id);
    QDir().mkpath(workspace);
    const QList<std::pair<const char*, qint64>> sizes{{"20 KB", 20 * 1024},
                                                      {"1 MB", 1000 * 1000},
                                                      {"2 MB", 2 * 1024 * 1024},
                                                      {"20 MB", 20 * 1024 * 1024}};
    for (const auto& [label, bytes] : sizes) {
        QFile file(workspace + "/f" + QString::number(bytes) + ".js");
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(source(bytes));
    }

    WorkspacePanelController panel(pm);
    panel.setProjectId(id);
    QQmlEngine qml;
    QQuickWindow window;
    window.resize(1000, 700);
    QQuickItem* view = BenchView::show(qml, window, "import Korvu.Panel\nFileEditorView {}");
    if (!view) return 1;
    view->setProperty("editor", QVariant::fromValue(panel.editor()));
    window.show();
    window.grabWindow();

    std::printf("file editor, offscreen software rendering, %d keys a file\n", keys);
    for (const auto& [label, bytes] : sizes) {
        panel.setOpenFilePath({});
        QCoreApplication::processEvents();
        window.grabWindow();
        QElapsedTimer open;
        open.start();
        panel.setOpenFilePath("f" + QString::number(bytes) + ".js");
        QCoreApplication::processEvents();
        window.grabWindow();
        const double opened = ms(open);

        const bool readOnly = panel.editor()->property("readOnly").toBool();
        QQuickItem* text = findItem(view, QStringLiteral("editorText"));
        QList<double> typed;
        if (text && text->isVisible() && !readOnly) {
            text->forceActiveFocus();
            QCoreApplication::processEvents();
            for (int i = 0; i < keys; ++i) {
                QElapsedTimer key;
                key.start();
                QTest::keyClick(&window, char('a' + i % 26));
                QCoreApplication::processEvents();
                window.grabWindow();
                typed.append(ms(key));
            }
        }
        std::sort(typed.begin(), typed.end());
        if (typed.isEmpty())
            std::printf("%6s: open to first lines %8.1f ms; read-only, no typing\n", label, opened);
        else
            std::printf("%6s: open to first lines %8.1f ms; a key %6.2f ms median, %6.2f ms worst "
                        "(dirty %s)\n",
                        label, opened, typed.at(typed.size() / 2), typed.last(),
                        panel.editor()->isDirty() ? "yes" : "no");
    }
    return 0;
}
