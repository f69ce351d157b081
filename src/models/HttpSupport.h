#pragma once

#include <QCoroTask>
#include <QNetworkReply>
#include <QUrl>
#include <memory>
#include <optional>

/// Small helpers shared by the model-access clients.
namespace HttpSupport {

/// `base` with `path` appended as path components: "https://h/x" + "api/me" gives
/// "https://h/x/api/me", and a base ending in "/" gives no doubled slash.
QUrl appendPath(const QUrl& base, const QString& path);

/// Sets "Authorization: Bearer <secret>"; a redirect may then only stay on the same server,
/// so that the secret never reaches another one.
void signWithBearer(QNetworkRequest& request, const QString& secret);

/// The HTTP status of a reply, or nothing when no HTTP answer came.
std::optional<int> status(const QNetworkReply* reply);

/// Aborts the reply when it is still running, then deletes it from the event loop. An owner
/// that goes away (a finished or dropped coroutine) thereby ends its request at once.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const;
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

/// Returns once the reply has more data to read or has finished.
QCoro::Task<> moreDataOrEnd(QNetworkReply* reply);

/// Aborts the reply when it has not finished within `milliseconds` in total, however busy
/// the transfer is (the idle limit is the request's transfer time-out).
void limitTotalTime(QNetworkReply* reply, int milliseconds);

} // namespace HttpSupport
