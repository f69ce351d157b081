/*
 * Converts paths between Qt and std::filesystem through Qt's file-name encoding, and tests
 * presence.
 */
#include "store/LocalFile.h"

#include <QFile>
#include <QFileInfo>

namespace fs = std::filesystem;

fs::path LocalFile::toFs(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString LocalFile::fromFs(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

bool LocalFile::exists(const QString& location) {
    std::error_code error;
    // symlink_status() does not follow a final link; a failed query reads as absent.
    return fs::exists(fs::symlink_status(toFs(location), error));
}
