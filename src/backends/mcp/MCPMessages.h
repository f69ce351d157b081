#pragma once

#include "backends/mcp/MCPConnection.h"
#include "backends/mcp/MCPTool.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

/// The JSON-RPC 2.0 messages both MCP transports exchange, and how their replies are read.
/// Pure functions.
namespace MCPMessages {

/// {"jsonrpc": "2.0", "id": id, "method": method, "params": params}.
QJsonObject request(qint64 id, const QString& method, const QJsonObject& params = {});

/// The "notifications/initialized" notification, which carries no identifier.
QJsonObject initializedNotification();

/// The parameters of "initialize": protocol version, client name and version, no capabilities.
QJsonObject initializeParams();

/// The parameters of "tools/call".
QJsonObject callParams(const QString& tool, const QJsonObject& arguments);

/// The message as one compact line of JSON, without its line end.
QByteArray compact(const QJsonObject& message);

/// The value as an integer when it is a JSON number without a fractional part.
std::optional<qint64> integerId(const QJsonValue& value);

/// The tools of a "tools/list" reply in the server's order; nothing when the reply has no
/// "result" object with a "tools" array of objects. Entries without a string name are skipped.
std::optional<QList<MCPTool>> readToolList(const QJsonObject& reply);

/// The outcome of a "tools/call" reply: the server's error, the joined text items, or the
/// French sentence for a reply without a result.
MCPCallResult readCallReply(const QJsonObject& reply);

/// "Le serveur MCP « <name> » ne repond pas."
QString noReplyText(const QString& serverName);

} // namespace MCPMessages
