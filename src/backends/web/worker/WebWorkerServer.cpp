/*
 * Bytes from the socket gather in a buffer, are cut into messages and go to take(), which picks
 * the handler by the message's kind. Pages are kept under numbers the program chooses, and a
 * page's signals go back as messages carrying that number. Checks, PDFs and grabs run as
 * coroutines, so their answers may leave in another order than the requests came; each repeats its
 * request's id.
 */
#include "backends/web/worker/WebWorkerServer.h"

#include "backends/web/PilotPage.h"
#include "backends/web/WebEngineTools.h"
#include "backends/web/WebWorkerProtocol.h"
#include "platform/WorkerProcess.h"

#include <QCoreApplication>
#include <QJSValue>
#include <QLocalSocket>

namespace P = WebWorkerProtocol;

namespace {

const QString kindKey = QStringLiteral("kind");
const QString idKey = QStringLiteral("id");
const QString pageKey = QStringLiteral("page");

// A script's value as it can cross to the program: a script object becomes plain data.
QVariant plain(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

} // namespace

// A descriptor the socket refuses leaves nothing connected, which main() sees through connected().
// The quit is queued because quit() has no effect before the event loop runs: a socket that closes
// earlier still ends the process once exec() starts.
WebWorkerServer::WebWorkerServer(WebEngineTools* tools, int socket, QObject* parent)
    : QObject(parent)
    , m_tools(tools)
    , m_socket(new QLocalSocket(this)) {
    if (!m_socket->setSocketDescriptor(socket)) return;
    connect(m_socket, &QLocalSocket::readyRead, this, &WebWorkerServer::readAvailable);
    // The program is gone or done with the worker.
    connect(m_socket, &QLocalSocket::disconnected, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
}

bool WebWorkerServer::connected() const {
    return m_socket->state() == QLocalSocket::ConnectedState;
}

void WebWorkerServer::readAvailable() {
    // A stream keeps no message boundaries: one read may bring half a message or several, so the
    // bytes must outlive this call.
    m_buffer += m_socket->readAll();
    for (const QByteArray& bytes : WorkerProcess::takeMessages(m_buffer)) {
        const QVariantMap message = P::decode(bytes);
        if (!message.isEmpty()) take(message);
    }
}

// The socket writes in call order, so a state sent before another message also arrives before it.
void WebWorkerServer::send(const QVariantMap& message) {
    m_socket->write(WorkerProcess::frame(P::encode(message)));
}

// A number without a page is reported as not ready, not loading and with an empty address.
void WebWorkerServer::sendState(quint64 page) {
    PilotPage* view = m_pages.value(page);
    send({{kindKey, P::pageState},
          {pageKey, page},
          {QStringLiteral("ready"), view && view->isReady()},
          {QStringLiteral("loading"), view && view->isLoading()},
          {QStringLiteral("url"), view ? view->url() : QUrl()}});
}

// The kinds tested before the null check need no existing page; every branch after it may use the
// view freely. A kind that matches nothing is ignored.
void WebWorkerServer::take(const QVariantMap& message) {
    const QString kind = message.value(kindKey).toString();
    const quint64 page = message.value(pageKey).toULongLong();
    PilotPage* view = m_pages.value(page);
    if (kind == P::check) {
        check(message);
    } else if (kind == P::pdf) {
        pdf(message);
    } else if (kind == P::pageNew) {
        newPage(page);
    } else if (kind == P::pageGrab) {
        grab(message);
    } else if (kind == P::pageDelete) {
        // An unknown number gives null here, which delete accepts.
        delete m_pages.take(page);
    } else if (!view) {
        return;
    } else if (kind == P::pageRemote) {
        view->setRemoteAllowed(message.value(QStringLiteral("allowed")).toBool());
    } else if (kind == P::pageLoad) {
        // No load starts in this case, so no signal would report its end; the failure is sent here
        // instead.
        if (!view->isReady()) {
            send({{kindKey, P::pageSettled}, {pageKey, page}, {QStringLiteral("ok"), false}});
            return;
        }
        view->load(message.value(QStringLiteral("url")).toUrl());
        sendState(page);
    } else if (kind == P::pageStop) {
        view->stop();
    } else if (kind == P::pageEvaluate) {
        view->evaluate(message.value(QStringLiteral("script")).toULongLong(),
                       message.value(QStringLiteral("source")).toString());
    }
}

void WebWorkerServer::newPage(quint64 page) {
    // A repeated number keeps its first page. A second one would replace it in the table while
    // both sent messages under the same number.
    if (m_pages.contains(page)) return;
    PilotPage* view = m_tools->newPilotPage(this);
    m_pages.insert(page, view);
    // The state goes first, so that the program sees where the page is when the load ends.
    connect(view, &PilotPage::stateChanged, this, [this, page] { sendState(page); });
    connect(view, &PilotPage::loadSettled, this, [this, page](bool ok) {
        sendState(page);
        send({{kindKey, P::pageSettled}, {pageKey, page}, {QStringLiteral("ok"), ok}});
    });
    connect(view, &PilotPage::loadEnded, this, [this, page] {
        sendState(page);
        send({{kindKey, P::pageEnded}, {pageKey, page}});
    });
    connect(view, &PilotPage::scriptFinished, this,
            [this, page](quint64 id, const QVariant& value) {
                send({{kindKey, P::pageScript},
                      {pageKey, page},
                      {QStringLiteral("script"), id},
                      {QStringLiteral("value"), plain(value)}});
            });
    // Whatever the page signalled before the connections above went unheard, so its first state is
    // sent explicitly.
    sendState(page);
}

// Each request runs on its own; its answer names it.
void WebWorkerServer::check(QVariantMap message) {
    // Everything is passed as a parameter and nothing captured: parameters live in the coroutine's
    // frame, while captures would die with this temporary lambda at the first suspension.
    [](WebWorkerServer* self, QVariantMap message) -> QCoro::Task<> {
        const QPointer<WebWorkerServer> alive = self;
        const WebCheck::Report report =
            co_await self->m_tools->check(message.value(QStringLiteral("url")).toUrl(),
                                          message.value(QStringLiteral("settle")).toDouble(),
                                          message.value(QStringLiteral("timeout")).toDouble());
        // The server may be destroyed during the wait; self must not be touched before this test.
        if (!alive) co_return;
        self->send({{kindKey, P::checked},
                    {idKey, message.value(idKey)},
                    {QStringLiteral("report"), P::fromReport(report)}});
    }(this, std::move(message));
}

void WebWorkerServer::pdf(QVariantMap message) {
    [](WebWorkerServer* self, QVariantMap message) -> QCoro::Task<> {
        const QPointer<WebWorkerServer> alive = self;
        const std::optional<QByteArray> pdf =
            co_await self->m_tools->pdf(message.value(QStringLiteral("url")).toUrl(),
                                        message.value(QStringLiteral("timeout")).toDouble());
        if (!alive) co_return;
        // "has" tells a missing PDF from an empty one, as both send empty bytes.
        self->send({{kindKey, P::printed},
                    {idKey, message.value(idKey)},
                    {QStringLiteral("has"), pdf.has_value()},
                    {QStringLiteral("pdf"), pdf.value_or(QByteArray())}});
    }(this, std::move(message));
}

void WebWorkerServer::grab(QVariantMap message) {
    [](WebWorkerServer* self, QVariantMap message) -> QCoro::Task<> {
        const QPointer<WebWorkerServer> alive = self;
        const quint64 page = message.value(pageKey).toULongLong();
        QPointer<PilotPage> view = self->m_pages.value(page);
        // Not in a conditional expression: GCC 12 destroys its temporaries twice around a
        // co_await there.
        QByteArray png;
        // For an unknown page the image stays empty, yet the answer is still sent, so the request
        // does not stay open.
        if (view) png = co_await view->grabPNG();
        if (!alive) co_return;
        self->send({{kindKey, P::pageGrabbed},
                    {idKey, message.value(idKey)},
                    {pageKey, page},
                    {QStringLiteral("png"), png}});
    }(this, std::move(message));
}
