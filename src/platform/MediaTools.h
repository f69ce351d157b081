#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Facts, frames and sound of media files, read by the system's media programs (ffprobe,
// ffmpeg, heif-convert). Each call starts one program with an argument list and a time
// limit; a program that is missing, fails or runs too long gives an empty result.
namespace MediaTools {

// What the container says about a file: its length and its first video and audio tracks.
struct Probe {
    double duration = 0;
    bool hasVideo = false;
    int width = 0; // stored size, before any rotation the file asks for
    int height = 0;
    double fps = 0;
    bool hasAudio = false;
};

// The facts of a timed medium; absent when the file is not one or has no known duration.
QCoro::Task<std::optional<Probe>> probe(QString path);

// One frame at the given time, upright (the file's rotation applied), as PNG data.
QCoro::Task<std::optional<QByteArray>> frameAt(QString path, double seconds);

// Writes the sound from `start` for `length` seconds into `target` as a WAV file:
// 16-bit little-endian samples, 16,000 Hz, one channel. True when the file was written.
QCoro::Task<bool> exportWav16k(QString source, QString target, double start, double length);

// The first picture of a HEIF/HEIC file as PNG data.
QCoro::Task<std::optional<QByteArray>> heifToPng(QString path);

// Whether `path` names a regular file (symbolic links followed). Names from outside may point
// at a named pipe or a device, whose reader would wait forever for a writer.
bool isRegularFile(const QString& path);

// The whole content of a regular file; nothing for a pipe, device, folder or unreadable file.
// Blocks while it reads: call it off the main thread for files of any size.
std::optional<QByteArray> readRegularFile(const QString& path);

} // namespace MediaTools
