#pragma once

// What the MCP tests share: where the servers are, and how a test declares them.

#include "backends/mcp/MCPConnection.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>

inline void PrintTo(const MCPCallResult& result, std::ostream* os) {
    *os << (result.ok ? "ok: " : "failed: ") << result.text.toStdString();
}

namespace McpTest {

/// Our misbehaving server over standard streams (see its header for the modes and tools).
inline QString fixture() {
    return QStringLiteral(KORVU_MCP_FIXTURE);
}

inline QString python() {
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

inline QString node() {
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

/// The entry script of an MCP server installed from the npm registry by the test set-up.
inline QString npmServer(const QString& package) {
    return QStringLiteral(KORVU_MCP_NPM_DIR "/node_modules/@modelcontextprotocol/") + package +
           QStringLiteral("/dist/index.js");
}

/// The arguments that start the fixture in `mode`, logging each start to `startLog` when given.
inline QStringList fixtureArgs(const QString& mode = QStringLiteral("normal"),
                               const QString& startLog = {}) {
    QStringList args{fixture(), mode};
    if (!startLog.isEmpty()) args.append(startLog);
    return args;
}

/// An mcp.json entry for a local program.
inline QJsonObject local(const QString& command, const QStringList& args) {
    return QJsonObject{{"command", command}, {"args", QJsonArray::fromStringList(args)}};
}

/// An mcp.json entry for a remote server.
inline QJsonObject remote(const QString& url, const QString& auth = {}) {
    QJsonObject entry{{"url", url}};
    if (!auth.isEmpty()) entry.insert("auth", auth);
    return entry;
}

/// Writes an mcp.json with these servers into the test's temporary home; returns its path.
inline QString writeConfig(const QJsonObject& servers) {
    const QString path = QDir::home().filePath(QStringLiteral("mcp-test/mcp.json"));
    writeFile(path, QJsonDocument(QJsonObject{{"serveurs", servers}}).toJson());
    return path;
}

/// The task's result when it ends within `limit`, else nothing: a fault that would hang shows
/// as a failure. A task still running is left to end on its own.
template <typename T>
std::optional<T> finishedWithin(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    QObject context;
    std::optional<T> result;
    QCoro::connect(std::move(task), &context, [&result](T value) { result = std::move(value); });
    TestWait::until([&] { return result.has_value(); }, limit);
    return result;
}

/// The lines of a start log: one process id per start.
inline QStringList starts(const QString& startLog) {
    return QString::fromUtf8(contentOf(startLog)).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace McpTest
