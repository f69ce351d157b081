#pragma once

// Include in a test program that loads web views: the engine's start-up has to run before the
// test main creates the application object, so it runs while the program's globals are made.

#include "backends/web/engine/WebEngineSetup.h"

namespace TestWebEngine {
inline const bool ready = [] {
    WebEngineSetup::initialize();
    return true;
}();
} // namespace TestWebEngine
