#pragma once

#include "backends/mcp/MCPConnection.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <chrono>

class GroupProcess;
class QObject;

/// An MCP server started as a child process that speaks one JSON object per line over its
/// standard input and output; its standard error is discarded. Replies are matched to their
/// requests by identifier, in whatever order they come; a request without a reply within the
/// time-out, or whose server has exited, ends with none.
///
/// The program is the path exactly as declared (no PATH search, no shell), in its own process
/// group; it dies with the application. shutdown() closes its input, asks the group to end and
/// kills it after a short grace.
class MCPServerConnection final : public MCPConnection {
public:
    struct Options {
        std::chrono::milliseconds replyTimeout{20'000};
        std::chrono::milliseconds stopGrace{2'000};
        /// The longest line kept waiting for its end; a server that writes a longer one is
        /// dropped, as one whose reply over HTTP passes the same size.
        qsizetype maxLineBytes = qsizetype(32) << 20;
    };

    /// Starts the program and returns its connection; nothing when it cannot be launched.
    static QCoro::Task<std::shared_ptr<MCPServerConnection>>
    launch(QString serverName, QString command, QStringList args, Options options);
    static QCoro::Task<std::shared_ptr<MCPServerConnection>>
    launch(QString serverName, QString command, QStringList args);

    ~MCPServerConnection() override;

    [[nodiscard]] QList<MCPTool> tools() const override { return m_tools; }
    [[nodiscard]] std::optional<QString> diagnostic() const override { return std::nullopt; }
    [[nodiscard]] bool isAlive() const override;
    QCoro::Task<bool> handshake() override;
    QCoro::Task<MCPCallResult> call(QString name, QJsonObject arguments) override;
    void shutdown() override;

    /// How long later requests wait for their reply.
    void setReplyTimeout(std::chrono::milliseconds timeout) { m_options.replyTimeout = timeout; }

    /// The server's process id while it runs, else 0.
    [[nodiscard]] qint64 processId() const;

    /// Blocks until every server asked to stop has ended: after `grace`, whatever is left of
    /// each server's process group is killed. For the application's last moments, when no timer
    /// fires any more.
    static void finishStopping(std::chrono::milliseconds grace);

private:
    class Waiter;

    MCPServerConnection(QString serverName, Options options);
    QCoro::Task<std::optional<QJsonObject>> request(QString method, QJsonObject params);
    void write(const QJsonObject& message);
    void consume(const QByteArray& bytes);
    // Ends every waiting request with no reply: the server can answer none of them any more.
    void releaseAll();
    void stop();

    QString m_serverName;
    Options m_options;
    QPointer<GroupProcess> m_process;
    QByteArray m_buffer;
    qsizetype m_searched = 0; // the buffer's first bytes that hold no line end
    qint64 m_nextId = 0;
    QHash<qint64, QPointer<Waiter>> m_pending;
    QList<MCPTool> m_tools;
};
