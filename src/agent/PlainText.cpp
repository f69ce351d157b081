#include "PlainText.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace PlainText {

QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

std::optional<QString> readUtf8(const QString& path) {
    QFile file(path);
    // Only regular files: opening a named pipe would block until some writer comes.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Stateless: a stateful decoder would hold back a sequence cut off at the end of the file
    // and report no error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(file.readAll());
    if (decoder.hasError() || file.error() != QFileDevice::NoError) return std::nullopt;
    return text;
}

} // namespace PlainText
