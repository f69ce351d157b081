#pragma once

/// Start-up of the web view engine.
namespace WebEngineSetup {

// The window runs it before the application object is created: web views in QML need the
// shared graphics context that only this sets up. A headless mode opens the web engine later,
// on first use, on an application that asked for that shared context at its start; the web
// engine's library runs it then. Runs once; later calls do nothing.
void initialize();

} // namespace WebEngineSetup
