/*
 * Shares one worker process among its callers and turns its message stream into requests with
 * answers. request() puts an empty slot in m_waiting under a fresh id, sends, and sleeps until
 * take() fills the slot, fail() marks it lost or the time runs out. Messages that match no waiting
 * request leave through received().
 */
#include "backends/web/WebWorker.h"

#include "backends/web/WebWorkerProtocol.h"
#include "core/SignalOnce.h"
#include "core/ThreadOwners.h"
#include "platform/OnDemandLibrary.h"
#include "platform/WorkerProcess.h"

#include <QDeadlineTimer>

namespace {

QPointer<WebWorker> current;

} // namespace

WebWorker* WebWorker::running() {
    if (current && current->alive()) return current;
    // A dead worker's object goes at the program's end with the others: a request may still be
    // winding down on it.
    auto* worker = new WebWorker(ThreadOwners::holder());
    // The start is judged at once: a worker that is not alive here never becomes current, so the
    // next call tries again.
    if (!worker->alive()) {
        delete worker;
        return nullptr;
    }
    current = worker;
    return worker;
}

QString WebWorker::programPath() {
    return OnDemandLibrary::besideLibraryOf(reinterpret_cast<const void*>(&WebWorker::programPath),
                                            QStringLiteral("korvu-web-worker"));
}

WebWorker::WebWorker(QObject* parent)
    : QObject(parent)
    , m_process(new WorkerProcess(programPath(), {}, this)) {
    connect(m_process, &WorkerProcess::received, this, &WebWorker::take);
    connect(m_process, &WorkerProcess::died, this, &WebWorker::fail);
}

bool WebWorker::alive() const {
    return m_process->alive();
}

qint64 WebWorker::processId() const {
    return m_process->processId();
}

void WebWorker::send(const QVariantMap& message) {
    m_process->send(WebWorkerProtocol::encode(message));
}

QCoro::Task<std::optional<QVariantMap>> WebWorker::request(QVariantMap message,
                                                           std::chrono::milliseconds limit) {
    if (!alive()) co_return std::nullopt;
    const quint64 id = nextId();
    message.insert(QStringLiteral("id"), id);
    // The slot must exist before an answer can come, since take() matches only ids already in
    // m_waiting.
    m_waiting.insert(id, std::nullopt);
    send(message);
    const QDeadlineTimer deadline(limit);
    // answered() fires for other ids too, so each wake-up checks this request's own slot and waits
    // only for the time left.
    while (!m_waiting.value(id) && !deadline.hasExpired())
        co_await SignalOnce(
            this, &WebWorker::answered,
            {.limit = std::chrono::milliseconds(deadline.remainingTime()), .owner = this});
    // Removing the slot closes the request: an answer after the limit finds no id and goes out
    // through received().
    const std::optional<QVariantMap> answer = m_waiting.take(id);
    // An empty map is the mark left by fail(); a real answer holds at least its id.
    if (!answer || answer->isEmpty()) co_return std::nullopt;
    co_return answer;
}

void WebWorker::take(const QByteArray& bytes) {
    const QVariantMap message = WebWorkerProtocol::decode(bytes);
    if (message.isEmpty()) return;
    const QVariant id = message.value(QStringLiteral("id"));
    if (id.isValid() && m_waiting.contains(id.toULongLong())) {
        m_waiting.insert(id.toULongLong(), message);
        emit answered(id.toULongLong(), message);
        return;
    }
    emit received(message);
}

void WebWorker::fail() {
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end(); ++waiting)
        if (!waiting.value()) waiting.value() = QVariantMap();
    // keys() is a copy, because a request woken by the signal may remove its slot from m_waiting
    // during the loop.
    for (const quint64 id : m_waiting.keys())
        emit answered(id, {});
    emit died();
}
