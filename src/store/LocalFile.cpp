#include "LocalFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace fs = std::filesystem;

fs::path LocalFile::toFs(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString LocalFile::fromFs(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

bool LocalFile::exists(const QString& location) {
    std::error_code error;
    return fs::exists(fs::symlink_status(toFs(location), error));
}

std::optional<QString> LocalFile::readText(const QString& location) {
    QFile file(location);
    if (!QFileInfo(location).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // Stateless: a stateful decoder holds back a sequence cut off at the end of the file and
    // reports no error, so the text would silently lose its last bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}
