#include "store/WorkspaceFiles.h"

#include "core/PathText.h"
#include "core/Text.h"
#include "core/Utf8File.h"
#include "platform/FileOpener.h"
#include "platform/PreviewServer.h"
#include "store/LocalFile.h"
#include "store/ProjectStore.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <deque>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using LocalFile::fromFs;
using LocalFile::toFs;

bool isInside(const QString& location, const QString& root) {
    return location == root || location.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

// Where an absolute path really leads: each symbolic link on the way is followed, the last
// component's too when `followLast`, and also links that dangle, so the place a write would
// land is judged rather than the link. Parts that do not exist yet are taken as written.
std::optional<QString> realLocation(const QString& absolutePath, bool followLast) {
    std::deque<QString> pending;
    for (const QString& part : absolutePath.split(u'/', Qt::SkipEmptyParts))
        pending.push_back(part);

    fs::path result("/");
    int linksFollowed = 0;
    while (!pending.empty()) {
        const QString part = pending.front();
        pending.pop_front();
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            result = result.parent_path();
            continue;
        }
        const fs::path candidate = result / toFs(part);
        std::error_code error;
        const bool isLink = fs::is_symlink(fs::symlink_status(candidate, error));
        if (isLink && (followLast || !pending.empty())) {
            if (++linksFollowed > 40) return std::nullopt; // a loop of links
            const fs::path target = fs::read_symlink(candidate, error);
            if (error) return std::nullopt;
            if (target.is_absolute()) result = "/";
            const QStringList targetParts = fromFs(target).split(u'/', Qt::SkipEmptyParts);
            for (auto it = targetParts.crbegin(); it != targetParts.crend(); ++it)
                pending.push_front(*it);
            continue;
        }
        result = candidate;
    }
    return fromFs(result);
}

// The refusal of a change to the workspace's repository: git runs what its configuration and
// hooks name, and the application's next restore point runs git there outside the sandbox.
template <typename T = std::monostate>
WorkspaceResult<T> gitFolderRefused(const QString& path) {
    return WorkspaceResult<T>::systemFailure(
        QStringLiteral("Refuse: le dossier .git du workspace appartient a git ; aucun outil n'y "
                       "ecrit, n'y deplace ni n'y supprime rien (") +
        path + u')');
}

QString withoutLeadingDotSlash(const QString& path) {
    return path.startsWith(QLatin1String("./")) ? path.mid(2) : path;
}

// Count of literal, non-overlapping occurrences.
int occurrences(const QString& text, const QString& pattern) {
    int count = 0;
    for (qsizetype at = text.indexOf(pattern); at >= 0;
         at = text.indexOf(pattern, at + pattern.size()))
        ++count;
    return count;
}

// Moves `from` to `to` (absent), across file systems too.
std::error_code moveInto(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error != std::errc::cross_device_link) return error;
    error.clear();
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return error;
    }
    fs::remove_all(from, error);
    return {};
}

} // namespace

const QSet<QString>& WorkspaceFiles::ignoredDirs() {
    static const QSet<QString> names{
        QStringLiteral("node_modules"), QStringLiteral("__pycache__"), QStringLiteral(".git"),
        QStringLiteral(".build"),       QStringLiteral("dist"),        QStringLiteral(".next"),
        QStringLiteral("venv"),         QStringLiteral(".venv"),
    };
    return names;
}

WorkspaceFiles::WorkspaceFiles(const ProjectStore& store)
    : m_store(store) {}

QString WorkspaceFiles::workspaceURL(const QString& projectId) const {
    return m_store.workspaceURL(projectId);
}

WorkspaceResult<QString> WorkspaceFiles::resolve(const QString& projectId, const QString& path,
                                                 LastLink lastLink) const {
    // The file system would cut the path at a NUL ("a/<NUL>b" is "a"): refused whole.
    if (PathText::hasControlCharacter(path)) return WorkspaceError::outsideWorkspace(path);
    const QString workspace = QDir::cleanPath(workspaceURL(projectId));
    const QString relative = path.startsWith(u'/') ? path.mid(1) : path;
    const QString lexical = QDir::cleanPath(workspace + u'/' + relative);
    if (!isInside(lexical, workspace)) return WorkspaceError::outsideWorkspace(path);

    // The same test on the real locations, so that no link leads out of the workspace.
    const auto realRoot = realLocation(workspace, true);
    if (!realRoot) return WorkspaceError::outsideWorkspace(path);
    if (lexical == workspace) return *realRoot;
    const auto real = realLocation(lexical, lastLink == LastLink::follow);
    if (!real || !isInside(*real, *realRoot)) return WorkspaceError::outsideWorkspace(path);
    return *real;
}

