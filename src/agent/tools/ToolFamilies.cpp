/*
 * Gathers every family's registration into one call on a single registry; a family left out of
 * this list would not have its handlers registered from here.
 */
#include "agent/tools/ToolFamilies.h"

#include "agent/ToolRegistry.h"
#include "agent/tools/McpTool.h"

void registerToolFamilies(ToolRegistry& registry) {
    registerFileTools(registry);
    registerShellTools(registry);
    registerReadTools(registry);
    registerPagePilotTools(registry);
    registerWebReadingTools(registry);
    registerPageCheckTools(registry);
    registerMcpTool(registry);
    registerPlanTool(registry);
    registerMemoryTool(registry);
    registerSkillTool(registry);
    registerProjectTool(registry);
    registerHistoryTool(registry);
    registerCodeMapTool(registry);
    registerBlenderTool(registry);
    registerSubAgentTool(registry);
}
