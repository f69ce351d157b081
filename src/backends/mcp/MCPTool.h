#pragma once

#include <QString>

/// One tool offered by an MCP server, as its last tool list gave it.
struct MCPTool {
    QString name;
    // Empty when the server gave none.
    QString description;

    bool operator==(const MCPTool&) const = default;
};
