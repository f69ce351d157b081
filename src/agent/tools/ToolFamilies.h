#pragma once

class ToolRegistry;

// Each family of tools lives in its own file of this folder and registers its handlers through
// one function declared here.

/// Registers the handlers of every tool family.
void registerToolFamilies(ToolRegistry& registry);

void registerFileTools(ToolRegistry& registry);
void registerShellTools(ToolRegistry& registry);
void registerReadTools(ToolRegistry& registry);
// "naviguer", "cliquer", "remplir" and "lirepage", on the browser pilot.
void registerPagePilotTools(ToolRegistry& registry);
void registerWebReadingTools(ToolRegistry& registry);
void registerPageCheckTools(ToolRegistry& registry);
void registerPlanTool(ToolRegistry& registry);
void registerMemoryTool(ToolRegistry& registry);
void registerSkillTool(ToolRegistry& registry);
void registerProjectTool(ToolRegistry& registry);
void registerHistoryTool(ToolRegistry& registry);
void registerCodeMapTool(ToolRegistry& registry);
void registerBlenderTool(ToolRegistry& registry);
// "soustache": one delegated objective, run by the engine's sub-agent runner.
void registerSubAgentTool(ToolRegistry& registry);
