/*
 * Puts a small Python server and a registry file naming it in a temporary folder, and has the
 * shared registry read that file in place of its usual one. start() must write both before it asks
 * for the catalogue, whose text is held for later readers. stop() undoes this in reverse: servers,
 * override, then files.
 */
#include "selftest/McpTestServer.h"

#include "backends/mcp/MCPRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Set by start() and not cleared by stop(), so the text can still be read once the server is gone.
QString heldCatalogue;

// One JSON message a line in, one answer a line out for each message with an id.
const char serverScript[] = R"(import json, sys
for line in sys.stdin:
    try:
        m = json.loads(line)
    except ValueError:
        continue
    if not isinstance(m, dict) or "id" not in m:
        continue
    meth = m.get("method")
    if meth == "initialize":
        r = {"protocolVersion": "2024-11-05", "capabilities": {}}
    elif meth == "tools/list":
        r = {"tools": [{"name": "additionner", "description": "Additionne a et b"}]}
    elif meth == "tools/call":
        a = m.get("params", {}).get("arguments", {})
        s = a.get("a", 0) + a.get("b", 0)
        r = {"content": [{"type": "text", "text": str(int(s)) if s == int(s) else str(s)}]}
    else:
        continue
    print(json.dumps({"jsonrpc": "2.0", "id": m["id"], "result": r}))
    sys.stdout.flush()
)";

// A fixed name, so that start() and stop() reach the same folder without sharing any state.
QString folder() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("lomik_mcp_test"));
}

// QSaveFile replaces the target only at commit(), so a reader finds the old file or the whole new
// one. A failure is not reported to the caller.
void writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(bytes);
    file.commit();
}

// Answers an empty string when no python3 is found; start() then writes that as the command.
QString python() {
    const QString system = QStringLiteral("/usr/bin/python3");
    // The registry runs a command by its path, never looked up on PATH.
    return QFileInfo(system).isExecutable()
               ? system
               : QStandardPaths::findExecutable(QStringLiteral("python3"));
}

} // namespace

QCoro::Task<QString> McpTestServer::start() {
    QDir().mkpath(folder());
    const QString script = QDir(folder()).filePath(QStringLiteral("srv.py"));
    writeAtomically(script, serverScript);
    const QJsonObject calc{{QStringLiteral("command"), python()},
                           {QStringLiteral("args"), QJsonArray{script}}};
    // Gives {"serveurs": {"calc": {"command": ..., "args": [the script's path]}}}.
    const QJsonObject registry{
        {QStringLiteral("serveurs"), QJsonObject{{QStringLiteral("calc"), calc}}}};
    const QString config = QDir(folder()).filePath(QStringLiteral("mcp.json"));
    writeAtomically(config, QJsonDocument(registry).toJson(QJsonDocument::Compact));
    // Must come before catalogue(), which would otherwise work from the registry's usual
    // configuration.
    MCPRegistry::shared().setConfigOverride(config);
    heldCatalogue = co_await MCPRegistry::shared().catalogue();
    // A copy: the task moves from what it is given to return.
    co_return QString(heldCatalogue);
}

QString McpTestServer::catalogue() {
    return heldCatalogue;
}

void McpTestServer::stop() {
    // Waits for the programs to end first, so that none still runs from the folder when it is
    // removed.
    MCPRegistry::shared().stopAllAndWait();
    MCPRegistry::shared().setConfigOverride(std::nullopt);
    QDir(folder()).removeRecursively();
}
