#include "ProjectManager.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

QList<ProjectFile> ProjectManager::listReferenceFiles(const QString& projectId) {
    const QDir folder(rootDir() + QLatin1Char('/') + projectId + QStringLiteral("/files"));
    QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&](const QFileInfo& a, const QFileInfo& b) {
        return collator.compare(a.fileName(), b.fileName()) < 0;
    });
    QList<ProjectFile> files;
    for (const QFileInfo& entry : entries)
        files.append({entry.fileName(), entry.fileName(), entry.isDir(), entry.size()});
    return files;
}

void ProjectManager::ensureProjectFolders(const QString& projectId) {
    QDir project(rootDir() + QLatin1Char('/') + projectId);
    for (const QString& sub :
         {QStringLiteral("files"), QStringLiteral("chat"), QStringLiteral("workspace")})
        project.mkpath(sub);
}

QString ProjectManager::uniqueSafeName(const QString& name) {
    QString base;
    // One "_" per Unicode scalar, not per UTF-16 unit.
    for (const char32_t scalar : name.toUcs4()) {
        const bool kept = (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') ||
                          (scalar >= '0' && scalar <= '9') || scalar == '_' || scalar == '-';
        base.append(kept ? QChar(scalar) : QLatin1Char('_'));
    }
    if (base.count(QLatin1Char('_')) == base.size()) base = QStringLiteral("projet");

    const QDir root(rootDir());
    QString candidate = base;
    for (int suffix = 2; QFileInfo::exists(root.filePath(candidate)); ++suffix)
        candidate = base + QLatin1Char('_') + QString::number(suffix);
    return candidate;
}
