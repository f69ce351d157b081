#pragma once

// Turns SIGTERM and SIGINT into a clean QCoreApplication::quit(), so that registries
// get to stop their child processes on the normal shutdown path.
namespace TerminationSignals {

// Installs the handlers; call once, after the application object exists.
void quitOnTermination();

} // namespace TerminationSignals
