#pragma once

#include <functional>

// Turns SIGTERM, SIGINT and SIGHUP into a clean QCoreApplication::quit(), so that registries
// get to stop their child processes on the normal shutdown path.
namespace TerminationSignals {

// Installs the handlers; call once, after the application object exists.
void quitOnTermination();

// From now on, a termination signal that comes while the main thread waits in a BlockingCall
// (the event loop then cannot quit) ends the process at once with status 1, after `cleanUp`
// has run on another thread. Without it such a signal takes effect once the call returns. An
// empty function turns it off.
void exitAtOnceWhenBlocked(std::function<void()> cleanUp);

// Held around a synchronous call that may wait on the user without end (the keyring's
// first-use prompt).
class BlockingCall {
public:
    BlockingCall();
    ~BlockingCall();
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;
};

} // namespace TerminationSignals
