/*
 * Gathers the system's directory notifications into one delayed signal. A call to watch() compares
 * the folders asked for with those already watched and changes only the difference. Each
 * notification reaches noticed(), which restarts a short timer and lets a longer one run;
 * whichever ends first calls tell(), which stops both and emits changed(). Both covered() and
 * stop() drop a waiting signal without emitting it.
 */
#include "panel/WorkspaceWatch.h"

#include <QFileInfo>

namespace {

// A path the tree gave, but one that names no place of its own under the root is not watched.
bool plainRelative(const QString& path) {
    if (path.startsWith(u'/')) return false;
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    // An empty path splits into one empty part and passes: it stands for the root.
    for (const QStringView part : QStringView(path).split(u'/'))
        if (part == u".." || part == u".") return false;
    return true;
}

} // namespace

WorkspaceWatch::WorkspaceWatch(QObject* parent)
    : QObject(parent)
    , m_watcher(this) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    m_longest.setSingleShot(true);
    m_longest.setInterval(longestMs);
    connect(&m_quiet, &QTimer::timeout, this, &WorkspaceWatch::tell);
    connect(&m_longest, &QTimer::timeout, this, &WorkspaceWatch::tell);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &WorkspaceWatch::noticed);
}

bool WorkspaceWatch::watch(const QString& root, const QSet<QString>& paths) {
    if (root != m_root) stop();
    m_root = root;
    // Read each time: the root may be made after the panel shows.
    m_realRoot = root.isEmpty() ? QString() : QFileInfo(root).canonicalFilePath();
    QSet<QString> wanted;
    if (!m_realRoot.isEmpty()) {
        for (const QString& path : paths) {
            if (!plainRelative(path)) continue;
            const QString location = path.isEmpty() ? m_realRoot : m_realRoot + u'/' + path;
            // Its real place is where the tree put it: no link on the way leads elsewhere.
            const QFileInfo info(location);
            // With root /w and "a/b", a link at a to /x resolves to /x/b, not /w/a/b, so the
            // folder is refused.
            if (info.isDir() && info.canonicalFilePath() == location) wanted.insert(location);
        }
    }
    QStringList gone;
    // Removing from wanted leaves only the new folders there: watched {A, B} and wanted {B, C}
    // give gone {A} and wanted {C}.
    for (const QString& location : m_watcher.directories())
        if (!wanted.remove(location)) gone.append(location);
    if (!gone.isEmpty()) m_watcher.removePaths(gone);
    if (wanted.isEmpty()) return false;
    // The returned list holds the paths that could not be watched: 1 failure out of 3 is true, 3
    // out of 3 false.
    return m_watcher.addPaths(QStringList(wanted.begin(), wanted.end())).size() < wanted.size();
}

void WorkspaceWatch::stop() {
    const QStringList watched = m_watcher.directories();
    if (!watched.isEmpty()) m_watcher.removePaths(watched);
    m_root.clear();
    m_realRoot.clear();
    covered();
}

void WorkspaceWatch::tellAgain() {
    noticed();
}

void WorkspaceWatch::covered() {
    m_quiet.stop();
    m_longest.stop();
}

QStringList WorkspaceWatch::folders() const {
    QStringList relative;
    for (const QString& location : m_watcher.directories())
        relative.append(location == m_realRoot ? QString() : location.mid(m_realRoot.size() + 1));
    relative.sort();
    return relative;
}

void WorkspaceWatch::noticed() {
    m_quiet.start();
    // Not restarted by later changes: with one every 100 ms the quiet timer would never end.
    if (!m_longest.isActive()) m_longest.start();
}

void WorkspaceWatch::tell() {
    covered();
    emit changed();
}
