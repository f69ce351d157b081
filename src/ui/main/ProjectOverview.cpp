/*
 * Turns a project's workspace into what its overview pane shows: a page with its preview address,
 * the newest files and a zoom level. Setting the project, the last page or the revision leads to
 * `refresh`, which reads the tree, then works out dates and page on a worker thread, then asks for
 * the page's address. Each refresh takes a new generation number, and a coroutine that resumes
 * under an older number stops without publishing anything. The static helpers hold the rules for
 * choosing, sorting and wording, and use no object state, which lets the worker call them.
 */
#include "ui/main/ProjectOverview.h"

#include "store/ProjectManager.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace {

// Depth first in the order of the tree: with a folder "a" holding "b.html" listed before "z.html",
// the result is the page inside "a". The match is case-sensitive and ".htm" does not count.
std::optional<QString> firstPage(const QList<FileNode>& nodes) {
    for (const FileNode& node : nodes) {
        if (node.isDirectory) {
            // A folder is searched whole before the entries after it.
            if (node.children)
                if (std::optional<QString> found = firstPage(*node.children)) return found;
        } else if (node.path.endsWith(QStringLiteral(".html"))) {
            return node.path;
        }
    }
    return std::nullopt;
}

// Appends to `into` without clearing it, which is what lets the recursion share one list. Folders
// themselves are dropped, and one whose children are absent counts as empty.
void flattenFiles(const QList<FileNode>& nodes, QList<FileNode>& into) {
    for (const FileNode& node : nodes) {
        if (node.isDirectory)
            flattenFiles(node.children.value_or(QList<FileNode>()), into);
        else
            into.append(node);
    }
}

