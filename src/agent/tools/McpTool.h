#pragma once

class ToolRegistry;

/// Registers "mcp": one tool of a configured MCP server, called through the MCP registry.
void registerMcpTool(ToolRegistry& registry);
