#include "models/HttpSupport.h"

#include <QCoroSignal>
#include <QTimer>

namespace {

// Carries the first sign of life of a reply to one waiting coroutine.
class ReplyWaker : public QObject {
    Q_OBJECT

signals:
    void woken();
};

} // namespace

namespace HttpSupport {

QUrl appendPath(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString joined = base.path();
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
    reply->disconnect();
    if (reply->isRunning()) reply->abort();
    reply->deleteLater();
}

void limitTotalTime(QNetworkReply* reply, int milliseconds) {
    QTimer::singleShot(milliseconds, reply, [reply] {
        if (!reply->isRunning()) return;
        reply->abort();
    });
}

QCoro::Task<> moreDataOrEnd(QNetworkReply* reply) {
    if (reply->bytesAvailable() > 0 || reply->isFinished()) co_return;
    ReplyWaker waker;
    QObject::connect(reply, &QNetworkReply::readyRead, &waker, &ReplyWaker::woken);
    QObject::connect(reply, &QNetworkReply::finished, &waker, &ReplyWaker::woken);
    co_await qCoro(&waker, &ReplyWaker::woken);
}

} // namespace HttpSupport

#include "HttpSupport.moc"
