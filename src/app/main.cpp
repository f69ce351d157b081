#include "app/Main.h"

#include "app/WindowApplication.h"
#include "engine/AgentTurn.h"

int main(int argc, char* argv[]) {
    // Every engine of the program, window and command line alike, runs the agent's turn.
    AgentTurn::install();
    return Main::main(argc, argv, &WindowApplication::run);
}
