/*
 * Builds request addresses, signs requests, and follows a QNetworkReply through waiting, time
 * limit and release. The functions keep no state of their own.
 */
#include "models/HttpSupport.h"

#include "core/SignalOnce.h"

#include <QTimer>

namespace HttpSupport {

QUrl appendPath(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString joined = base.path();
    // An empty base path becomes "/" here, so the joined path is absolute.
    if (!joined.endsWith(u'/')) joined += u'/';
    joined += path.startsWith(u'/') ? path.mid(1) : path;
    url.setPath(joined);
    return url;
}

void signWithBearer(QNetworkRequest& request, const QString& secret) {
    request.setRawHeader("Authorization", "Bearer " + secret.toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
}

std::optional<int> status(const QNetworkReply* reply) {
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid()) return std::nullopt;
    return code.toInt();
}

void ReplyDeleter::operator()(QNetworkReply* reply) const {
    if (!reply) return;
    // abort() emits finished() at once; cutting the connections first keeps it from reaching
    // listeners whose owner is going away.
    reply->disconnect();
    if (reply->isRunning()) reply->abort();
    reply->deleteLater();
}

void limitTotalTime(QNetworkReply* reply, int milliseconds) {
    // With the reply as context, the timer dies with it and the lambda never sees a deleted reply.
    QTimer::singleShot(milliseconds, reply, [reply] {
        if (!reply->isRunning()) return;
        reply->abort();
    });
}

QCoro::Task<> moreDataOrEnd(QNetworkReply* reply) {
    // Signals already emitted are not repeated, so waiting here could last forever.
    if (reply->bytesAvailable() > 0 || reply->isFinished()) co_return;
    // Data and the end may both come before the wait resumes: it resumes once. The caller
    // reads the reply next: a reply deleted meanwhile resumes nothing.
    co_await SignalOnce(reply, &QNetworkReply::readyRead, {.owner = reply})
        .orOn(reply, &QNetworkReply::finished);
}

} // namespace HttpSupport
