#include "PlainText.h"

#include <QFile>
#include <QStringDecoder>

namespace PlainText {

std::optional<QString> readUtf8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Stateless: a stateful decoder would hold back a sequence cut off at the end of the file
    // and report no error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(file.readAll());
    if (decoder.hasError() || file.error() != QFileDevice::NoError) return std::nullopt;
    return text;
}

} // namespace PlainText
