#include "core/AppPaths.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace {

QString resolvedDataDir() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = QDir::homePath() + QStringLiteral("/Documents");
    return QDir(documents).filePath(QStringLiteral("Korvu"));
}

} // namespace

QString AppPaths::dataDir() {
    // Finding the Documents folder reads the user's folder settings; a step asks several times.
    // The answer is kept for as long as the variables it is found from stay the same.
    static QMutex mutex;
    static QByteArray home;
    static QByteArray config;
    static QString kept;
    const QByteArray currentHome = qgetenv("HOME");
    const QByteArray currentConfig = qgetenv("XDG_CONFIG_HOME");
    const QMutexLocker locker(&mutex);
    if (kept.isEmpty() || currentHome != home || currentConfig != config) {
        kept = resolvedDataDir();
        home = currentHome;
        config = currentConfig;
    }
    return kept;
}

QString AppPaths::projectsDir() {
    return QDir(dataDir()).filePath(QStringLiteral("projects"));
}
