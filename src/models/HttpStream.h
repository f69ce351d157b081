#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>

class QTcpSocket;
class QTimer;

/// One HTTP/1.1 POST whose reply body is read as it arrives: the connection of a streamed
/// chat answer. A model server flushes every line as its own chunk; this reader decodes the
/// chunked framing in bulk, one socket read at a time, where a general HTTP client pays for
/// each chunk. Plain HTTP or TLS (system trust, host name checked); a connection that ends
/// its reply cleanly is kept for the next request to the same server (HttpConnectionPool);
/// redirects are not followed (a 3xx is a status like another).
///
/// Failures are reported as QNetworkReply codes, so callers treat it like any other reply.
/// Owned through HttpStream::Ptr, it aborts the connection when dropped.
class HttpStream : public QObject {
    Q_OBJECT

public:
    struct Deleter {
        void operator()(HttpStream* stream) const;
    };
    using Ptr = std::unique_ptr<HttpStream, Deleter>;

    /// Starts the request at once. `idleTimeoutMs` bounds each wait for data, `totalTimeoutMs`
    /// the whole exchange.
    static Ptr post(const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& headers,
                    const QByteArray& body, int idleTimeoutMs, int totalTimeoutMs);
    ~HttpStream() override;

    /// The reply's status once its head has arrived.
    [[nodiscard]] std::optional<int> status() const { return m_status; }
    [[nodiscard]] bool isFinished() const { return m_finished; }
    [[nodiscard]] QNetworkReply::NetworkError error() const { return m_error; }
    [[nodiscard]] QString errorString() const { return m_errorString; }
    /// Decoded body bytes received and not yet taken.
    [[nodiscard]] qsizetype bytesAvailable() const { return m_body.size(); }
    /// Hands over the decoded body bytes received so far, without copying them.
    [[nodiscard]] QByteArray takeBody();
    /// The decoded body bytes received and not yet taken, valid until the next event or call.
    [[nodiscard]] QByteArrayView body() const { return m_body; }
    /// Body bytes announced by the server (chunk size or length) and not received yet.
    [[nodiscard]] qint64 bodyAnnounced() const {
        return m_stage == Stage::chunkData || m_stage == Stage::lengthBody ? m_remaining : 0;
    }
    /// Drops what body() showed, keeping its memory for the bytes to come: a long stream
    /// reuses one buffer instead of touching new memory on every read.
    void dropBody() { m_body.truncate(0); }
    /// Ends the exchange at once; it finishes with OperationCanceledError.
    void abort();
    /// Returns once more body bytes are available or the exchange has finished.
    QCoro::Task<> moreDataOrEnd();

signals:
    void changed();

private:
    HttpStream() = default;
    void connectToServer(QTcpSocket* kept);
    void send();
    void readSocket();
    void socketClosed();
    void socketFailed();
    // Decodes what the raw buffer holds; false when the reply is malformed.
    bool decode();
    bool parseHead();
    void succeed();
    void fail(QNetworkReply::NetworkError error, const QString& text);

    enum class Stage {
        head,
        chunkSize,
        chunkData,
        chunkEnd,
        lengthBody,
        bodyToClose,
        done
    };

    QTcpSocket* m_socket = nullptr;
    QString m_server; // "scheme://host:port", the key of its kept connection
    QString m_host;
    quint16 m_port = 0;
    bool m_tls = false;
    // On a kept connection the request is sent again on a new one if the server had closed it.
    bool m_reused = false;
    QByteArray m_resend;
    // Whether the connection may carry another request once the reply has ended.
    bool m_keepAlive = false;
    bool m_cleanEnd = false;
    QTimer* m_idle = nullptr;
    QTimer* m_total = nullptr;
    QByteArray m_request;
    QByteArray m_raw;
    qsizetype m_rawOffset = 0;
    QByteArray m_body;
    Stage m_stage = Stage::head;
    qint64 m_remaining = 0;
    std::optional<int> m_status;
    bool m_finished = false;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    QString m_errorString;
};
