/*
 * Extracts facts, still frames and sound clips from media files. Each public coroutine has
 * MediaTools do the extraction; all but the single-frame one probe the file first, since its
 * duration decides which times can be asked for. Frames arrive as PNG and leave as base64 JPEG
 * after a worker thread has scaled them, while sound passes through a scratch file.
 */
#include "models/MediaReader.h"
#include "platform/MediaTools.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUuid>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Media times are counted in six-hundredths of a second.
double onTimeScale(double seconds) {
    // For example 1.2345 s is 740.7 units, rounded to 741, which gives 1.235 s.
    return std::round(seconds * 600.0) / 600.0;
}

// A frame scaled down to fit within maxDimension × maxDimension, as base64 JPEG.
std::optional<QString> jpegBase64(const QByteArray& png, double maxDimension, int quality) {
    QImage image;
    if (!image.loadFromData(png, "PNG") || image.isNull()) return std::nullopt;
    const int longest = std::max(image.width(), image.height());
    // Smaller pictures keep their size. With a bound of 1024, 1920×1080 becomes 1024×576.
    if (longest > maxDimension && maxDimension >= 1) {
        const int bound = int(maxDimension);
        image = image.scaled(bound, bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) ||
        !image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", quality) ||
        jpeg.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(jpeg.toBase64());
}

// The same, decoded, scaled and encoded on a worker thread so the caller's thread stays free.
QCoro::Task<std::optional<QString>> jpegBase64Off(QByteArray png, double maxDimension,
                                                  int quality) {
    co_return co_await QtConcurrent::run(&jpegBase64, png, maxDimension, quality);
}

// A scratch file that is removed when the operation ends, whatever its outcome.
class ScratchFile {
public:
    explicit ScratchFile(const QString& suffix)
        : m_path(QDir::temp().filePath(
              QStringLiteral("lomik_audio_") +
              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + suffix)) {}
    ~ScratchFile() { QFile::remove(m_path); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    [[nodiscard]] const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace

namespace MediaReader {

QCoro::Task<std::optional<VideoFacts>> videoFacts(QUrl url, bool wantFrame) {
    const QString path = url.toLocalFile();
    const auto probe = co_await MediaTools::probe(path);
    if (!probe) co_return std::nullopt;

    VideoFacts facts;
    facts.duration = probe->duration;
    // For a sound file the picture fields stay at zero, which summary() reads as unknown.
    if (probe->hasVideo) {
        facts.width = probe->width;
        facts.height = probe->height;
        facts.fps = probe->fps;
    }
    if (wantFrame && facts.duration > 0) {
        // The middle of the clip is used. If no frame can be decoded there, the facts are still
        // returned, without a picture.
        const auto png = co_await MediaTools::frameAt(path, onTimeScale(facts.duration * 0.5));
        if (png) facts.frameBase64 = co_await jpegBase64Off(*png, 1024, 80);
    }
    co_return facts;
}

QCoro::Task<QList<VideoFrame>> videoFrames(QUrl url, int count, double maxDimension) {
    const QString path = url.toLocalFile();
    const auto probe = co_await MediaTools::probe(path);
    QList<VideoFrame> frames;
    if (!probe || !(probe->duration > 0)) co_return frames;

    const double duration = probe->duration;
    // At most one frame per started second, and at least one: 16 frames asked of a 3.2 s clip give
    // 4, centred at 0.4, 1.2, 2.0 and 2.8 s. The minimum is taken in double because a huge
    // duration would not fit an int.
    const int n = std::max(1, int(std::min<double>(count, std::ceil(duration))));
    // The centres of n equal slices, one after another. Each picture is a decoder of its own:
    // a few run side by side, or a long clip's sixteen would be waited for one by one.
    constexpr int sideBySide = 4;
    const auto centre = [&](int slice) { return (slice + 0.5) * duration / n; };
    for (int first = 0; first < n; first += sideBySide) {
        const int end = std::min(n, first + sideBySide);
        // A QCoro task starts running when it is called, so filling the vector launches the whole
        // batch before the first wait. Ten frames run as batches of 4, 4 and 2.
        std::vector<QCoro::Task<std::optional<QByteArray>>> decoding;
        for (int i = first; i < end; ++i)
            decoding.push_back(MediaTools::frameAt(path, onTimeScale(centre(i))));
        for (int i = first; i < end; ++i) {
            // Awaiting in slice order keeps the list sorted by time, whichever decoder ends first.
            const auto png = co_await std::move(decoding[size_t(i - first)]);
            // A frame that fails is left out, so the list can be shorter than n; callers should go
            // by each frame's own time, not its index.
            if (!png) continue;
            if (auto base64 = co_await jpegBase64Off(*png, maxDimension, 70)) {
                VideoFrame frame;
                frame.seconds = centre(i);
                frame.base64 = *base64;
                frames << frame;
            }
        }
    }
    co_return frames;
}

QCoro::Task<std::optional<QString>> frame(double at, QUrl url, double maxDimension) {
    const auto png = co_await MediaTools::frameAt(url.toLocalFile(), onTimeScale(at));
    if (!png) co_return std::nullopt;
    co_return co_await jpegBase64Off(*png, maxDimension, 70);
}

QCoro::Task<std::optional<AudioPayload>> audioWavPayload(QUrl url, double maxSeconds,
                                                         double start) {
    const QString path = url.toLocalFile();
    const auto probe = co_await MediaTools::probe(path);
    // Nothing is exported when the start lies at or beyond the end, and the negated comparison
    // also refuses NaN.
    if (!probe || !(start < probe->duration) || !probe->hasAudio) co_return std::nullopt;

    const double duration = probe->duration;
    // The clip ends with the file at the latest: from 100 s into a 200 s file, a limit of 150
    // gives 100 s.
    const double clip = std::min(maxSeconds, duration - start);
    // The sound is converted straight to WAV, so one scratch file is enough.
    const ScratchFile wav(QStringLiteral(".wav"));
    if (!co_await MediaTools::exportWav16k(path, wav.path(), onTimeScale(start), clip))
        co_return std::nullopt;
    // Declared after the scratch file, so it is destroyed first: the handle is closed before the
    // file is removed.
    QFile file(wav.path());
    if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;

    AudioPayload payload;
    payload.base64 = QString::fromLatin1(file.readAll().toBase64());
    payload.note = duration > clip
                       ? QStringLiteral("bande-son (les %1 premieres secondes sur %2)")
                             .arg(qint64(clip))
                             .arg(durationLabel(duration))
                       : QStringLiteral("bande-son complete (%1)").arg(durationLabel(duration));
    co_return payload;
}

} // namespace MediaReader
