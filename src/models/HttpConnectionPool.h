#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QTcpSocket;

/// The idle connections of the streamed requests, one per server at most, so that an agent's
/// next step reaches its model server without a new connection (and, for a cloud server,
/// without a new TLS handshake). A kept connection that the server closes, or that receives
/// anything while idle, is dropped. Only the thread that first used it keeps connections; on
/// any other thread nothing is kept.
class HttpConnectionPool : public QObject {
    Q_OBJECT

public:
    /// The idle connection to `server` ("https://host:443"), handed to `owner`; null when
    /// there is none.
    static QTcpSocket* take(const QString& server, QObject* owner);
    /// Keeps `socket`, connected to `server` and at the end of an exchange, for the next
    /// request; a connection already kept for that server is closed.
    static void keep(const QString& server, QTcpSocket* socket);

private:
    explicit HttpConnectionPool(QObject* parent);
    static HttpConnectionPool* forThisThread();
    void drop(const QString& server);

    QHash<QString, QTcpSocket*> m_idle;
};
