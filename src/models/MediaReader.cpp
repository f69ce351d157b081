/*
 * Makes labels, scaled pictures, PDF text and outline grids out of local files. The coroutines
 * take a URL, turn it into a path and pass the blocking work to plain functions run through
 * QtConcurrent, resuming with their result. A step that fails yields an empty optional, which ends
 * the chain or, for pictures, leads to a second attempt through the HEIF converter. The one state
 * kept between calls is the PDF reader's entry point.
 */
#include "models/MediaReader.h"

#include "core/Text.h"
#include "models/pdf/PdfPages.h"
#include "platform/MediaTools.h"
#include "platform/OnDemandLibrary.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFileInfo>
#include <QImage>
#include <QtConcurrent>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Whole seconds, halves away from zero; a value that is no number counts as 0.
long long roundedSeconds(double seconds) {
    // llround has no defined result for infinity or NaN, so they are caught first.
    if (!std::isfinite(seconds)) return 0;
    return std::llround(seconds);
}

// `value` with `decimals` digits after a point, rounded as printf's "%.*f" rounds (exact halves
// to even) and whatever the locale.
QString fixedPoint(double value, int decimals) {
    // The fixed buffer avoids an allocation; a value too long for it makes to_chars report an
    // error and takes the QString path. As an example of the rounding, 2.25 with one decimal gives
    // "2.2".
    char text[64];
    const auto written =
        std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc()) return QString::number(value, 'f', decimals);
    return QString::fromLatin1(text, written.ptr - text);
}

// ISO media files (HEIF/HEIC among them) open with an "ftyp" box.
bool looksLikeIsoMedia(const QByteArray& data) {
    // A box starts with four bytes of size, then its type. Data too short gives a shorter slice,
    // which does not match.
    return data.mid(4, 4) == "ftyp";
}

// The encoded copy together with the dimensions of the picture before scaling, which the
// description shown to the model quotes.
struct ScaledJpeg {
    QByteArray jpeg;
    int sourceWidth = 0;
    int sourceHeight = 0;
};

// Decodes a picture and encodes a copy made smaller to fit maxDimension, never larger.
// Runs on a worker thread: large pictures take long to decode and scale.
std::optional<ScaledJpeg> scaledJpeg(const QByteArray& data, double maxDimension) {
    const QImage source = QImage::fromData(data);
    const int width = source.width();
    const int height = source.height();
    if (source.isNull() || width <= 0 || height <= 0) return std::nullopt;

    // The longer side decides and the cap at 1.0 prevents enlarging: 4000×3000 with a limit of
    // 1024 gives 0.256, hence 1024×768.
    const double factor = std::min(maxDimension / std::max(width, height), 1.0);
    // A very thin picture could round to zero: 10000×3 scaled by 0.1 has a height of 0.3, which is
    // raised to 1.
    const int targetWidth = std::max(1, int(std::lround(factor * width)));
    const int targetHeight = std::max(1, int(std::lround(factor * height)));
    QImage scaled = (targetWidth == width && targetHeight == height)
                        ? source
                        : source.scaled(targetWidth, targetHeight, Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation);
    // JPEG has no alpha channel, so the picture is brought to an opaque format before encoding.
    scaled = scaled.convertToFormat(QImage::Format_RGB32);

    ScaledJpeg result{{}, width, height};
    QBuffer buffer(&result.jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !scaled.save(&buffer, "JPG", 80) ||
        result.jpeg.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<QString> extractPdfText(const QString& path, int maxChars) {
    // The PDF reader is opened the first time a PDF is read, not at the program's start.
    static const auto pdfPages = [] {
        QString error;
        const auto entry = reinterpret_cast<PdfPages::Entry>(
            OnDemandLibrary::entry(PdfPages::libraryFile, PdfPages::entryName, &error));
        if (!entry) qWarning("PDF reader unavailable: %s", qPrintable(error));
        return entry;
    }();
    if (!pdfPages) return std::nullopt;
    const std::optional<QByteArray> data = MediaTools::readRegularFile(path);
    if (!data) return std::nullopt;
    QStringList pages;
    const int pageCount = pdfPages(*data, pages);
    // A negative count is the reader's failure, distinct from a PDF that opens but holds no text.
    if (pageCount < 0) return std::nullopt;
    // Trimming makes pages of mere white space count as empty, so they reach the "no extractable
    // text" message below.
    const QString text = pages.join(u'\n').trimmed();

    QString kept = Text::firstCharacters(text, std::max(0, maxChars));
    // The kept text is a prefix, so a shorter length is enough to show that something was cut.
    const bool cut = kept.size() < text.size();
    const QString tail =
        cut ? QStringLiteral("\n[... tronque a %1 caracteres ...]").arg(maxChars) : QString();
    if (kept.isEmpty())
        kept = QStringLiteral("(PDF sans texte extractible — probablement des images scannees)");
    return QStringLiteral("PDF, %1 page(s)\n\n").arg(pageCount) + kept + tail;
}

} // namespace

namespace MediaReader {

QString sizeLabel(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" o");
    // Integer division drops the fraction: 1536 bytes read "1 Ko", while 1572864 bytes read "1.5
    // Mo".
    if (bytes < 1048576) return QString::number(bytes / 1024) + QStringLiteral(" Ko");
    return fixedPoint(double(bytes) / 1048576.0, 1) + QStringLiteral(" Mo");
}

QString durationLabel(double seconds) {
    // Rounding comes before the choice of form, so 59.6 seconds gives "1 min 00" and not "60 s".
    const long long total = roundedSeconds(seconds);
    if (total < 60) return QString::number(total) + QStringLiteral(" s");
    return QStringLiteral("%1 min %2").arg(total / 60).arg(total % 60, 2, 10, QChar(u'0'));
}

QString stamp(double seconds) {
    const long long total = roundedSeconds(seconds);
    // Minutes are not carried into hours: 65 seconds gives "1:05" and 3600 gives "60:00".
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QChar(u'0'));
}

