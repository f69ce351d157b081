#pragma once

#include <QCoroTask>
#include <QString>

/// A small MCP server "calc" over standard streams (python3, one tool "additionner" that adds
/// "a" and "b"), declared in a registry file of the run's temporary folder that the shared MCP
/// registry reads instead of the application's own while it is up. Main thread.
namespace McpTestServer {

/// Writes the server and its registry file, points the registry at them and answers the
/// registry's catalogue, which starts the server.
QCoro::Task<QString> start();
/// The catalogue text `start` answered; empty before.
QString catalogue();
/// Stops every MCP server, waiting for their programs to end, drops the override and removes
/// the folder.
void stop();

} // namespace McpTestServer
