/*
 * Hands page checks and PDF exports to the web engine's tools, and holds the helpers that work
 * without the engine: gathering issue texts and measuring how uniform a picture is. A missing
 * engine becomes an issue in a report, but just an empty result for a PDF.
 */
#include "backends/web/WebCheck.h"

#include "backends/web/WebEngineTools.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSet>
#include <algorithm>

namespace WebCheck {

namespace {

constexpr int sampleGrid = 48;

} // namespace

void Collector::add(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) issues.append(trimmed);
}

QStringList Collector::uniqueIssues() const {
    QStringList unique;
    QSet<QString> seen;
    for (const QString& issue : issues) {
        // The set only answers whether a text was seen; the list keeps the order of arrival.
        if (seen.contains(issue)) continue;
        seen.insert(issue);
        unique.append(issue);
    }
    return unique;
}

std::optional<double> dominantColourShare(const std::optional<QByteArray>& png) {
    if (!png) return std::nullopt;
    const QImage image = QImage::fromData(*png, "PNG");
    // Beyond 48 pixels each way, the sample points are all distinct: a width of 480 gives columns
    // 0, 10, up to 470.
    if (image.isNull() || image.width() <= sampleGrid || image.height() <= sampleGrid)
        return std::nullopt;
    QHash<int, int> buckets;
    int counted = 0;
    for (int i = 0; i < sampleGrid; ++i) {
        for (int j = 0; j < sampleGrid; ++j) {
            const QColor colour =
                image.pixelColor(image.width() * i / sampleGrid, image.height() * j / sampleGrid);
            if (!colour.isValid()) continue;
            // Each channel is cut to 0..15 and takes its own four bits, so near shades share a
            // bucket: grey 128 gives 7 per channel, hence 7 * 256 + 7 * 16 + 7 = 1911.
            const int key = static_cast<int>(colour.redF() * 15) * 256 +
                            static_cast<int>(colour.greenF() * 15) * 16 +
                            static_cast<int>(colour.blueF() * 15);
            ++buckets[key];
            ++counted;
        }
    }
    if (counted == 0) return std::nullopt;
    int largest = 0;
    for (const int count : std::as_const(buckets))
        largest = std::max(largest, count);
    return static_cast<double>(largest) / counted;
}

QCoro::Task<Report> run(QUrl url, double settleSeconds, double timeout) {
    QString error;
    WebEngineTools* tools = WebEngineTools::hidden(&error);
    if (!tools) {
        Report report;
        report.issues.append(QStringLiteral("Moteur web indisponible : ") + error);
        co_return report;
    }
    co_return co_await tools->check(std::move(url), settleSeconds, timeout);
}

QCoro::Task<std::optional<QByteArray>> pdf(QUrl url, double timeout) {
    WebEngineTools* tools = WebEngineTools::hidden();
    if (!tools) co_return std::nullopt;
    co_return co_await tools->pdf(std::move(url), timeout);
}

} // namespace WebCheck
