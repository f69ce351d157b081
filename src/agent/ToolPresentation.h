#pragma once

#include <QString>

// How a tool call is presented and accounted for, by the tool's name alone (compared exactly).

/// Whether the tool can change the workspace; the engine then raises its workspace revision.
bool toolMutatesWorkspace(const QString& tool);
/// The symbol shown beside a call of the tool ("wrench.and.screwdriver" for unknown names).
QString toolIconName(const QString& tool);
/// The French noun that titles a call of the tool (the name itself for unknown names).
QString toolFrenchVerb(const QString& tool);
