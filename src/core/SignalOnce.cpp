#include "core/SignalOnce.h"

#include "core/CancellationToken.h"

#include <QMetaObject>

SignalOnce::~SignalOnce() = default;

void SignalOnce::Waker::arm(const Options& options) {
    if (options.owner) {
        m_owned = true;
        m_owner = options.owner;
        listen(QObject::connect(options.owner, &QObject::destroyed, this, [this] { abandon(); }));
    }
    if (options.token) {
        if (options.token->isCancelled()) {
            finish(End::cancelled);
            return;
        }
        listen(QObject::connect(options.token, &CancellationToken::cancelled, this,
                                [this] { finish(End::cancelled); }));
    }
    if (options.limit.count() >= 0) {
        m_limit.setSingleShot(true);
        listen(
            QObject::connect(&m_limit, &QTimer::timeout, this, [this] { finish(End::timedOut); }));
        m_limit.start(options.limit);
    }
}

void SignalOnce::Waker::listen(QMetaObject::Connection connection) {
    // Listening after the end would only post a second resume.
    if (m_end) {
        QObject::disconnect(connection);
        return;
    }
    m_connections.push_back(std::move(connection));
}

void SignalOnce::Waker::finish(End end) {
    if (m_end) return;
    m_end = end;
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
    m_limit.stop();
    if (m_waiting) post();
}

void SignalOnce::Waker::abandon() {
    finish(End::senderGone);
    m_waiting = {};
}

void SignalOnce::Waker::suspend(std::coroutine_handle<> waiting) {
    if (abandoned()) return;
    m_waiting = waiting;
    if (m_end) post();
}

void SignalOnce::Waker::post() {
    // Posted to this object: when the wait is destroyed first, the resume goes with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (abandoned()) return;
            if (const std::coroutine_handle<> waiting = std::exchange(m_waiting, {}))
                waiting.resume();
        },
        Qt::QueuedConnection);
}
