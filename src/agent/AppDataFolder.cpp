/*
 * Names a fixed subfolder of the user's Documents location, without creating it on disk.
 */
#include "AppDataFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace AppDataFolder {

QString path() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("ChatGPT/model/Korvu"));
}

} // namespace AppDataFolder
