// The program's entry with the small scripted agent turn of the tests installed, for the
// command-line agent modes' end-to-end tests: the agent's work is what the stand-in model
// server scripts, carried out by that turn.

#include "app/Main.h"
#include "support/ScriptedAgentTurn.h"

int main(int argc, char* argv[]) {
    ChatViewModel::setAgentTurn(TestAgent::scriptedTurn());
    return Main::main(argc, argv, [](int&, char**) { return 1; });
}
