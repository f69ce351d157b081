#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

/// Where a view that shows web pages is made: the web engine is set up (its library opened)
/// only when the first such view is about to be made, so the window starts without it. A
/// Loader takes its source from `open`, and compiles the view's document only then.
class WebViewGate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// `view` (a document that imports QtWebEngine), once the web engine is set up; empty when
    /// it cannot be, the reason printed, so the view is left out rather than the window lost.
    Q_INVOKABLE QUrl open(const QUrl& view) const;
    /// A view made from `view` (through `open`) with these properties, shown in `parent` and
    /// deleted with it; null when the engine cannot start or the document fails. Its QML
    /// context outlives the parent's: Qt 6.4's web view dereferences its engine when a
    /// navigation decision arrives, and a view that a Loader or a list drops loses its context
    /// at once but lives until its deferred deletion, while a load may still be deciding.
    Q_INVOKABLE QObject* make(const QUrl& view, QObject* parent, const QVariantMap& properties);
    /// The one profile of the page previews, made on the first call (the web engine with it;
    /// null when it cannot start). Shared, so it outlives every preview that uses it.
    Q_INVOKABLE QObject* previewProfile();

private:
    QObject* m_previewProfile = nullptr;
};