bool WorkspaceFiles::isWorkspaceRoot(const QString& projectId, const QString& location) const {
    // The same folder however it is spelled: compared as the file system sees it.
    const QString workspace = QDir::cleanPath(workspaceURL(projectId));
    if (realLocation(workspace, true) == location) return true;
    // A link is removed or moved as itself, never what it leads to.
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(toFs(location), error))) return false;
    return fs::equivalent(toFs(location), toFs(workspace), error) && !error;
}

bool WorkspaceFiles::isInGitFolder(const QString& projectId, const QString& location) const {
    const auto root = realLocation(QDir::cleanPath(workspaceURL(projectId)), true);
    return root && isInside(location, *root + QStringLiteral("/.git"));
}

WorkspaceResult<QString> WorkspaceFiles::workspaceFileURL(const QString& projectId,
                                                          const QString& path) const {
    // Checked on the real location, given in the workspace's own terms, so callers can
    // relate it to workspaceURL() even when the workspace folder is reached through a link.
    const auto real = resolve(projectId, path, LastLink::follow);
    if (!real) return real;
    const QString workspace = QDir::cleanPath(workspaceURL(projectId));
    return QDir::cleanPath(workspace + u'/' + (path.startsWith(u'/') ? path.mid(1) : path));
}

WorkspaceResult<QString> WorkspaceFiles::peekFile(const QString& projectId,
                                                  const QString& path) const {
    const auto location = resolve(projectId, path, LastLink::follow);
    if (!location) return WorkspaceResult<QString>::failureOf(location);
    if (!QFileInfo::exists(*location)) return WorkspaceError::notFound(path);
    auto text = Utf8File::read(*location);
    if (!text) return WorkspaceError::notText(path);
    return *text;
}

WorkspaceResult<QString> WorkspaceFiles::readFile(const QString& projectId, const QString& path) {
    auto text = peekFile(projectId, path);
    if (text) noteFileSeen(projectId, path);
    return text;
}

WorkspaceResult<> WorkspaceFiles::writeFile(const QString& projectId, const QString& path,
                                            const QString& content) {
    return writeFileBytes(projectId, path, content.toUtf8());
}

WorkspaceResult<> WorkspaceFiles::writeFileBytes(const QString& projectId, const QString& path,
                                                 const QByteArray& bytes) {
    const auto location = resolve(projectId, path, LastLink::follow);
    if (!location) return WorkspaceResult<>::failureOf(location);
    if (isInGitFolder(projectId, *location)) return gitFolderRefused(path);

    std::error_code error;
    fs::create_directories(toFs(*location).parent_path(), error);
    if (error) return WorkspaceResult<>::systemFailure(QString::fromStdString(error.message()));

    QSaveFile file(*location);
    if (!file.open(QIODevice::WriteOnly))
        return WorkspaceResult<>::systemFailure(file.errorString());
    file.write(bytes);
    if (!file.commit()) return WorkspaceResult<>::systemFailure(file.errorString());

    noteFileSeen(projectId, path);
    return {};
}

WorkspaceResult<int> WorkspaceFiles::editFile(const QString& projectId, const QString& path,
                                              const QString& oldText, const QString& newText) {
    if (!hasSeenFile(projectId, path)) return WorkspaceError::notReadYet(path);
    const auto content = peekFile(projectId, path);
    if (!content) return WorkspaceResult<int>::failureOf(content);
    if (oldText.isEmpty()) return WorkspaceError::patternNotFound(oldText);

    const int count = occurrences(*content, oldText);
    if (count == 0) return WorkspaceError::patternNotFound(oldText);
    if (count > 1) return WorkspaceError::ambiguousPattern(oldText, count);

    QString updated = *content;
    updated.replace(updated.indexOf(oldText), oldText.size(), newText);
    const auto written = writeFile(projectId, path, updated);
    if (!written) return WorkspaceResult<int>::failureOf(written);
    return 1;
}

WorkspaceResult<> WorkspaceFiles::createDirectory(const QString& projectId, const QString& path) {
    const auto location = resolve(projectId, path, LastLink::follow);
    if (!location) return WorkspaceResult<>::failureOf(location);
    if (isInGitFolder(projectId, *location)) return gitFolderRefused(path);
    std::error_code error;
    fs::create_directories(toFs(*location), error);
    if (error) return WorkspaceResult<>::systemFailure(QString::fromStdString(error.message()));
    return {};
}

