#include "core/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

QString AppPaths::dataDir() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = QDir::homePath() + QStringLiteral("/Documents");
    return QDir(documents).filePath(QStringLiteral("ChatGPT/model/Korvu"));
}

QString AppPaths::projectsDir() {
    return QDir(dataDir()).filePath(QStringLiteral("projects"));
}
