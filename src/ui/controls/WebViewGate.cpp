#include "ui/controls/WebViewGate.h"

#include "backends/web/WebEngineTools.h"

#include <QDebug>

QUrl WebViewGate::open(const QUrl& view) const {
    QString error;
    if (!WebEngineTools::shared(&error)) {
        qWarning().noquote() << "The web engine cannot start:" << error;
        return {};
    }
    return view;
}

QObject* WebViewGate::previewProfile() {
    if (!m_previewProfile) {
        if (WebEngineTools* tools = WebEngineTools::shared())
            m_previewProfile = tools->newPreviewProfile(this);
    }
    return m_previewProfile;
}
