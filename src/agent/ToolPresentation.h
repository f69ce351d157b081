#pragma once

#include <QString>

// How a tool call is presented and accounted for without knowing the tools one by one. Names
// compare exactly; a name that matches no tool takes the default.

/// Whether the tool can change the workspace (the engine then raises its workspace revision).
bool toolMutatesWorkspace(const QString& tool);

/// The symbol shown beside the call (a system symbol name; the views map it to an icon).
QString toolIconName(const QString& tool);

/// The French noun that titles the call; the name itself for a tool without one.
QString toolFrenchVerb(const QString& tool);
