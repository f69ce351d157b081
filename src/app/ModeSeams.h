#pragma once

#include "agent/ToolContext.h"
#include "app/MissionEngine.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

/// Where the command-line modes meet the pieces of the program they drive but do not own: the
/// conversation engine, its choice of a stronger model, and the tool back ends.
namespace ModeSeams {

/// A fresh conversation engine for one command-line agent run.
[[nodiscard]] std::unique_ptr<MissionEngine> makeMissionEngine();

/// The engine's choice of a stronger model for a blocked one (current, available, preferred).
using EscalationChoice = std::optional<QString> (*)(const QString& current,
                                                    const QStringList& available,
                                                    const std::optional<QString>& preferred);
[[nodiscard]] EscalationChoice escalationChoice();

/// The back ends the tools of the command-line modes reach (the page checker for "--check").
[[nodiscard]] BackendServices backends();

} // namespace ModeSeams
