/*
 * Forwards one call to a tool on an MCP server: it requires a name, narrows the arguments to a
 * JSON object, awaits the registry and returns the registry's text as a success or a failure.
 */
#include "agent/tools/McpTool.h"

#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "backends/mcp/MCPRegistry.h"

namespace {

QCoro::Task<ToolResult> mcp(ToolCall call, ToolContext context) {
    if (!call.name || call.name->isEmpty())
        co_return ToolFrame::fail(
            call, QStringLiteral("Parametre 'name' manquant (forme : serveur/outil)."));
    // Anything but an object (an array, a string, nothing) calls the tool without arguments.
    QJsonObject arguments;
    if (call.arguments && call.arguments->kind() == JSONValue::Kind::object)
        arguments = call.arguments->any().toObject();

    // A registry set in the context takes precedence; the shared one serves only when the context
    // holds none.
    MCPRegistry* registry = context.backends.mcp ? context.backends.mcp : &MCPRegistry::shared();
    const MCPCallResult result = co_await registry->call(*call.name, arguments);
    co_return result.ok ? ToolFrame::ok(call, result.text) : ToolFrame::fail(call, result.text);
}

} // namespace

void registerMcpTool(ToolRegistry& registry) {
    registry.add(QStringLiteral("mcp"), mcp);
}
