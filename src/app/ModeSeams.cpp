/*
 * Picks the concrete pieces behind the seams: each makeMissionEngine() call builds a new engine
 * owned by the caller, while backends() hands out pointers to shared instances, which the caller
 * must not delete.
 */
#include "app/ModeSeams.h"

#include "app/ChatMissionEngine.h"
#include "backends/mcp/MCPRegistry.h"
#include "backends/web/WebPilot.h"
#include "engine/AgentTurn.h"

// The pieces the modes drive, plugged in here once.

std::unique_ptr<MissionEngine> ModeSeams::makeMissionEngine() {
    return std::make_unique<ChatMissionEngine>();
}

ModeSeams::EscalationChoice ModeSeams::escalationChoice() {
    return &AgentTurn::pickEscalationModel;
}

BackendServices ModeSeams::backends() {
    BackendServices backends;
    backends.pilot = &WebPilot::shared();
    backends.mcp = &MCPRegistry::shared();
    return backends;
}
