#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// The missions file of the queue checks, in the run's own temporary folder; the recurrence
// checks go on with it.
namespace MissionTestStore {

inline QString path() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("lomik_missions_test.json"));
}

/// The file and the locks the queue keeps beside it; errors are ignored.
inline void remove() {
    QFile::remove(path());
    QFile::remove(path() + QStringLiteral(".lock"));
    QFile::remove(path() + QStringLiteral(".run.lock"));
}

} // namespace MissionTestStore
