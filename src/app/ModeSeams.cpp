#include "app/ModeSeams.h"

#include "app/ChatMissionEngine.h"
#include "backends/mcp/MCPRegistry.h"
#include "backends/web/WebPilot.h"
#include "engine/AgentTurn.h"

// Each seam answers what this build of the program holds; a piece is plugged in here, once,
// when it joins the program.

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

QString ModeSeams::unavailableText(const QString& flag, const QString& missing) {
    return QStringLiteral("Mode %1 indisponible : %2 n'est pas encore integre a ce programme.")
        .arg(flag, missing);
}
