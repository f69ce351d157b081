#include "backends/web/engine/WebEngineSetup.h"

#include "backends/web/engine/LockedDocumentProfile.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

// What QtWebEngineQuick::initialize() itself runs when the application object already exists,
// without its warning that the call came late: here it comes late on purpose.
namespace QtWebEngineCore {
Q_DECL_IMPORT void initialize();
} // namespace QtWebEngineCore

namespace {

QtMessageHandler handlerBefore = nullptr;

// The engine's QML module registers three of its value types in a way its own Qt warns about,
// once per process: nothing a user can act on, in the middle of a command's output.
void withoutRegistrationNoise(QtMsgType type, const QMessageLogContext& context,
                              const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("QWebEngine")) &&
        text.endsWith(QLatin1String(" is neither a QObject, nor default- and copy-constructible. "
                                    "You should not use it as a QML type.")))
        return;
    handlerBefore(type, context, text);
}

} // namespace

namespace WebEngineSetup {

void initialize() {
    static bool done = false;
    if (done) return;
    done = true;
    // The engine's context describes its graphics set-up at length when it starts; whoever
    // wants it back sets QT_LOGGING_RULES, which these rules do not override.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    handlerBefore = qInstallMessageHandler(withoutRegistrationNoise);
    // A page's text and links reach a screen reader only with this set, read when the engine
    // starts; the engine builds the page's tree only while an assistive tool listens.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    LockedDocumentProfile::registerScheme();
    if (QCoreApplication::instance())
        QtWebEngineCore::initialize();
    else
        QtWebEngineQuick::initialize();
}

} // namespace WebEngineSetup
