/*
 * Holds back web views until the web engine has started: open() hands a view's address on only
 * once WebEngineTools is up, and make() goes through it before compiling anything. Either way a
 * failure is logged and comes back as an empty address or null.
 */
#include "ui/controls/WebViewGate.h"

#include "backends/web/WebEngineTools.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

QUrl WebViewGate::open(const QUrl& view) const {
    QString error;
    if (!WebEngineTools::shared(&error)) {
        qWarning().noquote() << "The web engine cannot start:" << error;
        return {};
    }
    return view;
}

QObject* WebViewGate::make(const QUrl& view, QObject* parent, const QVariantMap& properties) {
    auto* holder = qobject_cast<QQuickItem*>(parent);
    QQmlEngine* engine = qmlEngine(holder);
    const QUrl source = open(view);
    if (!holder || !engine || source.isEmpty()) return nullptr;
    QQmlComponent component(engine, source);
    // In a context of the engine's root, not of the caller's: see the header.
    auto* context = new QQmlContext(engine->rootContext());
    QObject* made = component.createWithInitialProperties(properties, context);
    if (!made) {
        qWarning().noquote() << component.errorString();
        delete context;
        return nullptr;
    }
    // The context hangs from the object it serves, so both go together.
    context->setParent(made);
    // The holder deletes the view, so the QML garbage collector must not.
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    made->setParent(holder);
    if (auto* item = qobject_cast<QQuickItem*>(made)) item->setParentItem(holder);
    return made;
}

QObject* WebViewGate::previewProfile() {
    // A failed start leaves this null, so the next call tries again.
    if (!m_previewProfile) {
        if (WebEngineTools* tools = WebEngineTools::shared())
            m_previewProfile = tools->newPreviewProfile(this);
    }
    return m_previewProfile;
}
