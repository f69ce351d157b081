#include "backends/web/engine/EngineTools.h"

#include "backends/web/engine/LockedDocumentProfile.h"
#include "backends/web/engine/PageCheck.h"
#include "backends/web/engine/PilotWindow.h"
#include "backends/web/engine/WebEngineSetup.h"

#include <QtWebEngineQuick/QQuickWebEngineProfile>
#include <type_traits>

QCoro::Task<WebCheck::Report> EngineTools::check(QUrl url, double settleSeconds, double timeout) {
    return PageCheck::run(std::move(url), settleSeconds, timeout);
}

QCoro::Task<std::optional<QByteArray>> EngineTools::pdf(QUrl url, double timeout) {
    return PageCheck::pdf(std::move(url), timeout);
}

PilotPage* EngineTools::newPilotPage(QObject* parent) {
    return new PilotWindow(parent);
}

std::unique_ptr<LockedDocument> EngineTools::newLockedDocument() {
    return std::make_unique<LockedDocumentProfile>();
}

QObject* EngineTools::newPreviewProfile(QObject* parent) {
    auto* profile = new QQuickWebEngineProfile(parent);
    profile->setOffTheRecord(true);
    profile->setHttpCacheType(QQuickWebEngineProfile::NoCache);
    return profile;
}

extern "C" Q_DECL_EXPORT WebEngineTools* korvu_webengine_tools() {
    // Opened on first use, by a headless mode or by the window's first web view: the engine
    // starts now, on an application that asked for shared graphics contexts at its start. A
    // test that started it before its application object has it already.
    WebEngineSetup::initialize();
    static EngineTools tools;
    return &tools;
}

// The entry's type is the one the program calls it through.
static_assert(std::is_same_v<decltype(&korvu_webengine_tools), WebEngineTools::Entry>);
