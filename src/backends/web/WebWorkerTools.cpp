/*
 * Carries out web checks and PDF exports by sending a message to the shared worker and unpacking
 * its answer. Both calls obtain the worker first, then wait a little longer than the work itself
 * may take, and turn a missing worker or answer into a failure value. Pilot pages are handed the
 * worker and talk to it themselves.
 */
#include "backends/web/WebWorkerTools.h"

#include "backends/web/RemotePilotPage.h"
#include "backends/web/WebWorker.h"
#include "backends/web/WebWorkerProtocol.h"

using namespace std::chrono_literals;

namespace {

// Beyond the request's own time: the worker's start, the engine's, and the page's capture.
constexpr auto startAndSpare = 60s;

// Negative times count as zero and fractions of a millisecond are cut. A check with 2 s to settle
// and a 20 s timeout waits 22000 + 60000 = 82000 ms.
std::chrono::milliseconds limitFor(double seconds) {
    return std::chrono::milliseconds(static_cast<qint64>(std::max(seconds, 0.0) * 1000)) +
           startAndSpare;
}

// The failure travels as an ordinary report with one issue, so callers need no separate error
// path.
WebCheck::Report failedCheck(const QString& reason) {
    WebCheck::Report report;
    report.issues.append(QStringLiteral("Moteur web indisponible : ") + reason);
    return report;
}

} // namespace

QCoro::Task<WebCheck::Report> WebWorkerTools::check(QUrl url, double settleSeconds,
                                                    double timeout) {
    WebWorker* worker = WebWorker::running();
    if (!worker) co_return failedCheck(QStringLiteral("korvu-web-worker ne demarre pas"));
    QVariantMap message;
    message.insert(QStringLiteral("kind"), WebWorkerProtocol::check);
    message.insert(QStringLiteral("url"), url);
    message.insert(QStringLiteral("settle"), settleSeconds);
    message.insert(QStringLiteral("timeout"), timeout);
    const auto answer =
        co_await worker->request(std::move(message), limitFor(settleSeconds + timeout));
    // No answer means that the worker died or that the limit passed; both give this same issue.
    if (!answer) co_return failedCheck(QStringLiteral("korvu-web-worker s'est arrete"));
    co_return WebWorkerProtocol::toReport(answer->value(QStringLiteral("report")).toMap());
}

QCoro::Task<std::optional<QByteArray>> WebWorkerTools::pdf(QUrl url, double timeout) {
    WebWorker* worker = WebWorker::running();
    if (!worker) co_return std::nullopt;
    QVariantMap message;
    message.insert(QStringLiteral("kind"), WebWorkerProtocol::pdf);
    message.insert(QStringLiteral("url"), url);
    message.insert(QStringLiteral("timeout"), timeout);
    const auto answer = co_await worker->request(std::move(message), limitFor(timeout));
    // "has" tells a finished export from a failed one, so the bytes are read only when it is true.
    if (!answer || !answer->value(QStringLiteral("has")).toBool()) co_return std::nullopt;
    co_return answer->value(QStringLiteral("pdf")).toByteArray();
}

PilotPage* WebWorkerTools::newPilotPage(QObject* parent) {
    return new RemotePilotPage(WebWorker::running(), parent);
}
