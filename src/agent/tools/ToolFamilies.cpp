#include "agent/tools/ToolFamilies.h"

#include "agent/ToolRegistry.h"
#include "agent/tools/McpTool.h"

void registerToolFamilies(ToolRegistry& registry) {
    // One line per family file, e.g. registerFileTools(registry), as each family is built.
    (void)registry;
    registerMcpTool(registry);
}
