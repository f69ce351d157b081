#pragma once

/// Start-up of the web view engine.
namespace WebEngineSetup {

// The web engine's library runs it when it is opened, on the first use of a page (a headless
// mode's check, the window's first web view), on an application that asked for shared graphics
// contexts at its start. A test may run it before its application object instead. Runs once;
// later calls do nothing.
void initialize();

} // namespace WebEngineSetup
