/*
 * Keeps the application's own places under the data folder closed to group and others. Paths are
 * made absolute and compared as text with the data folder, then told apart from workspace files by
 * their parts. Folders are sealed from the deepest up to the data folder, and an open file through
 * its descriptor. Only bits are taken away, and only from what the running user owns.
 */
#include "core/PrivateFiles.h"

#include "core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Resolves ".." in the text but follows no symbolic link, so that the prefix tests compare like
// with like.
QString cleaned(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The folder and its parents up to the data folder, the data folder included, deepest first;
// nothing for a folder outside it.
QStringList foldersUpToData(const QString& folder) {
    const QString data = cleaned(AppPaths::dataDir());
    QString at = cleaned(folder);
    QStringList folders;
    // The slash matters: without it, /x/data2 would pass for a folder inside /x/data.
    if (at != data && !at.startsWith(data + u'/')) return folders;
    while (at.size() >= data.size()) {
        folders << at;
        if (at == data) break;
        at = QFileInfo(at).path();
    }
    return folders;
}

void sealFolder(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat facts {};
    // lstat looks at the name itself, so a symbolic link is not a folder here and is left alone.
    if (::lstat(name.constData(), &facts) != 0 || !S_ISDIR(facts.st_mode)) return;
    if ((facts.st_mode & 077) != 0 && facts.st_uid == ::geteuid())
        ::chmod(name.constData(), facts.st_mode & 07700);
}

} // namespace

bool PrivateFiles::isPrivate(const QString& path) {
    const QString data = cleaned(AppPaths::dataDir());
    const QString at = cleaned(path);
    if (at != data && !at.startsWith(data + u'/')) return false;
    // For the data folder itself nothing is left to split, so it counts as private. The workspace
    // folder has exactly three parts and is private too; only what lies below it is the person's,
    // .git excepted.
    const QStringList parts = at.mid(data.size() + 1).split(u'/', Qt::SkipEmptyParts);
    // <data>/projects/<id>/workspace/...: the person's files, but for the repository.
    const bool inWorkspace = parts.size() > 3 && parts[0] == QLatin1String("projects") &&
                             parts[2] == QLatin1String("workspace");
    return !inWorkspace || parts[3] == QLatin1String(".git");
}

// Folders that were already there are sealed as well, not just the new ones; those inside a
// workspace are passed over.
bool PrivateFiles::makeFolder(const QString& folder) {
    const bool made = QDir().mkpath(folder);
    const QStringList folders = foldersUpToData(folder);
    for (const QString& each : folders)
        if (isPrivate(each)) sealFolder(each);
    return made;
}

// 07700 keeps the owner's and the special bits: 0644 becomes 0600, 02755 becomes 02700.
mode_t PrivateFiles::modeFor(const QString& path, mode_t mode) {
    return isPrivate(path) ? (mode & 07700) : mode;
}

void PrivateFiles::seal(int fd, const QString& path) {
    if (!isPrivate(path)) return;
    for (const QString& folder : foldersUpToData(QFileInfo(path).path()))
        if (isPrivate(folder)) sealFolder(folder);
    struct stat facts {};
    if (::fstat(fd, &facts) == 0 && (facts.st_mode & 077) != 0 && facts.st_uid == ::geteuid())
        ::fchmod(fd, facts.st_mode & 07700);
}
