#include "backends/web/WebEngineTools.h"

#include "backends/web/WebWorkerTools.h"
#include "platform/OnDemandLibrary.h"

#include <QGuiApplication>

namespace {

void (*beforeOpening)() = nullptr;

} // namespace

void WebEngineTools::setBeforeOpening(void (*prepare)()) {
    beforeOpening = prepare;
}

WebEngineTools* WebEngineTools::shared(QString* error) {
    // The engine needs a graphical application object, which a headless mode does not make.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        static WebWorkerTools worker;
        return &worker;
    }
    static QString failure;
    static WebEngineTools* const tools = [] {
        if (beforeOpening) beforeOpening();
        const auto entry =
            reinterpret_cast<Entry>(OnDemandLibrary::entry(libraryFile, entryName, &failure));
        return entry ? entry() : nullptr;
    }();
    if (!tools && error) *error = failure;
    return tools;
}
