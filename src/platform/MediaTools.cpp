/*
 * Inspects and converts media by running ffprobe, ffmpeg and heif-convert as child processes, and
 * reads regular files whole. The public coroutines refuse a path that is not a regular file, build
 * an argument list and await runTool, which turns a failed start, an overrun, a crash or a nonzero
 * exit into an empty optional. Probe data and frames come back through standard output, while WAV
 * and HEIF conversions go through a file on disk. Calls share no state, and a caller learns that a
 * call failed but not why.
 */
#include "platform/MediaTools.h"

#include "platform/ProcessWait.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Runs a program to its end within `limit` and gives its standard output, or nothing when it
// cannot start, fails or overruns (it is then killed).
QCoro::Task<std::optional<QByteArray>> runTool(QString program, QStringList arguments,
                                               std::chrono::milliseconds limit) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // With the null device as input, a tool that reads standard input meets end of file instead of
    // waiting. Error text is dropped, so the exit status checked below is what reports failure.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!co_await ProcessWait::started(process, 10s)) co_return std::nullopt;
    if (!co_await ProcessWait::finished(process, limit)) {
        // The killed child is waited for here, before `process` goes out of scope. This wait
        // blocks the thread, unlike the awaited ones, hence its 2 s bound.
        process.kill();
        process.waitForFinished(2000);
        co_return std::nullopt;
    }
    // A crashed process has no meaningful exit code, so the exit status is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;
    co_return process.readAllStandardOutput();
}

// The media programs read only local files: "file:" keeps a name such as "-x" or "http:a"
// from being taken for an option or a protocol, and the allow-list stops playlists inside a
// file from reaching the network.
QString fileInput(const QString& path) {
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

// ffmpeg applies options to the next file named, so these must come before the input. Placed
// there, the list does not restrict outputs such as frameAt's "pipe:1".
QStringList inputOptions() {
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file")};
}

// Turns a fraction into frames per second: "30000/1001" gives about 29.97. Text without exactly
// one slash, or with a part that is not positive, as in "0/0", gives 0, which probe takes as
// unknown.
double parseRate(const QString& text) {
    const QStringList parts = text.split(u'/');
    if (parts.size() != 2) return 0;
    const double num = parts[0].toDouble();
    const double den = parts[1].toDouble();
    if (den <= 0 || num <= 0) return 0;
    return num / den;
}

std::optional<double> parseSeconds(const QJsonValue& value) {
    bool ok = false;
    const double seconds = value.toString().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
    return seconds;
}

} // namespace

namespace MediaTools {

QCoro::Task<std::optional<Probe>> probe(QString path) {
    if (!isRegularFile(path)) co_return std::nullopt;
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    arguments << inputOptions()
              << QStringList{QStringLiteral("-print_format"), QStringLiteral("json"),
                             QStringLiteral("-show_format"), QStringLiteral("-show_streams"),
                             fileInput(path)};
    const auto output = co_await runTool(QStringLiteral("ffprobe"), arguments, 30s);
    if (!output) co_return std::nullopt;
    // Malformed JSON yields an empty object, so no duration is found and the probe ends with
    // nothing.
    const QJsonObject root = QJsonDocument::fromJson(*output).object();

    Probe facts;
    std::optional<double> duration =
        parseSeconds(root.value(u"format").toObject().value(u"duration"));
    for (const QJsonValue& entry : root.value(u"streams").toArray()) {
        const QJsonObject stream = entry.toObject();
        const QString type = stream.value(u"codec_type").toString();
        // The container's duration wins; failing that, the first stream with a usable one supplies
        // it, whatever its type.
        if (!duration) {
            if (const auto own = parseSeconds(stream.value(u"duration"))) duration = own;
        }
        // A cover picture inside a sound file is no video track.
        const bool coverArt =
            stream.value(u"disposition").toObject().value(u"attached_pic").toInt() == 1;
        // The first real video track sets the size and rate; later ones are ignored.
        if (type == u"video" && !coverArt && !facts.hasVideo) {
            facts.hasVideo = true;
            facts.width = std::abs(stream.value(u"width").toInt());
            facts.height = std::abs(stream.value(u"height").toInt());
            facts.fps = parseRate(stream.value(u"avg_frame_rate").toString());
            // The average rate can be "0/0", which parses to 0; the stream's base rate then stands
            // in.
            if (facts.fps <= 0) facts.fps = parseRate(stream.value(u"r_frame_rate").toString());
        } else if (type == u"audio") {
            facts.hasAudio = true;
        }
    }
    if (!duration) co_return std::nullopt;
    facts.duration = *duration;
    co_return facts;
}

// Gives one PNG frame from the first video track. `-ss` before `-i` seeks in the input rather than
// decoding up to the time; a negative time becomes "0.000" and 12.3456 becomes "12.346".
QCoro::Task<std::optional<QByteArray>> frameAt(QString path, double seconds) {
    if (!isRegularFile(path)) co_return std::nullopt;
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                          QStringLiteral("error")};
    arguments << inputOptions()
              << QStringList{
                     QStringLiteral("-ss"),       QString::number(std::max(0.0, seconds), 'f', 3),
                     QStringLiteral("-i"),        fileInput(path),
                     QStringLiteral("-map"),      QStringLiteral("0:v:0"),
                     QStringLiteral("-frames:v"), QStringLiteral("1"),
                     QStringLiteral("-f"),        QStringLiteral("image2pipe"),
                     QStringLiteral("-c:v"),      QStringLiteral("png"),
                     QStringLiteral("pipe:1")};
    auto output = co_await runTool(QStringLiteral("ffmpeg"), arguments, 60s);
    // ffmpeg can exit successfully without a frame, for instance when the time lies past the end,
    // so empty output counts as failure.
    if (!output || output->isEmpty()) co_return std::nullopt;
    co_return output;
}

