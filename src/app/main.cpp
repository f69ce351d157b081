#include "app/Main.h"

#include "app/window/WindowApplication.h"
#include "engine/AgentTurn.h"
#include "platform/OnDemandLibrary.h"

#include <cstdio>

namespace {

// The window's library, with Qt Quick, the views and the web engine, is opened only to show the
// window: a headless mode never maps them.
int openWindow(int& argc, char** argv) {
    QString error;
    const auto run = reinterpret_cast<WindowApplication::Entry>(OnDemandLibrary::entry(
        WindowApplication::libraryFile, WindowApplication::entryName, &error));
    if (!run) {
        std::fprintf(stderr, "korvu: %s\n", qPrintable(error));
        return 1;
    }
    return run(argc, argv);
}

} // namespace

int main(int argc, char* argv[]) {
    // Every engine of the program, window and command line alike, runs the agent's turn.
    AgentTurn::install();
    return Main::main(argc, argv, &openWindow);
}
