/*
 * Turns calls on a pilot page into messages for the web worker, stamped with the page's number so
 * that several pages can share one worker. The worker's messages come back through take(), which
 * updates the mirrored state and emits the signals. The getters read only that mirror, so
 * isLoading() right after load() keeps its old answer until the worker reports. If the worker
 * dies, end() settles whatever still waits.
 */
#include "backends/web/RemotePilotPage.h"

#include "backends/web/WebWorker.h"
#include "backends/web/WebWorkerProtocol.h"

using namespace std::chrono_literals;

namespace {

// A capture is quick in the worker; a worker that does not answer in this time has none.
constexpr auto grabLimit = 20s;

const QString kindKey = QStringLiteral("kind");
const QString pageKey = QStringLiteral("page");

} // namespace

RemotePilotPage::RemotePilotPage(WebWorker* worker, QObject* parent)
    : PilotPage(parent)
    , m_worker(worker) {
    // Without a live worker nothing is connected, so isReady() stays false for good.
    if (!m_worker || !m_worker->alive()) return;
    m_page = m_worker->nextId();
    // Ready until the worker says otherwise: a load on a page it could not make fails there.
    m_ready = true;
    // Connected before the page is requested, so that no early answer about it is missed.
    connect(m_worker, &WebWorker::received, this, &RemotePilotPage::take);
    connect(m_worker, &WebWorker::died, this, &RemotePilotPage::end);
    send(WebWorkerProtocol::pageNew);
}

RemotePilotPage::~RemotePilotPage() {
    // Also a page the worker could not make: it still holds its remains.
    if (m_worker) send(WebWorkerProtocol::pageDelete);
}

void RemotePilotPage::send(const QString& kind, QVariantMap fields) {
    if (!m_worker) return;
    fields.insert(kindKey, kind);
    fields.insert(pageKey, m_page);
    m_worker->send(fields);
}

void RemotePilotPage::setRemoteAllowed(bool allowed) {
    send(WebWorkerProtocol::pageRemote, {{QStringLiteral("allowed"), allowed}});
}

void RemotePilotPage::load(const QUrl& address) {
    if (!isReady()) return;
    send(WebWorkerProtocol::pageLoad, {{QStringLiteral("url"), address}});
}

void RemotePilotPage::stop() {
    send(WebWorkerProtocol::pageStop);
}

void RemotePilotPage::evaluate(quint64 id, const QString& script) {
    if (!isReady()) return;
    // Remembered until its value arrives, so that end() can answer it if the worker dies first.
    m_scripts.insert(id);
    send(WebWorkerProtocol::pageEvaluate,
         {{QStringLiteral("script"), id}, {QStringLiteral("source"), script}});
}

QCoro::Task<QByteArray> RemotePilotPage::grabPNG() {
    if (!isReady()) co_return QByteArray();
    QVariantMap message;
    message.insert(kindKey, WebWorkerProtocol::pageGrab);
    message.insert(pageKey, m_page);
    // No answer and an answer without a picture both give empty bytes. No member is read after the
    // wait.
    const auto answer = co_await m_worker->request(std::move(message), grabLimit);
    co_return answer ? answer->value(QStringLiteral("png")).toByteArray() : QByteArray();
}

void RemotePilotPage::take(const QVariantMap& message) {
    // The signal reaches the pages of the worker alike; each keeps only messages bearing its own
    // number.
    if (message.value(pageKey).toULongLong() != m_page) return;
    const QString kind = message.value(kindKey).toString();
    if (kind == WebWorkerProtocol::pageState) {
        m_ready = message.value(QStringLiteral("ready")).toBool();
        m_loading = message.value(QStringLiteral("loading")).toBool();
        m_url = message.value(QStringLiteral("url")).toUrl();
        emit stateChanged();
    } else if (kind == WebWorkerProtocol::pageSettled) {
        emit loadSettled(message.value(QStringLiteral("ok")).toBool());
    } else if (kind == WebWorkerProtocol::pageEnded) {
        emit loadEnded();
    } else if (kind == WebWorkerProtocol::pageScript) {
        const quint64 id = message.value(QStringLiteral("script")).toULongLong();
        m_scripts.remove(id);
        emit scriptFinished(id, message.value(QStringLiteral("value")));
    }
}

void RemotePilotPage::end() {
    const bool wasLoading = m_loading;
    // Cleared before any signal goes out, so that a slot asking isReady() or isLoading() already
    // sees the page as ended. The last address stays.
    m_ready = false;
    m_loading = false;
    m_worker = nullptr;
    // What waits on the page learns at once that nothing more comes.
    const QSet<quint64> scripts = std::exchange(m_scripts, {});
    for (const quint64 id : scripts)
        emit scriptFinished(id, QVariant());
    // Sent even when no load was under way, unlike loadEnded().
    emit loadSettled(false);
    if (wasLoading) emit loadEnded();
    emit stateChanged();
}
