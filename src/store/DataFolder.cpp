/*
 * Compares folders with the application's data folder by their resolved paths, so that a symbolic
 * link does not change the answer. conflict() finds the tie and refusal() makes a sentence of it,
 * while heldBy() compares encoded paths through within().
 */
#include "store/DataFolder.h"

#include "core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// Links resolved as far as the folders exist: a data folder not made yet is compared where it
// would be made.
QString realPath(const QString& path) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    // canonicalFilePath() is empty for a missing path, so the loop climbs to the nearest folder
    // that exists. With /link leading to /real and /link/a/b missing, `rest` grows from "b" to
    // "a/b" and the result is /real/a/b.
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + u'/' + rest);
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0) return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        rest = rest.isEmpty() ? existing.mid(slash + 1) : existing.mid(slash + 1) + u'/' + rest;
        existing = existing.left(slash);
    }
}

// The separator test keeps /data2 from counting as inside /data. A folder that ends in a slash,
// such as the root, needs no further one.
bool strictlyInside(const QString& path, const QString& folder) {
    return path.startsWith(folder) && path.size() > folder.size() &&
           (folder.endsWith(u'/') || path[folder.size()] == u'/');
}

} // namespace

std::optional<QString> DataFolder::conflict(const QString& folder) {
    const QString data = realPath(AppPaths::dataDir());
    const QString workspace = realPath(folder);
    if (workspace == data || strictlyInside(data, workspace))
        return QStringLiteral("contient le dossier de données de Korvu (") + data + u')';
    if (!strictlyInside(workspace, data)) return std::nullopt;
    // A project's own workspace (or a folder in it) is the person's work, not the records.
    const QStringList parts = workspace.mid(data.size() + 1).split(u'/');
    const QString projects = QFileInfo(AppPaths::projectsDir()).fileName();
    // With a projects folder named "p", "p/id/workspace/src" has four parts and passes; "p/id" has
    // two and is in conflict.
    if (parts.size() >= 3 && parts[0] == projects && parts[2] == QStringLiteral("workspace"))
        return std::nullopt;
    return QStringLiteral("est dans le dossier de données de Korvu (") + data + u')';
}

std::optional<QString> DataFolder::refusal(const QString& folder) {
    const std::optional<QString> tie = conflict(folder);
    if (!tie) return std::nullopt;
    return QStringLiteral("Ce dossier ") + *tie +
           QStringLiteral(" : il ne peut pas devenir un projet.");
}

QByteArray DataFolder::heldBy(const QByteArray& realWorkspace) {
    const QByteArray data = QFile::encodeName(realPath(AppPaths::dataDir()));
    if (!within(data, realWorkspace)) return {};
    return data;
}

bool DataFolder::within(const QByteArray& place, const QByteArray& folder) {
    if (!place.startsWith(folder)) return false;
    return place.size() == folder.size() || folder.endsWith('/') || place[folder.size()] == '/';
}
