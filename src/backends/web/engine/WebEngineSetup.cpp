#include "backends/web/engine/WebEngineSetup.h"

#include "backends/web/engine/LockedDocumentProfile.h"

#include <QCoreApplication>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

// What QtWebEngineQuick::initialize() itself runs when the application object already exists,
// without its warning that the call came late: here it comes late on purpose.
namespace QtWebEngineCore {
Q_DECL_IMPORT void initialize();
} // namespace QtWebEngineCore

namespace WebEngineSetup {

void initialize() {
    static bool done = false;
    if (done) return;
    done = true;
    LockedDocumentProfile::registerScheme();
    if (QCoreApplication::instance())
        QtWebEngineCore::initialize();
    else
        QtWebEngineQuick::initialize();
}

} // namespace WebEngineSetup
