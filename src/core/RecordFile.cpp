#include "core/RecordFile.h"

#include "core/Utf8File.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

namespace {

const QString keptMark = QStringLiteral(".illisible-");

} // namespace

namespace RecordFile {

Text readText(const QString& path) {
    const QFileInfo info(path);
    // A dangling link is something there too: it is never written through.
    if (!info.exists() && !info.isSymLink()) return {State::missing, {}};
    const std::optional<QString> text = Utf8File::read(path);
    if (!text || text->contains(QChar(u'\0'))) return {State::unreadable, {}};
    return {State::read, *text};
}

Json readJson(const QString& path) {
    const Text text = readText(path);
    if (text.state != State::read) return {text.state, {}};
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text.text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return {State::unreadable, {}};
    return {State::read, std::move(document)};
}

std::optional<QString> keepAside(const QString& path) {
    // A folder in place of a file is not bytes of ours to move: nothing is written there.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) return std::nullopt;
    const QString base = path + keptMark + QString::number(QDateTime::currentMSecsSinceEpoch());
    // A name nothing holds yet: rename() would replace a copy kept in the same millisecond.
    for (int extra = 0; extra < 100; ++extra) {
        const QString candidate = extra == 0 ? base : base + u'-' + QString::number(extra);
        if (QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink()) continue;
        if (std::rename(QFile::encodeName(path).constData(),
                        QFile::encodeName(candidate).constData()) == 0)
            return candidate;
        return std::nullopt;
    }
    return std::nullopt;
}

QStringList keptCopies(const QString& path) {
    const QFileInfo info(path);
    QStringList copies;
    const QStringList names = QDir(info.path())
                                  .entryList({info.fileName() + keptMark + u'*'},
                                             QDir::Files | QDir::Dirs | QDir::Hidden |
                                                 QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Name);
    for (const QString& name : names)
        copies.append(QDir(info.path()).filePath(name));
    return copies;
}

bool isKeptCopy(const QString& fileName) {
    return fileName.contains(keptMark);
}

} // namespace RecordFile
