#pragma once

#include "agent/ToolCall.h"

// The agent's terminal in the project's workspace: "execute", "lancer", "journal" and "arreter",
// registered by registerShellTools().
namespace ShellTools {

// The time budget of "execute" in minutes: the call's `minutes`, else 10 for a command known to
// run long and 2 for any other, kept between 1 and 15.
qint64 budgetMinutes(const ToolCall& call);

} // namespace ShellTools
