#include "backends/web/WebEngineTools.h"

#include "platform/OnDemandLibrary.h"

WebEngineTools* WebEngineTools::shared(QString* error) {
    static QString failure;
    static WebEngineTools* const tools = [] {
        const auto entry =
            reinterpret_cast<Entry>(OnDemandLibrary::entry(libraryFile, entryName, &failure));
        return entry ? entry() : nullptr;
    }();
    if (!tools && error) *error = failure;
    return tools;
}