QString VideoFacts::summary() const {
    QStringList parts{QStringLiteral("Duree : ") + durationLabel(duration)};
    // Zero stands for unknown, as in a sound file, and leaves the part out.
    if (width > 0) parts << QStringLiteral("Definition : %1×%2").arg(width).arg(height);
    if (fps > 0) parts << fixedPoint(fps, 0) + QStringLiteral(" i/s");
    return parts.join(QStringLiteral(" · "));
}

QCoro::Task<std::optional<ImagePayload>> imagePayload(QUrl url, double maxDimension) {
    const QString path = url.toLocalFile();
    const std::optional<QByteArray> data =
        co_await QtConcurrent::run(&MediaTools::readRegularFile, path);
    if (!data) co_return std::nullopt;
    std::optional<ScaledJpeg> scaled = co_await QtConcurrent::run(&scaledJpeg, *data, maxDimension);
    // The converter is tried only after Qt failed to decode the data and only when the header
    // fits, so other unreadable files fail without it.
    if (!scaled && looksLikeIsoMedia(*data)) {
        // HEIC pictures are decoded by the system's HEIF converter.
        if (const auto png = co_await MediaTools::heifToPng(path))
            scaled = co_await QtConcurrent::run(&scaledJpeg, *png, maxDimension);
    }
    if (!scaled) co_return std::nullopt;

    ImagePayload payload;
    payload.base64 = QString::fromLatin1(scaled->jpeg.toBase64());
    // The dimensions are those before scaling and the size is that of the file on disk, not of the
    // JPEG being sent.
    payload.info = QStringLiteral("Image %1 — %2×%3 px, %4")
                       .arg(QFileInfo(path).suffix().toLower())
                       .arg(scaled->sourceWidth)
                       .arg(scaled->sourceHeight)
                       .arg(sizeLabel(data->size()));
    co_return payload;
}

QCoro::Task<std::optional<QString>> pdfText(QUrl url, int maxChars) {
    co_return co_await QtConcurrent::run(&extractPdfText, url.toLocalFile(), maxChars);
}

QList<TimelineSegment> timelineSegments(double duration) {
    // Written as a negated comparison so that NaN is refused along with zero and negative lengths.
    if (!(duration > 0) || !std::isfinite(duration)) return {};
    // Bounded before the conversion: a huge length would not fit an int.
    const int n = int(std::clamp(std::ceil(duration / 12.0), 1.0, 10.0));
    QList<TimelineSegment> segments;
    for (int i = 0; i < n; ++i) {
        TimelineSegment segment;
        segment.start = i * duration / n;
        // Rounding in the product could push the last end slightly past the duration; min holds it
        // there.
        segment.end = std::min((i + 1) * duration / n, duration);
        segments << segment;
    }
    return segments;
}

} // namespace MediaReader
