#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// Turns local media files into what a model can take: scaled JPEG pictures with a one-line
// description, the facts and frames of a video, a 16 kHz mono WAV clip of a sound track, the
// text of a PDF, the time grid of a timed outline, and listening by proxy through a model that
// can hear. Stateless; every failure gives an absent result or an empty list, never an error.
// Only regular files are read (a named pipe would never end), and decoding, scaling and PDF
// text extraction run on worker threads, so the caller's thread never waits on them.
namespace MediaReader {

struct ImagePayload {
    QString base64;
    QString info;
};

struct AudioPayload {
    QString base64;
    QString note;
};

struct VideoFrame {
    double seconds = 0;
    QString base64;
};

struct TimelineSegment {
    double start = 0;
    double end = 0;
};

struct ProxyListening {
    QString text;
    QString via; // the model that listened
};

struct VideoFacts {
    double duration = 0;
    int width = 0;
    int height = 0;
    double fps = 0;
    std::optional<QString> frameBase64;

    // "Duree : 1 min 05 · Definition : 1920×1080 · 30 i/s", the parts that are known.
    [[nodiscard]] QString summary() const;
};

// Labels
QString sizeLabel(qint64 bytes);
QString durationLabel(double seconds);
QString stamp(double seconds);

// Pictures
QCoro::Task<std::optional<ImagePayload>> imagePayload(QUrl url, double maxDimension);

// Video and sound
QCoro::Task<std::optional<VideoFacts>> videoFacts(QUrl url, bool wantFrame);
QCoro::Task<QList<VideoFrame>> videoFrames(QUrl url, int count, double maxDimension);
QCoro::Task<std::optional<QString>> frame(double at, QUrl url, double maxDimension);
QCoro::Task<std::optional<AudioPayload>> audioWavPayload(QUrl url, double maxSeconds = 150,
                                                         double start = 0);

// Documents
QCoro::Task<std::optional<QString>> pdfText(QUrl url, int maxChars);

// Timed outlines
QList<TimelineSegment> timelineSegments(double duration);

// Listening for models that cannot hear: the first audio-capable model describes the clip
// (base64 WAV); absent when no model can listen or none answers.
QCoro::Task<std::optional<ProxyListening>> listenByProxy(QString base64Wav);

} // namespace MediaReader
