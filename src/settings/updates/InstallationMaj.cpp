/*
 * Judges whether a folder holds an installed copy of the program, from its version file and its
 * top entries. The running program's tree and a freshly unpacked package go through the same test.
 */
#include "settings/updates/InstallationMaj.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>

namespace {

// The top folders an install lays out.
const QSet<QString> dossiersInstalles{QStringLiteral("bin"), QStringLiteral("lib"),
                                      QStringLiteral("share")};

} // namespace

InstallationMaj InstallationMaj::courante() {
    return depuis(
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("..")));
}

InstallationMaj InstallationMaj::depuis(const QString& racine) {
    InstallationMaj installation;
    const QDir dir(racine);
    // The swap script renames this path, so links and ".." are resolved first; canonicalPath is
    // empty for a folder that does not exist.
    installation.racine = dir.canonicalPath().isEmpty() ? dir.absolutePath() : dir.canonicalPath();
    QFile file(dir.filePath(QString::fromLatin1(fichierVersion)));
    if (file.open(QIODevice::ReadOnly)) {
        // At most 64 bytes are read, and a blank file counts as no version.
        const QString version = QString::fromUtf8(file.read(64)).trimmed();
        if (!version.isEmpty()) installation.version = version;
    }
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // all_of is true for an empty list, hence the first test. One extra entry, even hidden, makes
    // the tree shared: bin, lib and include give false.
    installation.arbreDedie =
        !entries.isEmpty() && std::all_of(entries.begin(), entries.end(), [](const QString& name) {
            return dossiersInstalles.contains(name);
        });
    return installation;
}
