#include "agent/tools/ToolFamilies.h"

#include "agent/ToolRegistry.h"
#include "agent/tools/McpTool.h"

void registerToolFamilies(ToolRegistry& registry) {
    // One line per family file, e.g. registerFileTools(registry), as each family is built.
    registerPagePilotTools(registry);
    registerReadTools(registry);
    registerPlanTool(registry);
    registerMemoryTool(registry);
    registerSkillTool(registry);
    registerProjectTool(registry);
    registerHistoryTool(registry);
    registerCodeMapTool(registry);
    registerBlenderTool(registry);
    registerFileTools(registry);
    registerShellTools(registry);
    (void)registry;
    registerMcpTool(registry);
}
