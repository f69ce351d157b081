#pragma once

#include "backends/web/WebCheck.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

/// What the program and its web worker (korvu-web-worker) say to each other: each message is a
/// map with a "kind", and for a request an "id" its answer repeats; a pilot page is named by
/// its "page" number. Shared by both sides.
namespace WebWorkerProtocol {

// The program asks:
inline const QString check = QStringLiteral("check");               // url, settle, timeout
inline const QString pdf = QStringLiteral("pdf");                   // url, timeout
inline const QString pageNew = QStringLiteral("pageNew");           // page
inline const QString pageRemote = QStringLiteral("pageRemote");     // page, allowed
inline const QString pageLoad = QStringLiteral("pageLoad");         // page, url
inline const QString pageStop = QStringLiteral("pageStop");         // page
inline const QString pageEvaluate = QStringLiteral("pageEvaluate"); // page, script, source
inline const QString pageGrab = QStringLiteral("pageGrab");         // page, id
inline const QString pageDelete = QStringLiteral("pageDelete");     // page
// The worker answers or tells:
inline const QString checked = QStringLiteral("checked");         // id, report
inline const QString printed = QStringLiteral("printed");         // id, has, pdf
inline const QString pageState = QStringLiteral("pageState");     // page, ready, loading, url
inline const QString pageSettled = QStringLiteral("pageSettled"); // page, ok
inline const QString pageEnded = QStringLiteral("pageEnded");     // page
inline const QString pageScript = QStringLiteral("pageScript");   // page, script, value
inline const QString pageGrabbed = QStringLiteral("pageGrabbed"); // page, id, png

QByteArray encode(const QVariantMap& message);
// An empty map for bytes that are not a message.
QVariantMap decode(const QByteArray& bytes);

QVariantMap fromReport(const WebCheck::Report& report);
WebCheck::Report toReport(const QVariantMap& fields);

} // namespace WebWorkerProtocol