// The singular is used for exactly 1. `relativeDate` never passes 0, since each unit is used only
// once the span holds at least one of it.
QString ago(qint64 count, const char* one, const char* many) {
    return QStringLiteral("il y a %1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

QString ahead(qint64 count, const char* one, const char* many) {
    return QStringLiteral("dans %1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

ProjectOverview::ProjectOverview(QObject* parent)
    : ProjectOverview(ProjectManager::shared(), parent) {}

// Only a reference to the store is kept, so `pm` must outlive this object.
ProjectOverview::ProjectOverview(ProjectManager& pm, QObject* parent)
    : QObject(parent)
    , m_pm(pm) {}

std::optional<QString> ProjectOverview::previewPagePath(const QString& workspace,
                                                        const QList<FileNode>& tree,
                                                        const QString& lastVisualPath) {
    // The first two choices are checked on disk, so a page deleted since the engine noted it is
    // passed over; the last one relies on the tree as it was read.
    const QDir root(workspace);
    if (!lastVisualPath.isEmpty() && QFileInfo::exists(root.filePath(lastVisualPath)))
        return lastVisualPath;
    if (QFileInfo::exists(root.filePath(QStringLiteral("index.html"))))
        return QStringLiteral("index.html");
    return firstPage(tree);
}

QList<ProjectOverview::RecentFile> ProjectOverview::recentFiles(const QString& workspace,
                                                                const QList<FileNode>& tree) {
    QList<FileNode> files;
    flattenFiles(tree, files);
    const QDir root(workspace);
    QList<RecentFile> dated;
    for (const FileNode& file : std::as_const(files)) {
        const QFileInfo info(root.filePath(file.path));
        const QDateTime modified = info.lastModified();
        // A file deleted since the tree was read has no date to sort by and is left out.
        if (!info.exists() || !modified.isValid()) continue;
        dated.append({file, modified});
    }
    // The cut to seven comes after the sort, otherwise the newest files could be lost.
    std::stable_sort(dated.begin(), dated.end(),
                     [](const RecentFile& a, const RecentFile& b) { return a.date > b.date; });
    if (dated.size() > 7) dated.resize(7);
    return dated;
}

QString ProjectOverview::iconFor(const QString& name) {
    // The last path segment is isolated first, so the dot of a folder as in "v1.2/README" is not
    // taken for an extension. "photo.JPG" gives "jpg", "a.tar.gz" gives "gz", and a name with no
    // dot gives an empty extension, which ends at "doc".
    const QString last = name.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : last.mid(dot + 1).toLower();
    static const QList<std::pair<QStringList, QString>> symbols{
        {{"html", "htm"}, "safari"},
        {{"css"}, "paintbrush"},
        {{"js", "ts"}, "chevron.left.forwardslash.chevron.right"},
        {{"swift"}, "swift"},
        {{"json"}, "curlybraces"},
        {{"md", "txt"}, "doc.plaintext"},
        {{"png", "jpg", "jpeg", "gif", "webp"}, "photo"},
        {{"mp4", "mov", "webm"}, "film"},
        {{"mp3", "wav", "m4a"}, "waveform"},
    };
    for (const auto& [extensions, symbol] : symbols) {
        if (extensions.contains(extension)) return symbol;
    }
    return QStringLiteral("doc");
}

double ProjectOverview::zoomedOut(double zoom) {
    // Rounding to whole tenths keeps repeated steps from gathering floating-point error: 1.0 gives
    // round(9) / 10 = 0.9, and 0.4 gives 0.3, raised back to 0.4.
    return std::max(std::round(zoom * 10 - 1) / 10, 0.4);
}

double ProjectOverview::zoomedIn(double zoom) {
    return std::min(std::round(zoom * 10 + 1) / 10, 2.0);
}

QString ProjectOverview::zoomLabel(double zoom) {
    // Rounded rather than truncated, because a product such as 1.1 * 100 is not exact in binary.
    // The second percent sign has no digit after it, so `arg` leaves it in the text.
    return QStringLiteral("%1 %").arg(std::llround(zoom * 100));
}

QString ProjectOverview::relativeDate(const QDateTime& date, const QDateTime& now) {
    // Positive when `date` lies before `now`; the sign picks the past or future wording and the
    // rest works on the absolute span.
    const qint64 seconds = date.secsTo(now);
    const qint64 span = std::abs(seconds);
    const bool past = seconds >= 0;
    const auto say = [past](qint64 count, const char* one, const char* many) {
        return past ? ago(count, one, many) : ahead(count, one, many);
    };
    if (span < 1) return QStringLiteral("maintenant");
    if (span < 60) return say(span, "seconde", "secondes");
    if (span < 3600) return say(span / 60, "minute", "minutes");
    if (span < 86400) return say(span / 3600, "heure", "heures");
    // From 24 hours on, calendar days count instead of elapsed hours: Monday 23:00 seen from
    // Wednesday 22:00 is 47 hours but 2 days, hence "il y a 2 jours".
    const qint64 days = std::abs(date.date().daysTo(now.date()));
    if (days <= 1) return past ? QStringLiteral("hier") : QStringLiteral("demain");
    if (days < 7) return say(days, "jour", "jours");
    if (days < 14)
        return past ? QStringLiteral("la semaine dernière")
                    : QStringLiteral("la semaine prochaine");
    if (days < 30) return say(days / 7, "semaine", "semaines");
    if (days < 60)
        return past ? QStringLiteral("le mois dernier") : QStringLiteral("le mois prochain");
    // Months are blocks of 30 days and years blocks of 365, both rounded down: 364 days reads "il
    // y a 12 mois", 730 days "il y a 2 ans".
    if (days < 365) return say(days / 30, "mois", "mois");
    if (days < 730)
        return past ? QStringLiteral("l’année dernière") : QStringLiteral("l’année prochaine");
    return say(days / 365, "an", "ans");
}

// What the previous project showed stays in place until the new read replaces it, or is cleared at
// once for an empty or unknown id.
void ProjectOverview::setProjectId(const QString& id) {
    if (id == m_projectId) return;
    m_projectId = id;
    emit projectIdChanged();
    refresh();
}

void ProjectOverview::setLastVisualPath(const QString& path) {
    if (path == m_lastVisualPath) return;
    m_lastVisualPath = path;
    emit lastVisualPathChanged();
    refresh();
}

void ProjectOverview::setRevision(int revision) {
    // Any different number triggers a new read, a lower one included.
    if (revision == m_revision) return;
    m_revision = revision;
    emit revisionChanged();
    refresh();
}

void ProjectOverview::setZoom(double zoom) {
    // Exact comparison works at the limits: a step out at 0.4 yields the same 0.4 again and no
    // signal.
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    emit zoomChanged();
}

QVariantList ProjectOverview::recentFilesForViews() const {
    // One instant serves all rows, so their wordings agree with each other. The words are computed
    // when the property is read and do not age until it is read again.
    const QDateTime now = QDateTime::currentDateTime();
    QVariantList rows;
    for (const RecentFile& file : m_recentFiles)
        rows.append(QVariantMap{{QStringLiteral("path"), file.node.path},
                                {QStringLiteral("name"), file.node.name},
                                {QStringLiteral("symbol"), iconFor(file.node.name)},
                                {QStringLiteral("date"), relativeDate(file.date, now)}});
    return rows;
}

// Path and address change together under one signal, so a view never sees the new path with the
// old address.
void ProjectOverview::setPage(const QString& path, const QUrl& url) {
    if (path == m_pagePath && url == m_pageURL) return;
    m_pagePath = path;
    m_pageURL = url;
    emit pageChanged();
}

void ProjectOverview::refresh() {
    // Raised before the early return as well, so a read still running for the former project
    // cannot fill the pane after it was cleared.
    const int generation = ++m_generation;
    if (m_projectId.isEmpty() || !m_pm.project(m_projectId)) {
        setPage({}, {});
        m_recentFiles.clear();
        emit recentFilesChanged();
        emit refreshed();
        return;
    }
    readWorkspace(m_projectId, m_lastVisualPath, generation);
}

QCoro::Task<> ProjectOverview::readWorkspace(QString projectId, QString lastVisualPath,
                                             int generation) {
    // Taken before the first suspension: the object may be destroyed while the coroutine waits,
    // and `self` must be tested before `m_generation` is read.
    QPointer<ProjectOverview> self(this);
    const QString workspace = m_pm.workspaceURL(projectId);
    QList<FileNode> tree = co_await m_pm.workspaceTreeOffThread(projectId);
    if (!self || generation != m_generation) co_return;
    // The dates of every file, and the page: read beside the tree, not on this thread.
    struct Read {
        QList<RecentFile> recent;
        std::optional<QString> page;
    };
    // The job captures copies and calls static functions only, so it stays valid even if this
    // object goes away while it runs.
    QFuture<Read> reading = QtConcurrent::run([workspace, tree, lastVisualPath] {
        return Read{recentFiles(workspace, tree), previewPagePath(workspace, tree, lastVisualPath)};
    });
    const Read read = co_await reading;
    if (!self || generation != m_generation) co_return;
    // Published before the address is looked up, so the file list does not wait for the preview
    // server.
    m_recentFiles = read.recent;
    emit recentFilesChanged();
    if (!read.page) {
        setPage({}, {});
        emit refreshed();
        co_return;
    }
    lookUpAddress(projectId, *read.page, generation);
}

QCoro::Task<> ProjectOverview::lookUpAddress(QString projectId, QString path, int generation) {
    QPointer<ProjectOverview> self(this);
    // The first request starts the project's preview server.
    const std::optional<QUrl> address = co_await m_pm.previewURL(projectId, path);
    // A later refresh has taken over.
    if (!self || generation != m_generation) co_return;
    // Without an address the path is emptied too, keeping the pair both set or both empty.
    setPage(address ? path : QString(), address.value_or(QUrl()));
    emit refreshed();
}