// Writes mono 16-bit sound at 16000 Hz, so 3 s take 96000 bytes plus the header. `-y` replaces an
// existing target without asking. Clamping a negative start leaves the length alone: start -2 with
// length 5 exports 0 to 5 s.
QCoro::Task<bool> exportWav16k(QString source, QString target, double start, double length) {
    if (length <= 0 || !isRegularFile(source)) co_return false;
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                          QStringLiteral("-y")};
    arguments << inputOptions()
              << QStringList{QStringLiteral("-ss"), QString::number(std::max(0.0, start), 'f', 3),
                             QStringLiteral("-t"), QString::number(length, 'f', 3),
                             QStringLiteral("-i"), fileInput(source), QStringLiteral("-map"),
                             QStringLiteral("0:a:0"), QStringLiteral("-ac"), QStringLiteral("1"),
                             QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-c:a"),
                             QStringLiteral("pcm_s16le"),
                             // A plain RIFF header, without the encoder's tag chunk.
                             QStringLiteral("-fflags"), QStringLiteral("+bitexact"),
                             QStringLiteral("-flags:a"), QStringLiteral("+bitexact"),
                             QStringLiteral("-f"), QStringLiteral("wav"),
                             QStringLiteral("file:") + QFileInfo(target).absoluteFilePath()};
    const auto output = co_await runTool(QStringLiteral("ffmpeg"), arguments, 300s);
    co_return output.has_value() && QFileInfo(target).size() > 0;
}

QCoro::Task<std::optional<QByteArray>> heifToPng(QString path) {
    if (!isRegularFile(path)) co_return std::nullopt;
    // The folder and its contents are deleted on every return, so the picture must be in memory
    // before then.
    QTemporaryDir folder;
    if (!folder.isValid()) co_return std::nullopt;
    const QString target = folder.filePath(QStringLiteral("image.png"));
    // An absolute path begins with a slash, so heif-convert cannot take it for an option.
    const QStringList arguments{QFileInfo(path).absoluteFilePath(), target};
    const auto output = co_await runTool(QStringLiteral("heif-convert"), arguments, 60s);
    if (!output) co_return std::nullopt;
    // A file holding several pictures is written as image-1.png, image-2.png...
    QString written = target;
    if (!QFileInfo::exists(written)) {
        const QStringList numbered =
            QDir(folder.path()).entryList({QStringLiteral("image-*.png")}, QDir::Files, QDir::Name);
        if (numbered.isEmpty()) co_return std::nullopt;
        // Name order puts image-1.png ahead of image-10.png and image-2.png, so the first picture
        // is chosen.
        written = folder.filePath(numbered.first());
    }
    auto data = readRegularFile(written);
    if (!data || data->isEmpty()) co_return std::nullopt;
    co_return data;
}

// stat follows links, so a link to a regular file passes, while folders, pipes and devices do not.
bool isRegularFile(const QString& path) {
    struct stat facts {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &facts) == 0 &&
           S_ISREG(facts.st_mode);
}

std::optional<QByteArray> readRegularFile(const QString& path) {
    if (!isRegularFile(path)) return std::nullopt;
    // Checked again on the open descriptor: the name may have been swapped for a pipe since.
    // Opening without blocking never waits for a pipe's writer.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat facts {};
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    // Once this succeeds, `file` owns the descriptor and closes it; until then each failing path
    // must close it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    // readAll returns whatever it got before an error, so this check keeps a partial read from
    // passing as the whole file. An empty file is a success with no bytes, which heifToPng rejects
    // itself.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return data;
}

} // namespace MediaTools
