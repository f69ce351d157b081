#pragma once

class ToolRegistry;

// Each family of tools lives in its own file of this folder and registers its handlers through
// one function declared here.

/// Registers the handlers of every tool family built so far.
void registerToolFamilies(ToolRegistry& registry);

void registerWebReadingTools(ToolRegistry& registry);
void registerPageCheckTools(ToolRegistry& registry);
