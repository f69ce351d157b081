#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>

// One view of the window's QML modules shown alone in a benchmark's window.
namespace BenchView {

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

} // namespace BenchView
