/*
 * Turns messages into bytes and back, and a check report into a map that can travel inside such a
 * message. encode() and decode() must use the same stream version, and fromReport() and toReport()
 * the same key names, so a new report field has to be added to both.
 */
#include "backends/web/WebWorkerProtocol.h"

#include <QDataStream>
#include <QIODevice>

namespace WebWorkerProtocol {

namespace {

// Both sides are built together; a fixed version keeps the stream's layout explicit.
constexpr auto streamVersion = QDataStream::Qt_6_4;

} // namespace

QByteArray encode(const QVariantMap& message) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << message;
    return bytes;
}

QVariantMap decode(const QByteArray& bytes) {
    QDataStream stream(bytes);
    stream.setVersion(streamVersion);
    QVariantMap message;
    stream >> message;
    // Truncated or foreign bytes leave the stream in an error state, and whatever was read so far
    // is dropped. An encoded empty map also comes back empty, so a caller cannot tell the two
    // apart.
    if (stream.status() != QDataStream::Ok) return {};
    return message;
}

QVariantMap fromReport(const WebCheck::Report& report) {
    QVariantMap fields{{QStringLiteral("issues"), report.issues},
                       {QStringLiteral("title"), report.title},
                       {QStringLiteral("canvasCount"), report.canvasCount},
                       {QStringLiteral("timedOut"), report.timedOut},
                       {QStringLiteral("orphanSelectors"), report.orphanSelectors},
                       {QStringLiteral("scrolls"), report.scrolls},
                       {QStringLiteral("quality"), report.quality}};
    // The optional fields get a key only when they hold a value; the absence of the key is what
    // carries "not set".
    if (report.dominantShare) fields.insert(QStringLiteral("dominantShare"), *report.dominantShare);
    if (report.screenshotPNG) fields.insert(QStringLiteral("screenshotPNG"), *report.screenshotPNG);
    return fields;
}

WebCheck::Report toReport(const QVariantMap& fields) {
    WebCheck::Report report;
    // A missing key does not fail: it reads as an empty list, an empty text, 0 or false.
    report.issues = fields.value(QStringLiteral("issues")).toStringList();
    report.title = fields.value(QStringLiteral("title")).toString();
    report.canvasCount = fields.value(QStringLiteral("canvasCount")).toInt();
    report.timedOut = fields.value(QStringLiteral("timedOut")).toBool();
    report.orphanSelectors = fields.value(QStringLiteral("orphanSelectors")).toStringList();
    report.scrolls = fields.value(QStringLiteral("scrolls")).toBool();
    report.quality = fields.value(QStringLiteral("quality")).toStringList();
    if (fields.contains(QStringLiteral("dominantShare")))
        report.dominantShare = fields.value(QStringLiteral("dominantShare")).toDouble();
    if (fields.contains(QStringLiteral("screenshotPNG")))
        report.screenshotPNG = fields.value(QStringLiteral("screenshotPNG")).toByteArray();
    return report;
}

} // namespace WebWorkerProtocol
