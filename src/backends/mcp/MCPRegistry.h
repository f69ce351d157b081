#pragma once

#include "backends/mcp/MCPConnection.h"
#include "backends/mcp/MCPHTTPConnection.h"
#include "backends/mcp/MCPServerConnection.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

/// The configured MCP servers: those declared in `mcp.json` in the application data folder,
/// then the built-in "github" server once a GitHub token is stored. Opens one connection per
/// server on first use (a child process or an HTTP endpoint), keeps those whose handshake
/// succeeded, remembers why a server's last handshake failed, and serves the agent's "mcp"
/// tool (call), the system prompt's tool list (catalogue) and the application's end
/// (shutdownAll). One shared instance lives as long as the application; main thread only.
///
/// Secrets: an "auth" entry may not name the application's own Keychain items; a token is
/// sent only over https or to this machine; the GitHub token only to GitHub.
class MCPRegistry : public QObject {
    Q_OBJECT

public:
    /// One declared server: a local program (`command`, `args`) or a remote one (`url`, with
    /// the Keychain service of its Bearer token).
    struct Declared {
        QString name;
        std::optional<QString> command;
        QStringList args;
        std::optional<QString> url;
        std::optional<QString> authService;

        bool operator==(const Declared&) const = default;
    };

    explicit MCPRegistry(QObject* parent = nullptr);
    ~MCPRegistry() override;

    /// The application's registry, created on first use; it stops every server when the
    /// application quits.
    static MCPRegistry& shared();

    /// "mcp.json" in the application data folder.
    static QString defaultConfigPath();
    /// The file read instead of the default one, when set (self-tests, tests).
    void setConfigOverride(std::optional<QString> path) { m_configOverride = std::move(path); }
    [[nodiscard]] std::optional<QString> configOverride() const { return m_configOverride; }

    /// The servers of `mcp.json`, sorted by name, then the built-in "github" one.
    [[nodiscard]] QList<Declared> declaredServers() const;
    /// The usable entries of a file's content, sorted by name.
    static QList<Declared> parseDeclared(const QByteArray& content);
    /// What the file declares: its usable entries, sorted by name, and what of it could not be
    /// used, said for the person (an entry that is not an object leaves the others usable).
    struct Config {
        QList<Declared> servers;
        std::optional<QString> probleme;
    };
    static Config parseConfig(const QJsonDocument& document);
    /// What of `mcp.json` could not be read or used, with its place; nothing when all of it was.
    [[nodiscard]] std::optional<QString> configProblem() const;

    /// The kept connection of the server, or a new one that has just passed its handshake.
    /// Two first uses at once share one attempt.
    QCoro::Task<std::shared_ptr<MCPConnection>> connection(QString name);
    /// Calls "<server>/<tool>" with its arguments.
    QCoro::Task<MCPCallResult> call(QString qualified, QJsonObject arguments);
    /// The tools of every declared server, one line each, for the system prompt; servers that
    /// failed a moment ago are not tried again until the retry pause has passed. A server not
    /// ready within the catalogue wait is listed as unreachable with the reason, and its
    /// opening goes on for the next turn.
    QCoro::Task<QString> catalogue();

    /// Stops every kept server; the next use opens fresh connections.
    void shutdownAll();
    /// shutdownAll(), then waits for the programs to end, killing those still running after
    /// the grace: for the application's end, when no timer fires any more.
    void stopAllAndWait();

    /// The reason of the server's last failed attempt, if one was recorded.
    [[nodiscard]] std::optional<QString> failureReason(const QString& name) const;

    // How long catalogue() leaves a failed server alone, and the transports' time-outs.
    void setRetryPause(std::chrono::milliseconds pause) { m_retryPause = pause; }
    void setCatalogueWait(std::chrono::milliseconds wait) { m_catalogueWait = wait; }
    void setServerOptions(MCPServerConnection::Options options) { m_serverOptions = options; }
    void setHttpOptions(MCPHTTPConnection::Options options) { m_httpOptions = options; }

private:
    [[nodiscard]] Config readConfig() const;
    class Attempt;

    QCoro::Task<std::shared_ptr<MCPConnection>> open(QString name);
    // connection(), waited for no longer than `limit` since its opening began.
    QCoro::Task<std::shared_ptr<MCPConnection>> connectionWithin(QString name,
                                                                 std::chrono::milliseconds limit);
    std::optional<QString> refusedToken(const Declared& server) const;
    void recordFailure(const QString& name, std::optional<QString> reason);

    std::optional<QString> m_configOverride;
    QHash<QString, std::shared_ptr<MCPConnection>> m_connections;
    QHash<QString, QString> m_echecsHandshake;
    // When each server's last failed attempt began.
    QHash<QString, QElapsedTimer> m_failedAt;
    QHash<QString, std::shared_ptr<Attempt>> m_attempts;
    // Grows with every shutdownAll(), so that an attempt begun before it is not kept after.
    quint64 m_generation = 0;
    std::chrono::milliseconds m_retryPause{30'000};
    std::chrono::milliseconds m_catalogueWait{20'000};
    MCPServerConnection::Options m_serverOptions;
    MCPHTTPConnection::Options m_httpOptions;
};
