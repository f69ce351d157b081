#include "core/Utf8File.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

std::optional<QString> Utf8File::read(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // Stateless: a stateful decoder holds back a sequence cut off at the end of the file and
    // reports no error, so the text would silently lose its last bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}
