#include "backends/web/WebEngineTools.h"

#include "backends/web/WebWorkerTools.h"
#include "platform/OnDemandLibrary.h"

#include <QGuiApplication>
#include <optional>
#include <unistd.h>

namespace {

void (*beforeOpening)() = nullptr;

WebEngineTools* workerTools() {
    static WebWorkerTools worker;
    return &worker;
}

// The engine's sandbox refuses to start for root, and it ends the whole process on the spot:
// such a process never opens the engine unless the sandbox is switched off as Qt allows.
std::optional<QString> refusedHere() {
    if (::geteuid() != 0) return std::nullopt;
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return std::nullopt;
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox")) return std::nullopt;
    if (QCoreApplication::arguments().contains(QStringLiteral("--no-sandbox"))) return std::nullopt;
    return QStringLiteral("le bac a sable du moteur web ne demarre pas pour root "
                          "(QTWEBENGINE_DISABLE_SANDBOX=1 le coupe)");
}

} // namespace

bool WebEngineTools::waylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

WebEngineTools* WebEngineTools::hidden(QString* error) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") ||
            (platform == QLatin1String("xcb") && !waylandSession()))
            return shared(error);
    }
    return workerTools();
}

void WebEngineTools::setBeforeOpening(void (*prepare)()) {
    beforeOpening = prepare;
}

WebEngineTools* WebEngineTools::shared(QString* error) {
    // The engine needs a graphical application object, which a headless mode does not make.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return workerTools();
    static QString failure;
    static WebEngineTools* const tools = []() -> WebEngineTools* {
        if (const std::optional<QString> refusal = refusedHere()) {
            failure = *refusal;
            return nullptr;
        }
        if (beforeOpening) beforeOpening();
        const auto entry =
            reinterpret_cast<Entry>(OnDemandLibrary::entry(libraryFile, entryName, &failure));
        return entry ? entry() : nullptr;
    }();
    if (!tools && error) *error = failure;
    return tools;
}
