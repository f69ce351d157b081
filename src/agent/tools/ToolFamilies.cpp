#include "agent/tools/ToolFamilies.h"

#include "agent/ToolRegistry.h"

void registerToolFamilies(ToolRegistry& registry) {
    // One line per family file, e.g. registerFileTools(registry), as each family is built.
    registerWebReadingTools(registry);
    registerPageCheckTools(registry);
}
