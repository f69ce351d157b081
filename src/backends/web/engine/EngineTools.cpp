#include "backends/web/engine/EngineTools.h"

#include "backends/web/engine/PageCheck.h"
#include "backends/web/engine/PilotWindow.h"
#include "backends/web/engine/WebEngineSetup.h"

#include <type_traits>

QCoro::Task<WebCheck::Report> EngineTools::check(QUrl url, double settleSeconds, double timeout) {
    return PageCheck::run(std::move(url), settleSeconds, timeout);
}

QCoro::Task<std::optional<QByteArray>> EngineTools::pdf(QUrl url, double timeout) {
    return PageCheck::pdf(std::move(url), timeout);
}

PilotPage* EngineTools::newPilotPage(PilotPage::NavigationPolicy policy,
                                     PilotPage::RequestPolicy requests, QObject* parent) {
    return new PilotWindow(std::move(policy), std::move(requests), parent);
}

extern "C" Q_DECL_EXPORT WebEngineTools* korvu_webengine_tools() {
    // Opened by a headless mode on first use: the engine starts now. The window has started it
    // before its application object; then this does nothing.
    WebEngineSetup::initialize();
    static EngineTools tools;
    return &tools;
}

// The entry's type is the one the program calls it through.
static_assert(std::is_same_v<decltype(&korvu_webengine_tools), WebEngineTools::Entry>);
