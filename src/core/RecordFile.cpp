#include "core/RecordFile.h"

#include "core/DurableFile.h"
#include "core/Utf8File.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

namespace {

const QString keptMark = QStringLiteral(".illisible-");

// The names a copy of `path` may take now, in order: one kept in the same millisecond as
// another takes the next.
QStringList copyNames(const QString& path) {
    const QString base = path + keptMark + QString::number(QDateTime::currentMSecsSinceEpoch());
    QStringList names{base};
    for (int extra = 1; extra < 100; ++extra)
        names.append(base + u'-' + QString::number(extra));
    return names;
}

bool taken(const QString& path) {
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

RecordFile::Json parse(const QString& text) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return {RecordFile::State::unreadable, {}};
    return {RecordFile::State::read, std::move(document)};
}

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
    return parse(text.text);
}

Json decodeJson(const QByteArray& bytes) {
    const std::optional<QString> text = Utf8File::decode(bytes);
    if (!text || text->contains(QChar(u'\0'))) return {State::unreadable, {}};
    return parse(*text);
}

std::optional<QString> keepAside(const QString& path) {
    // A folder in place of a file is not bytes of ours to move: nothing is written there.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) return std::nullopt;
    // A name nothing holds yet: rename() would replace a copy kept in the same millisecond.
    for (const QString& candidate : copyNames(path)) {
        if (taken(candidate)) continue;
        if (std::rename(QFile::encodeName(path).constData(),
                        QFile::encodeName(candidate).constData()) == 0)
            return candidate;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> keepCopy(const QString& path, const QByteArray& bytes) {
    for (const QString& candidate : copyNames(path)) {
        // Claimed first: two processes keeping a copy at once never write into the same file.
        const DurableFile::Claim claim = DurableFile::claim(candidate);
        if (claim == DurableFile::Claim::taken) continue;
        if (claim == DurableFile::Claim::failed) return std::nullopt;
        if (DurableFile::replace(candidate, bytes)) {
            QFile::remove(candidate);
            return std::nullopt;
        }
        return candidate;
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
