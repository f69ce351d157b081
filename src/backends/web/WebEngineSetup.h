#pragma once

/// Start-up of the web view engine.
namespace WebEngineSetup {

// Must run before the application object is created: web views in QML need the shared
// graphics context that only this call sets up.
void initialize();

} // namespace WebEngineSetup