WorkspaceResult<> WorkspaceFiles::deleteEntry(const QString& projectId, const QString& path) {
    // A link is removed itself: its target, wherever it is, stays.
    const auto location = resolve(projectId, path, LastLink::keep);
    if (!location) return WorkspaceResult<>::failureOf(location);
    if (isWorkspaceRoot(projectId, *location))
        return WorkspaceResult<>::systemFailure(
            QStringLiteral("Suppression refusee: le dossier du workspace lui-meme ne se supprime "
                           "pas (") +
            path + u')');
    if (isInGitFolder(projectId, *location)) return gitFolderRefused(path);
    if (!LocalFile::exists(*location)) return WorkspaceError::notFound(path);

    std::error_code error;
    fs::remove_all(toFs(*location), error);
    if (error) return WorkspaceResult<>::systemFailure(QString::fromStdString(error.message()));
    return {};
}

WorkspaceResult<> WorkspaceFiles::moveEntry(const QString& projectId, const QString& from,
                                            const QString& to) {
    const auto source = resolve(projectId, from, LastLink::keep);
    if (!source) return WorkspaceResult<>::failureOf(source);
    const auto destination = resolve(projectId, to, LastLink::keep);
    if (!destination) return WorkspaceResult<>::failureOf(destination);
    if (isInGitFolder(projectId, *source)) return gitFolderRefused(from);
    if (isInGitFolder(projectId, *destination)) return gitFolderRefused(to);
    if (!LocalFile::exists(*source)) return WorkspaceError::notFound(from);
    if (isWorkspaceRoot(projectId, *source) || isWorkspaceRoot(projectId, *destination))
        return WorkspaceResult<>::systemFailure(
            QStringLiteral("Deplacement refuse: le dossier du workspace lui-meme ne se deplace "
                           "pas et ne se remplace pas"));
    if (*source == *destination)
        return WorkspaceResult<>::systemFailure(
            QStringLiteral(
                "Deplacement refuse: la source et la destination sont le meme chemin (") +
            to + u')');

    const fs::path sourcePath = toFs(*source);
    const fs::path destinationPath = toFs(*destination);
    std::error_code error;
    fs::create_directories(destinationPath.parent_path(), error);
    if (error) return WorkspaceResult<>::systemFailure(QString::fromStdString(error.message()));

    // What the move replaces is only set aside until the source is in its place, so a
    // failed move loses nothing.
    std::optional<fs::path> setAside;
    if (LocalFile::exists(*destination)) {
        setAside = destinationPath.parent_path() /
                   toFs(QStringLiteral(".korvu-replaced-") +
                        QUuid::createUuid().toString(QUuid::WithoutBraces));
        fs::rename(destinationPath, *setAside, error);
        if (error) return WorkspaceResult<>::systemFailure(QString::fromStdString(error.message()));
    }
    error = moveInto(sourcePath, destinationPath);
    std::error_code ignored;
    if (error) {
        if (setAside) fs::rename(*setAside, destinationPath, ignored);
        return WorkspaceResult<>::systemFailure(QString::fromStdString(error.message()));
    }
    if (setAside) fs::remove_all(*setAside, ignored);
    return {};
}

QList<WorkspaceFiles::Entry> WorkspaceFiles::level(const QString& folder, const QString& relative) {
    const QFileInfoList infos = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QList<Entry> entries;
    for (const QFileInfo& info : infos) {
        const QString name = info.fileName();
        const bool isDirectory = info.isDir();
        if (isDirectory && ignoredDirs().contains(name)) continue;
        Entry entry;
        entry.node.name = name;
        entry.node.path = relative.isEmpty() ? name : relative + u'/' + name;
        entry.node.isDirectory = isDirectory;
        entry.node.size = isDirectory ? 0 : std::max<qint64>(info.size(), 0);
        if (isDirectory) entry.node.children = QList<FileNode>{};
        entry.location = info.filePath();
        entry.isLink = info.isSymLink();
        entries.append(entry);
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.node.isDirectory != b.node.isDirectory) return a.node.isDirectory;
        return collator.compare(a.node.name, b.node.name) < 0;
    });
    return entries;
}

QList<FileNode> WorkspaceFiles::walk(const QString& folder, const QString& relative, int depth) {
    if (depth > 11) return {};
    QList<FileNode> nodes;
    for (Entry& entry : level(folder, relative)) {
        // A link to a folder shows as a folder, but its content is never walked: it may lie
        // outside the workspace or lead back into it.
        if (entry.node.isDirectory && !entry.isLink)
            entry.node.children = walk(entry.location, entry.node.path, depth + 1);
        nodes.append(entry.node);
    }
    return nodes;
}

