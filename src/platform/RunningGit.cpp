/*
 * Scans /proc for a process that holds the lock file open or is a git at work in the folder, and
 * stops at the first match. Both paths are made absolute and cleaned first, because the checks
 * compare plain strings.
 */
#include "platform/RunningGit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool isUnder(const QString& path, const QString& folder) {
    // The added slash keeps siblings apart: with folder /a/repo, /a/repo/src matches but /a/repo2
    // does not.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool holdsOpen(const QString& process, const QString& lockFile) {
    const QDir descriptors(process + QStringLiteral("/fd"));
    // System is needed because entries linking to sockets, pipes or vanished targets are not
    // listed as plain files.
    for (const QString& name : descriptors.entryList(QDir::Files | QDir::System))
        if (QFile::symLinkTarget(descriptors.filePath(name)) == lockFile) return true;
    return false;
}

bool isGitIn(const QString& process, const QString& folder) {
    QFile comm(process + QStringLiteral("/comm"));
    // The prefix also accepts helpers such as git-remote-https, whose names the kernel cuts to 15
    // characters.
    if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().trimmed().startsWith("git"))
        return false;
    if (isUnder(QFile::symLinkTarget(process + QStringLiteral("/cwd")), folder)) return true;
    QFile cmdline(process + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& argument : cmdline.readAll().split('\0')) {
        const QString path = QDir::cleanPath(QFile::decodeName(argument));
        if (isUnder(path, folder)) return true;
    }
    return false;
}

} // namespace

bool RunningGit::worksIn(const QString& folderArgument, const QString& lockFileArgument) {
    const QString folder = QDir::cleanPath(QFileInfo(folderArgument).absoluteFilePath());
    const QString lockFile = QDir::cleanPath(QFileInfo(lockFileArgument).absoluteFilePath());
    const QDir processes(QStringLiteral("/proc"));
    for (const QString& name : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        name.toLongLong(&number);
        // Process folders are named by number; entries such as "self" or "sys" are skipped.
        if (!number) continue;
        const QString process = processes.filePath(name);
        if (isGitIn(process, folder) || holdsOpen(process, lockFile)) return true;
    }
    return false;
}
