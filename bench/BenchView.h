#pragma once

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>

// One view of the window's QML modules shown alone in a benchmark's window.
namespace BenchView {

// Points the home and the XDG folders at `home`, and draws offscreen in software unless a
// platform is named (QT_QPA_PLATFORM=xcb under Xvfb draws as the application does). Before the
// application is made.
inline void prepare(const QString& home) {
    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(variable, home.toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

// `source` ("import <module>\n<Type> {}") made in `qml` as an item of `window`, sized to it;
// nullptr, with the reason printed, when it does not load.
inline QQuickItem* show(QQmlEngine& qml, QQuickWindow& window, const char* source) {
    qml.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&qml);
    component.setData(source, QUrl(QStringLiteral("qrc:/bench.qml")));
    auto* view = qobject_cast<QQuickItem*>(component.create());
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    view->setParentItem(window.contentItem());
    view->setSize(window.size());
    return view;
}

// Delivers what is pending as the application's event loop does, the objects given to
// deleteLater included: outside a running loop, processEvents alone never deletes them, and the
// rows a view dropped would pile up with all that the script engine holds for them.
inline void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace BenchView
