#pragma once

#include "backends/mcp/MCPTool.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

/// What a tool call of an MCP server answered: the tool's text or a French failure sentence.
struct MCPCallResult {
    bool ok = false;
    QString text;

    bool operator==(const MCPCallResult&) const = default;
};

/// A connection to one MCP server, over its standard streams or over HTTP. The registry
/// creates it, runs the handshake once, and keeps it only when that succeeded; then it reads
/// the tools and calls them. Connections are shared: a request in flight holds its own
/// reference, so dropping one from the registry never cuts a call short. Main thread only.
class MCPConnection : public std::enable_shared_from_this<MCPConnection> {
public:
    virtual ~MCPConnection() = default;

    /// The tools of the last successful handshake; empty before.
    [[nodiscard]] virtual QList<MCPTool> tools() const = 0;
    /// Why the last exchange failed, in French; only the HTTP transport has one.
    [[nodiscard]] virtual std::optional<QString> diagnostic() const = 0;
    /// Whether the server can still answer: a local program that has exited cannot.
    [[nodiscard]] virtual bool isAlive() const { return true; }

    /// Initialises the server and reads its tool list; true when both worked.
    virtual QCoro::Task<bool> handshake() = 0;
    /// Calls one tool with its arguments, passed on exactly as given.
    virtual QCoro::Task<MCPCallResult> call(QString name, QJsonObject arguments) = 0;
    /// Ends what the connection holds open (a local program is asked to stop).
    virtual void shutdown() = 0;
};
