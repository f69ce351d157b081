#include "core/Utf8File.h"

#include "core/HugePages.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>

std::optional<QString> Utf8File::read(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return decode(bytes);
}

std::optional<QString> Utf8File::decode(const QByteArray& bytes) {
    // Stateless: a stateful decoder holds back a sequence cut off at the end of the file and
    // reports no error, so the text would silently lose its last bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoded straight into its string, which a large text asks huge pages for first.
    QString text(decoder.requiredSpace(bytes.size()), Qt::Uninitialized);
    HugePages::advise(text.data(), std::size_t(text.size()) * sizeof(QChar));
    const QChar* end = decoder.appendToBuffer(text.data(), bytes);
    if (decoder.hasError()) return std::nullopt;
    text.truncate(end - text.constData());
    return text;
}

std::optional<Utf8File::Start> Utf8File::readStart(const QString& path, qint64 maxBytes) {
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    Start start;
    start.totalBytes = info.size();
    QByteArray bytes = file.read(std::max<qint64>(maxBytes, 0));
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    start.cut = !file.atEnd();
    if (start.cut) {
        // Drop a sequence the limit split: its lead byte is within the last three bytes.
        for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes.at(bytes.size() - back));
            if ((byte & 0xC0) == 0x80) continue; // a continuation byte
            const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (length > back) bytes.chop(back);
            break;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    start.text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return start;
}
