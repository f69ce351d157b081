#pragma once

#include "backends/mcp/MCPConnection.h"

#include <QByteArray>
#include <QUrl>
#include <chrono>

class QNetworkAccessManager;

/// A remote MCP server reached at one address: every message is an HTTP POST whose reply comes
/// back in the body of the response, as one JSON object or as an event stream. Carries the
/// session identifier the server hands out, an optional Bearer token, and a French sentence
/// for the last failure seen.
///
/// An event stream is read as it arrives: the exchange ends as soon as the reply to the
/// request is in, even when the server keeps the stream open afterwards.
///
/// A tool call is never sent twice unless the server cannot have run it: it is repeated, after
/// a new handshake, only when the server said the session is gone (404, 410) or when the
/// request never reached the server. Redirects stay on the same server, so the token never
/// travels elsewhere.
class MCPHTTPConnection final : public MCPConnection {
public:
    struct Options {
        // Each is the whole exchange's limit, however busy the stream: a server that keeps
        // sending keep-alives after its answer (or instead of one) is cut at the limit.
        std::chrono::milliseconds handshakeTimeout{30'000};
        std::chrono::milliseconds callTimeout{300'000};
        // A response body past this size is cut and the connection given up.
        qint64 maxMessageBytes = qint64(32) << 20;
    };

    /// Nothing when `url` is not a valid http or https address. Nothing is sent yet.
    static std::shared_ptr<MCPHTTPConnection> create(QString serverName, QString url,
                                                     std::optional<QString> token, Options options);
    static std::shared_ptr<MCPHTTPConnection> create(QString serverName, QString url,
                                                     std::optional<QString> token);

    [[nodiscard]] QList<MCPTool> tools() const override { return m_tools; }
    [[nodiscard]] std::optional<QString> diagnostic() const override { return m_diagnostic; }
    // False once the server sent a body past the size cap: the registry then drops it.
    [[nodiscard]] bool isAlive() const override { return !m_oversized; }
    QCoro::Task<bool> handshake() override;
    QCoro::Task<MCPCallResult> call(QString name, QJsonObject arguments) override;
    // Nothing stays open between requests.
    void shutdown() override {}

    [[nodiscard]] QString serverName() const { return m_serverName; }
    [[nodiscard]] std::optional<QString> sessionID() const { return m_sessionID; }

    /// The reply object for request `id` in a response body. An event stream (when the content
    /// type says so, or, without a content type, when its first 256 bytes hold "data:") gives
    /// the last "data:" line whose object carries that integer id; any other body is one JSON
    /// object, whatever its id.
    static std::optional<QJsonObject> decodeReply(const QByteArray& body,
                                                  const QString& contentType, qint64 id);

private:
    // What one POST brought back.
    struct Posted {
        std::optional<QJsonObject> reply;
        std::optional<int> status;
        // The request never reached the server (refused, unknown host, TLS set-up failed).
        bool neverSent = false;
    };

    MCPHTTPConnection(QString serverName, QUrl url, std::optional<QString> token, Options options);
    QCoro::Task<Posted> post(QJsonObject message, std::chrono::milliseconds timeout);
    QCoro::Task<Posted> request(QString method, QJsonObject params,
                                std::chrono::milliseconds timeout);
    QString failureText() const;

    QString m_serverName;
    QUrl m_url;
    std::optional<QString> m_token;
    Options m_options;
    QList<MCPTool> m_tools;
    qint64 m_nextId = 0;
    std::optional<QString> m_sessionID;
    std::optional<QString> m_diagnostic;
    bool m_oversized = false;
};
