/*
 * Registers the custom scheme first, since Qt WebEngine must know such schemes before it
 * initializes.
 */
#include "backends/web/WebEngineSetup.h"

#include "backends/web/LockedDocumentProfile.h"

#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace WebEngineSetup {

void initialize() {
    LockedDocumentProfile::registerScheme();
    QtWebEngineQuick::initialize();
}

} // namespace WebEngineSetup
