/*
 * Lends out and takes back idle sockets, held in one pool that belongs to the application object
 * and works only on its thread. keep() stores a socket under its server and watches it; take()
 * removes it and gives it to a new owner; a socket that closes or receives bytes in between goes
 * through drop().
 */
#include "models/HttpConnectionPool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>

HttpConnectionPool::HttpConnectionPool(QObject* parent)
    : QObject(parent) {}

HttpConnectionPool* HttpConnectionPool::forThisThread() {
    static QPointer<HttpConnectionPool> pool;
    QCoreApplication* application = QCoreApplication::instance();
    if (!pool && application && QThread::currentThread() == application->thread())
        pool = new HttpConnectionPool(application);
    if (!pool || QThread::currentThread() != pool->thread()) return nullptr;
    return pool;
}

QTcpSocket* HttpConnectionPool::take(const QString& server, QObject* owner) {
    HttpConnectionPool* pool = forThisThread();
    if (!pool) return nullptr;
    QTcpSocket* socket = pool->m_idle.take(server);
    if (!socket) return nullptr;
    socket->disconnect(pool);
    // A close or stray bytes not yet seen by the loop: the connection is no longer clean.
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0) {
        socket->abort();
        socket->deleteLater();
        return nullptr;
    }
    socket->setParent(owner);
    return socket;
}

void HttpConnectionPool::keep(const QString& server, QTcpSocket* socket) {
    HttpConnectionPool* pool = forThisThread();
    if (!pool || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    pool->drop(server);
    socket->setParent(pool);
    pool->m_idle.insert(server, socket);
    // Compared with the stored socket, so a late signal cannot drop a successor kept for the same
    // server.
    const auto unusable = [pool, server, socket] {
        if (pool->m_idle.value(server) == socket) pool->drop(server);
    };
    connect(socket, &QTcpSocket::readyRead, pool, unusable);
    connect(socket, &QTcpSocket::disconnected, pool, unusable);
    connect(socket, &QTcpSocket::errorOccurred, pool, unusable);
}

void HttpConnectionPool::drop(const QString& server) {
    QTcpSocket* socket = m_idle.take(server);
    if (!socket) return;
    // Disconnected before the abort, whose own signal would otherwise run the watcher again;
    // deleted later because the call may come from a signal of this very socket.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