WorkspaceResult<QList<FileNode>> WorkspaceFiles::listDirectory(const QString& projectId,
                                                               const QString& path) const {
    const auto location = resolve(projectId, path, LastLink::follow);
    if (!location) return WorkspaceResult<QList<FileNode>>::failureOf(location);
    if (!QFileInfo(*location).isDir()) return WorkspaceError::notFound(path);

    const QString prefix =
        Text::trimmedWhere(path, [](QChar c) { return c == u'/' || c == u'.' || c == u' '; });
    return walk(*location, prefix, 11);
}

void WorkspaceFiles::noteFileSeen(const QString& projectId, const QString& path) {
    m_seenFiles[projectId].insert(withoutLeadingDotSlash(path));
}

bool WorkspaceFiles::hasSeenFile(const QString& projectId, const QString& path) const {
    const auto seen = m_seenFiles.constFind(projectId);
    return seen != m_seenFiles.cend() && seen->contains(withoutLeadingDotSlash(path));
}

void WorkspaceFiles::forgetSeenFiles(const QString& projectId) {
    m_seenFiles.insert(projectId, {});
}

std::optional<QString> WorkspaceFiles::truncationPlaceholder(const QString& text) {
    static const QStringList prefixes{
        QStringLiteral("//"), QStringLiteral("#"),   QStringLiteral("<!--"), QStringLiteral("/*"),
        QStringLiteral("*"),  QStringLiteral("..."), QStringLiteral("{/*"),  QStringLiteral(";;"),
    };
    static const QList<QRegularExpression> markers = [] {
        QList<QRegularExpression> list;
        for (const char* pattern :
             {"reste du code", "rest of the code", "rest of code", "code unchanged", "inchang",
              "unchanged", "reste inchang", "suite du code", "votre code ici", "your code here",
              "as before", "comme avant", "reste du fichier", "rest of the file", "etc\\.\\.\\."})
            list.append(QRegularExpression(QString::fromLatin1(pattern)));
        return list;
    }();

    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = Text::trimmedSpaces(line);
        if (Text::characterCount(trimmed) > 119) continue;
        const bool isComment = std::any_of(prefixes.cbegin(), prefixes.cend(),
                                           [&](const auto& p) { return trimmed.startsWith(p); });
        if (!isComment) continue;
        const QString lowered = trimmed.toLower();
        if (lowered.contains(QLatin1String("...")) ||
            std::any_of(markers.cbegin(), markers.cend(),
                        [&](const auto& marker) { return marker.match(lowered).hasMatch(); }))
            return trimmed;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QUrl>> WorkspaceFiles::previewURL(QString projectId, QString path) {
    // Only the workspace's own files: a target with a scheme of its own (file:, data:,
    // javascript:...) or one that resolves outside the workspace gets no address.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(path).hasMatch()) co_return std::nullopt;

    // A query or fragment travels with the page; the rest is a workspace path.
    const qsizetype suffixAt = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    const QString filePart = suffixAt < 0 ? path : path.left(suffixAt);
    if (!resolve(projectId, filePart, LastLink::follow)) co_return std::nullopt;

    const QString workspace = QDir::cleanPath(workspaceURL(projectId));
    const QString lexical = QDir::cleanPath(
        workspace + u'/' + (filePart.startsWith(u'/') ? filePart.mid(1) : filePart));
    QString relative = lexical.mid(workspace.size());
    if (relative.isEmpty() || (filePart.endsWith(u'/') && !relative.endsWith(u'/')))
        relative += u'/';

    const auto base = co_await PreviewServer::shared().baseURL(projectId, workspace);
    if (!base) co_return std::nullopt;

    QUrl address = *base;
    address.setPath(relative, QUrl::DecodedMode);
    if (suffixAt >= 0) {
        const QString suffix = path.mid(suffixAt);
        const qsizetype hashAt = suffix.indexOf(u'#');
        const QString query =
            suffix.startsWith(u'?') ? suffix.mid(1, hashAt < 0 ? -1 : hashAt - 1) : QString();
        if (suffix.startsWith(u'?')) address.setQuery(query, QUrl::DecodedMode);
        if (hashAt >= 0) address.setFragment(suffix.mid(hashAt + 1), QUrl::DecodedMode);
    }
    if (!address.isValid()) co_return std::nullopt;
    co_return address;
}

bool WorkspaceFiles::pageNeedsServer(const QString& projectId, const QString& path) const {
    const auto page = peekFile(projectId, path);
    if (!page) return false;
    for (const char* needle : {"type=\"module\"", "type='module'", "importmap", "fetch("}) {
        if (page->contains(QLatin1String(needle))) return true;
    }
    return false;
}

void WorkspaceFiles::openInDefaultApp(const QString& projectId, const QString& path) const {
    const auto location = resolve(projectId, path, LastLink::follow);
    if (!location || !QFileInfo::exists(*location)) return;
    FileOpener::openWithDefaultApp(*location);
}
