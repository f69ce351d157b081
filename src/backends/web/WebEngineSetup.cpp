#include "backends/web/WebEngineSetup.h"

#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace WebEngineSetup {

void initialize() {
    QtWebEngineQuick::initialize();
}

} // namespace WebEngineSetup
