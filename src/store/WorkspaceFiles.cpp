/*
 * Reads, writes, moves, deletes and lists the files of a project's workspace, which callers name
 * by paths relative to it. A path first goes through hold() or holdIn(), which refuses what leaves
 * the workspace by its words or through links and returns open folders. Reads and changes then act
 * on those folders instead of the path text. Operations that change something also refuse the
 * workspace's .git folder. m_seenFiles records the paths read or written, and editFile() accepts
 * only a path found there.
 */
#include "store/WorkspaceFiles.h"

#include "core/PathText.h"
#include "core/PrivateFiles.h"
#include "core/Text.h"
#include "core/Utf8File.h"
#include "platform/DeferredSyncs.h"
#include "platform/FileOpener.h"
#include "platform/PreviewServer.h"
#include "store/DataFolder.h"
#include "store/ProjectStore.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Both paths must be cleaned first. The slash added to the root keeps a sibling out: /w/ab starts
// with /w/a but not with /w/a/. A root that already ends in a slash, such as / itself, gets no
// second one.
bool isInside(const QString& location, const QString& root) {
    return location == root || location.startsWith(root.endsWith(u'/') ? root : root + u'/');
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

// The application's data folder inside a workspace made over it before such workspaces were
// refused: its records, and its server settings that later runs start outside the sandbox.
template <typename T = std::monostate>
WorkspaceResult<T> dataFolderRefused(const QString& path) {
    return WorkspaceResult<T>::systemFailure(
        QStringLiteral("Refuse: le dossier de donnees de Korvu n'est pas dans le workspace ; "
                       "aucun outil n'y lit, n'y ecrit ni n'y supprime rien (") +
        path + u')');
}

// The real path of a place beneath the held workspace.
QByteArray realPlace(const HeldDirectory& root, const HeldDirectory::Place& place) {
    QByteArray real = root.realPath();
    // The slash is added only where it is missing, so a workspace at / gives /a and not //a.
    for (const QByteArray& part : place.physical)
        real += (real.endsWith('/') ? QByteArray() : QByteArray("/")) + part;
    return real;
}

// Takes off one leading ./ so that ./a.txt and a.txt share one seen mark. Nothing else is
// normalized: src/../a.txt stays a different key.
QString withoutLeadingDotSlash(const QString& path) {
    return path.startsWith(QLatin1String("./")) ? path.mid(2) : path;
}

// Count of literal, non-overlapping occurrences.
int occurrences(const QString& text, const QString& pattern) {
    // The search resumes after each whole match: "aa" in "aaa" is found at 0, the next search
    // starts at 2 and finds nothing, so the count is 1. The pattern must not be empty, since it
    // would match at the same position forever; editFile() turns an empty one away before calling.
    int count = 0;
    for (qsizetype at = text.indexOf(pattern); at >= 0;
         at = text.indexOf(pattern, at + pattern.size()))
        ++count;
    return count;
}

// The system's own words for an error, with its name, so a full disk or a size limit reads
// as what it is.
QString systemError(int error) {
    // strerrorname_np() is a GNU extension that returns null for a number it does not know; the
    // number itself is shown then. A full disk reads, in an English locale, "No space left on
    // device (ENOSPC)".
    const char* name = ::strerrorname_np(error);
    return QString::fromLocal8Bit(::strerror(error)) + QStringLiteral(" (") +
           (name ? QString::fromLatin1(name) : QString::number(error)) + u')';
}

// The failure of an operation on a place already reached.
WorkspaceResult<> actFailure(int error, const QString& path) {
    return WorkspaceResult<>::systemFailure(systemError(error) + QStringLiteral(" : ") + path);
}

// Why a path could not be reached.
template <typename T = std::monostate>
WorkspaceResult<T> failure(int error, const QString& path) {
    // Leading out of the workspace, through a link or a loop of them.
    if (error == EXDEV || error == ELOOP) return WorkspaceError::outsideWorkspace(path);
    // Other errors keep the system's words and carry no WorkspaceError, a difference that
    // holdToMake(), moveEntry() and resolve() test for.
    return WorkspaceResult<T>::systemFailure(systemError(error) + QStringLiteral(" : ") + path);
}

// Judged on the resolved parts, so a path that reaches .git through a linked folder counts too.
// The workspace root has no parts, hence the check before first().
bool isInGitFolder(const HeldDirectory::Place& place) {
    return !place.physical.isEmpty() && place.physical.first() == ".git";
}

// Folders come before files, then names in the collator's order. The sort is stable, so names that
// compare equal keep the order in which they were read.
void sortEntries(QList<WorkspaceFiles::Entry>& entries) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        if (a.node.isDirectory != b.node.isDirectory) return a.node.isDirectory;
        return collator.compare(a.node.name, b.node.name) < 0;
    });
}

// The listing walker on held folders: each level is opened from the one above it without
// following a link, so a folder swapped for a link meanwhile is not listed.
QList<FileNode> walkHeld(int folder, const QString& relative, int depth) {
    // Depths 0 to 11 pass, which makes twelve levels from a start at 0.
    if (depth > 11) return {};
    QList<WorkspaceFiles::Entry> entries;
    for (const HeldDirectory::Entry& found : HeldDirectory::entries(folder)) {
        const QString name = PathText::decodeName(found.name);
        // Hidden entries are left out, as in the tree.
        if (name.startsWith(u'.')) continue;
        // Only folders are filtered by name: a plain file called dist is still listed.
        if (found.isDirectory && WorkspaceFiles::ignoredDirs().contains(name)) continue;
        WorkspaceFiles::Entry entry;
        entry.node.name = name;
        entry.node.path = relative.isEmpty() ? name : relative + u'/' + name;
        entry.node.isDirectory = found.isDirectory;
        entry.node.size = found.isDirectory ? 0 : std::max<qint64>(found.size, 0);
        // A linked folder, one that can no longer be opened and one past the depth limit all stay
        // in the result with this empty list.
        if (found.isDirectory) entry.node.children = QList<FileNode>{};
        entry.isLink = found.isLink;
        entries.append(entry);
    }
    sortEntries(entries);
    QList<FileNode> nodes;
    for (WorkspaceFiles::Entry& entry : entries) {
        // A link to a folder shows as a folder, but its content is never walked.
        if (entry.node.isDirectory && !entry.isLink) {
            // The name was decoded for display and is encoded again to open the child, so the two
            // functions must undo each other or the folder is not found.
            const HeldDirectory::Fd inner =
                HeldDirectory::openChild(folder, PathText::encodeName(entry.node.name));
            if (inner.valid())
                entry.node.children = walkHeld(inner.get(), entry.node.path, depth + 1);
        }
        nodes.append(entry.node);
    }
    return nodes;
}

} // namespace

// Both listing walkers compare these exact names at each level. Only listings use the set here:
// hold() does not consult it, so a file inside node_modules can still be read or written by its
// path.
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

WorkspaceResult<WorkspaceFiles::Held> WorkspaceFiles::hold(const QString& projectId,
                                                           const QString& path, LastLink lastLink,
                                                           bool makeFolders, PathFrom from) const {
    // Nothing of a project removed from the disk is made again.
    return holdIn(workspaceURL(projectId), path, lastLink,
                  makeFolders && !m_store.isGone(projectId), from);
}

bool WorkspaceFiles::makeWorkspace(const QString& projectId) const {
    return m_store.makeProjectFolder(projectId, workspaceURL(projectId));
}

// Turns a path as written into an open workspace folder and a place beneath it. The words of the
// path are judged before the disk is touched; links are judged by locate(), and the data folder
// last, because that needs the real place. With makeFolders the missing folders on the way are
// made, so a caller that may still refuse the place asks without it first.
WorkspaceResult<WorkspaceFiles::Held> WorkspaceFiles::holdIn(const QString& workspaceFolder,
                                                             const QString& path, LastLink lastLink,
                                                             bool makeFolders, PathFrom from) {
    // The file system would cut the path at a NUL ("a/<NUL>b" is "a"): refused whole.
    if (from == PathFrom::outside ? PathText::hasControlCharacter(path) : path.contains(QChar()))
        return WorkspaceError::outsideWorkspace(path);
    // Cleaned so that its length can serve below to cut the workspace off the lexical path.
    const QString workspace = QDir::cleanPath(workspaceFolder);
    // A leading slash stands for the workspace root, not the disk's: /src/a and src/a are the same
    // place.
    const QString relative = path.startsWith(u'/') ? path.mid(1) : path;
    // ".." in the path as written is taken by its words; links are resolved below.
    const QString lexical = QDir::cleanPath(workspace + u'/' + relative);
    // In the workspace /w/p, a/../../x cleans to /w/x and is refused, while a/../x cleans to
    // /w/p/x and passes.
    if (!isInside(lexical, workspace)) return WorkspaceError::outsideWorkspace(path);

    // The workspace must be there before it can be opened. Only the making form creates it, so a
    // plain read leaves the disk as it was.
    if (makeFolders) PrivateFiles::makeFolder(workspace);
    int error = 0;
    std::optional<HeldDirectory> root = HeldDirectory::open(workspace, &error);
    if (!root) return failure<Held>(error, path);
    // What remains after the cut is /src/a for a file and nothing for the workspace itself.
    HeldDirectory::Place place =
        root->locate(PathText::encodeName(lexical.mid(workspace.size())),
                     lastLink == LastLink::follow ? HeldDirectory::LastLink::follow
                                                  : HeldDirectory::LastLink::keep,
                     makeFolders, PathText::encodeName(workspace));
    if (place.error) return failure<Held>(place.error, path);
    // Both sides are real paths, so the data folder is recognised even when the path leads there
    // through a link. An empty answer from heldBy() means there is nothing to compare.
    if (const QByteArray data = DataFolder::heldBy(root->realPath());
        !data.isEmpty() && DataFolder::within(realPlace(*root, place), data))
        return dataFolderRefused<Held>(path);
    // Shared pointers let a Held be copied while the root and the place stay open until the last
    // copy goes.
    Held held{std::make_shared<HeldDirectory>(std::move(*root)),
              std::make_shared<HeldDirectory::Place>(std::move(place))};
    return held;
}

// Judges the path first without making anything, and makes missing folders only on a second pass,
// so a path refused on the first leaves no new folders behind. The .git check is repeated after
// the second pass because the disk may have changed between the two.
WorkspaceResult<WorkspaceFiles::Held>
WorkspaceFiles::holdToMake(const QString& projectId, const QString& path, LastLink lastLink) const {
    const auto judged = hold(projectId, path, lastLink, false);
    // A WorkspaceError is final. A failure without one, such as a workspace folder that does not
    // exist yet, goes on to the making pass.
    if (!judged && judged.error()) return judged;
    if (judged && isInGitFolder(*judged->place)) return gitFolderRefused<Held>(path);
    // Every folder on the way is there (a missing one leaves no parent): nothing to make.
    if (judged && judged->place->parent.valid()) return judged;
    auto held = hold(projectId, path, lastLink, true);
    if (held && isInGitFolder(*held->place)) return gitFolderRefused<Held>(path);
    return held;
}

// Gives the real path as text, with links resolved. The disk can change after the return, so the
// operations that change files work on the held place and not on this text.
WorkspaceResult<QString> WorkspaceFiles::resolve(const QString& projectId, const QString& path,
                                                 LastLink lastLink) const {
    const auto held = hold(projectId, path, lastLink, false);
    if (!held) {
        // A workspace not made yet holds nothing: the path is where it would be.
        const QString workspace = QDir::cleanPath(workspaceURL(projectId));
        // Only a failure without a WorkspaceError qualifies, so a path refused as outside the
        // workspace stays refused even when the workspace is missing.
        if (!held.error() && !QFileInfo::exists(workspace) && !PathText::hasControlCharacter(path))
            return QDir::cleanPath(workspace + u'/' + (path.startsWith(u'/') ? path.mid(1) : path));
        return WorkspaceResult<QString>::failureOf(held);
    }
    QString real = QFile::decodeName(held->root->realPath());
    for (const QByteArray& part : held->place->physical)
        real +=
            (real.endsWith(u'/') ? QString() : QStringLiteral("/")) + PathText::decodeName(part);
    return real;
}

WorkspaceResult<QString> WorkspaceFiles::workspaceFileURL(const QString& projectId,
                                                          const QString& path) const {
    // Checked on the real location, given in the workspace's own terms, so callers can
    // relate it to workspaceURL() even when the workspace folder is reached through a link.
    const auto real = resolve(projectId, path, LastLink::follow);
    if (!real) return real;
    const QString workspace = QDir::cleanPath(workspaceURL(projectId));
    // With /w being a link to /data/w, a.txt resolves to /data/w/a.txt, but the answer is
    // /w/a.txt.
    return QDir::cleanPath(workspace + u'/' + (path.startsWith(u'/') ? path.mid(1) : path));
}

WorkspaceResult<QByteArray> WorkspaceFiles::readBytes(const QString& projectId, const QString& path,
                                                      qint64 limit) const {
    return readBytesIn(workspaceURL(projectId), path, limit);
}

WorkspaceResult<QByteArray> WorkspaceFiles::readBytesIn(const QString& workspace,
                                                        const QString& path, qint64 limit) {
    // PathFrom::outside refuses a path with any control character, where the other form refuses
    // only a NUL.
    const auto held = holdIn(workspace, path, LastLink::follow, false, PathFrom::outside);
    if (!held) return WorkspaceResult<QByteArray>::failureOf(held);
    if (!held->place->exists) return WorkspaceError::notFound(path);
    QByteArray bytes;
    // The file can vanish after the check above, so the read may report ENOENT once more and gets
    // the same answer.
    const int error = HeldDirectory::readFile(*held->place, &bytes, limit);
    if (error == ENOENT) return WorkspaceError::notFound(path);
    // Swapped for a link since it was found.
    if (error == ELOOP) return WorkspaceError::outsideWorkspace(path);
    // The remaining errors, a denied read for instance, share one kind, whose sentence speaks of a
    // binary or unreadable file.
    if (error) return WorkspaceError::notText(path);
    return bytes;
}

// Reads without marking the file as seen, so a look taken by the application itself, as in
// pageNeedsServer(), does not open the way to an edit. Bytes that do not decode as UTF-8 give
// notText.
WorkspaceResult<QString> WorkspaceFiles::peekFile(const QString& projectId,
                                                  const QString& path) const {
    const auto bytes = readBytes(projectId, path);
    if (!bytes) return WorkspaceResult<QString>::failureOf(bytes);
    auto text = Utf8File::decode(*bytes);
    if (!text) return WorkspaceError::notText(path);
    return *text;
}

// The reading that entitles the caller to an edit. Only a successful one is recorded, so a failed
// read adds no mark.
WorkspaceResult<QString> WorkspaceFiles::readFile(const QString& projectId, const QString& path) {
    auto text = peekFile(projectId, path);
    if (text) noteFileSeen(projectId, path);
    return text;
}

WorkspaceResult<> WorkspaceFiles::writeFile(const QString& projectId, const QString& path,
                                            const QString& content, DeferredSyncs* deferred) {
    return writeFileBytes(projectId, path, content.toUtf8(), deferred);
}

// Replaces the whole content and makes the missing folders on the way. The path is then marked as
// seen, since the caller knows what it has just written, and an edit can follow without a read.
WorkspaceResult<> WorkspaceFiles::writeFileBytes(const QString& projectId, const QString& path,
                                                 const QByteArray& bytes, DeferredSyncs* deferred) {
    const auto held = holdToMake(projectId, path);
    if (!held) return WorkspaceResult<>::failureOf(held);
    HeldDirectory::Fd unsynced;
    if (const int error =
            HeldDirectory::writeFile(*held->place, bytes, deferred ? &unsynced : nullptr))
        return WorkspaceResult<>::systemFailure(QStringLiteral("Ecriture impossible : ") +
                                                systemError(error) + QStringLiteral(" : ") + path);
    // The descriptor of the file just written moves to the list, along with the parent folder, and
    // its syncing becomes the list's task. Without a list, writeFile() got a null pointer and
    // there is nothing to hand over.
    if (deferred) deferred->add(std::move(unsynced), held->place->parent.get(), path);
    noteFileSeen(projectId, path);
    return {};
}

// Puts an entry back with its kind. For a link the bytes are the text of its target, for a file
// its content. LastLink::keep addresses a link now at this path itself and not what it points to.
WorkspaceResult<> WorkspaceFiles::putBackEntry(const QString& projectId, const QString& path,
                                               const QByteArray& bytes, EntryKind kind) {
    const auto held = holdToMake(projectId, path, LastLink::keep);
    if (!held) return WorkspaceResult<>::failureOf(held);
    const HeldDirectory::Place& place = *held->place;
    // The calls below need a parent folder and a name in it, and the workspace root has neither to
    // offer.
    if (place.isRoot() || !place.parent.valid()) return actFailure(EISDIR, path);
    const int folder = place.parent.get();
    const auto failed = [&](int error) {
        return WorkspaceResult<>::systemFailure(QStringLiteral("Ecriture impossible : ") +
                                                systemError(error) + QStringLiteral(" : ") + path);
    };
    if (kind == EntryKind::link) {
        // Made aside, then put in the entry's place in one step.
        const QByteArray temporary =
            '.' + place.name.left(180) + ".korvu-" +
            QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        // symlinkat() does not replace an existing entry, so the link needs a free name first, and
        // the random part makes a clash unlikely. The cut at 180 bytes keeps that name at 204 at
        // most (1 + 180 + 7 + 16), under the usual limit of 255.
        if (::symlinkat(bytes.constData(), folder, temporary.constData()) != 0)
            return failed(errno);
        if (::renameat(folder, temporary.constData(), folder, place.name.constData()) != 0) {
            // Saved first, because unlinkat() may change errno.
            const int error = errno;
            ::unlinkat(folder, temporary.constData(), 0);
            return failed(error);
        }
        return {};
    }
    if (const int error = HeldDirectory::writeFile(place, bytes)) return failed(error);
    // Executable where it can be read, as git checks it out; a plain file loses those bits.
    struct stat status {};
    // fchmodat() with no flags follows links, so the mode is changed only when the entry itself is
    // a regular file.
    if (::fstatat(folder, place.name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
        // The shift by two moves each read bit onto the execute bit of the same class: 0644
        // becomes 0755 and 0640 becomes 0750. A plain file goes the other way, from 0755 to 0644.
        // The mask 07777 drops the file type, which is not part of a mode to set.
        const mode_t mode = kind == EntryKind::executable
                                ? (status.st_mode | ((status.st_mode & 0444) >> 2)) & 07777
                                : status.st_mode & 07777 & ~mode_t(0111);
        if (mode != (status.st_mode & 07777) && ::fchmodat(folder, place.name.constData(), mode, 0))
            return failed(errno);
    }
    noteFileSeen(projectId, path);
    return {};
}

// Replaces a passage that must occur exactly once in a file already seen. The search runs on the
// content read now, so a passage that has changed on disk since the caller's reading is reported
// as not found. An empty newText deletes the passage. The result counts the replacements, hence 1.
WorkspaceResult<int> WorkspaceFiles::editFile(const QString& projectId, const QString& path,
                                              const QString& oldText, const QString& newText,
                                              DeferredSyncs* deferred) {
    // Asked before the disk is touched, so a path without a mark gives notReadYet even when no
    // such file exists.
    if (!hasSeenFile(projectId, path)) return WorkspaceError::notReadYet(path);
    const auto content = peekFile(projectId, path);
    if (!content) return WorkspaceResult<int>::failureOf(content);
    if (oldText.isEmpty()) return WorkspaceError::patternNotFound(oldText);

    const int count = occurrences(*content, oldText);
    if (count == 0) return WorkspaceError::patternNotFound(oldText);
    if (count > 1) return WorkspaceError::ambiguousPattern(oldText, count);

    QString updated = *content;
    // Exactly one match was counted above, so indexOf() finds it, and replacing by position leaves
    // the rest of the text alone.
    updated.replace(updated.indexOf(oldText), oldText.size(), newText);
    const auto written = writeFile(projectId, path, updated, deferred);
    if (!written) return WorkspaceResult<int>::failureOf(written);
    return 1;
}

// Can be repeated: a folder already there is a success, while another kind of entry of that name
// gives EEXIST. holdToMake() makes the folders on the way, which leaves the last one to make here.
WorkspaceResult<> WorkspaceFiles::createDirectory(const QString& projectId, const QString& path) {
    const auto held = holdToMake(projectId, path);
    if (!held) return WorkspaceResult<>::failureOf(held);
    if (held->place->exists) {
        struct stat info {};
        if (HeldDirectory::status(*held->place, &info) == 0 && S_ISDIR(info.st_mode)) return {};
        return actFailure(EEXIST, path);
    }
    if (const int error = HeldDirectory::makeFolder(*held->place)) {
        if (error != EEXIST) return actFailure(error, path);
    }
    return {};
}

// The refusals come before the check for existence, so a protected path is named as such even when
// nothing is there.
WorkspaceResult<> WorkspaceFiles::deleteEntry(const QString& projectId, const QString& path,
                                              PathFrom from) {
    // A link is removed itself: its target, wherever it is, stays.
    const auto held = hold(projectId, path, LastLink::keep, false, from);
    if (!held) return WorkspaceResult<>::failureOf(held);
    if (held->place->isRoot())
        return WorkspaceResult<>::systemFailure(
            QStringLiteral("Suppression refusee: le dossier du workspace lui-meme ne se supprime "
                           "pas (") +
            path + u')');
    if (isInGitFolder(*held->place)) return gitFolderRefused(path);
    // A folder that holds the data folder would take it along.
    if (const QByteArray data = DataFolder::heldBy(held->root->realPath());
        !data.isEmpty() && DataFolder::within(data, realPlace(*held->root, *held->place)))
        return dataFolderRefused(path);
    if (!held->place->exists) return WorkspaceError::notFound(path);
    if (const int error = HeldDirectory::remove(*held->place)) return actFailure(error, path);
    return {};
}

// Judges both ends before it changes anything, then makes the destination's folders, sets an
// existing target aside, renames the source into place and finally removes what was set aside.
// Both ends are held with LastLink::keep, so a link is moved or replaced itself and what it points
// to stays.
WorkspaceResult<> WorkspaceFiles::moveEntry(const QString& projectId, const QString& from,
                                            const QString& to, Existing existing) {
    const auto source = hold(projectId, from, LastLink::keep, false);
    if (!source) return WorkspaceResult<>::failureOf(source);
    const auto judged = hold(projectId, to, LastLink::keep, false);
    // A WorkspaceError ends the move here. A failure without one is left to the second hold below,
    // which can make missing folders.
    if (!judged && judged.error()) return WorkspaceResult<>::failureOf(judged);
    if (isInGitFolder(*source->place)) return gitFolderRefused(from);
    if (judged && isInGitFolder(*judged->place)) return gitFolderRefused(to);
    if (const QByteArray data = DataFolder::heldBy(source->root->realPath());
        !data.isEmpty() && DataFolder::within(data, realPlace(*source->root, *source->place)))
        return dataFolderRefused(from);
    if (!source->place->exists) return WorkspaceError::notFound(from);
    if (source->place->isRoot() || (judged && judged->place->isRoot()))
        return WorkspaceResult<>::systemFailure(
            QStringLiteral("Deplacement refuse: le dossier du workspace lui-meme ne se deplace "
                           "pas et ne se remplace pas"));
    // Compared by resolved parts, so src/a.txt and link/a.txt are the same when link points to
    // src. Otherwise the source itself would be set aside as the target to replace.
    if (judged && source->place->physical == judged->place->physical)
        return WorkspaceResult<>::systemFailure(
            QStringLiteral(
                "Deplacement refuse: la source et la destination sont le meme chemin (") +
            to + u')');

    // Folders may be made from here on. The place is judged for .git again, because the first hold
    // may have failed or the disk may have changed since.
    const auto destination = hold(projectId, to, LastLink::keep, true);
    if (!destination) return WorkspaceResult<>::failureOf(destination);
    const HeldDirectory::Place& target = *destination->place;
    if (isInGitFolder(target)) return gitFolderRefused(to);
    // Onto a folder that holds the source: the source would go with what is set aside.
    const QList<QByteArray>& sourcePath = source->place->physical;
    // Moving a/b/c onto a/b: the target has two parts, the source three, and the first two are
    // equal, so the move is refused.
    if (target.physical.size() < sourcePath.size() &&
        sourcePath.mid(0, target.physical.size()) == target.physical)
        return actFailure(EINVAL, to);

    // What the move replaces is only set aside until the source is in its place, so a
    // failed move loses nothing.
    std::optional<HeldDirectory::Place> setAside;
    // Kept: the rename below never replaces, so an entry that appears meanwhile stays too.
    if (target.exists && existing == Existing::keep) return actFailure(EEXIST, to);
    if (target.exists) {
        HeldDirectory::Place aside;
        // A second descriptor for the same folder, because target still needs its own for the
        // renames below.
        aside.parent = HeldDirectory::Fd(::fcntl(target.parent.get(), F_DUPFD_CLOEXEC, 0));
        // Staying in the same folder keeps this a plain rename within one file system. The leading
        // dot leaves the entry out of listings, and the UUID keeps its name from clashing.
        aside.name =
            ".korvu-replaced-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
        aside.physical = target.physical;
        aside.physical.last() = aside.name;
        aside.exists = true;
        if (const int error = HeldDirectory::rename(target, aside, true))
            return actFailure(error, to);
        setAside = std::move(aside);
    }
    // When the source cannot take its place, the old target goes back under its own name, again
    // without replacing an entry that has appeared there meanwhile.
    if (const int error = HeldDirectory::rename(*source->place, target, true)) {
        if (setAside) (void)HeldDirectory::rename(*setAside, target, true);
        return actFailure(error, to);
    }
    // The move is already done, so the outcome of this removal does not change the answer.
    if (setAside) (void)HeldDirectory::remove(*setAside);
    return {};
}

// One level read by path text, for callers that need each entry's location on disk. Hidden entries
// stay out because the filter does not name QDir::Hidden; QDir::System brings in links whose
// target is missing.
QList<WorkspaceFiles::Entry> WorkspaceFiles::level(const QString& folder, const QString& relative) {
    const QFileInfoList infos = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QList<Entry> entries;
    for (const QFileInfo& info : infos) {
        const QString name = info.fileName();
        // isDir() follows links, so a link to a folder counts as a folder here. isLink is what
        // then keeps walk() from entering it.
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

    sortEntries(entries);
    return entries;
}

// Follows the limits of walkHeld(), twelve levels from a start at 0, but goes down by each entry's
// location and not by an open folder.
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

// A workspace that cannot be opened, for instance one not made yet, gives an empty tree and no
// error.
QList<FileNode> WorkspaceFiles::walkTree(const QString& workspace) {
    std::optional<HeldDirectory> root = HeldDirectory::open(QDir::cleanPath(workspace));
    if (!root) return {};
    return walkHeld(root->fd(), QString(), 0);
}

WorkspaceResult<QList<FileNode>> WorkspaceFiles::listDirectory(const QString& projectId,
                                                               const QString& path) const {
    const auto held = hold(projectId, path, LastLink::follow, false);
    if (!held) return WorkspaceResult<QList<FileNode>>::failureOf(held);
    const HeldDirectory::Fd folder = HeldDirectory::openFolder(*held->place);
    // Whatever keeps the folder from being opened is reported as not found.
    if (!folder.valid()) return WorkspaceError::notFound(path);

    // The prefix goes in front of each entry's path: ./src/ becomes src and gives src/main.cpp,
    // while a lone dot becomes empty and gives main.cpp.
    const QString prefix =
        Text::trimmedWhere(path, [](QChar c) { return c == u'/' || c == u'.' || c == u' '; });
    // Depth 11 is the last that walkHeld() accepts, so only this level is listed and its
    // subfolders come with empty lists.
    return walkHeld(folder.get(), prefix, 11);
}

// The mark belongs to the path, not to the file. Moves and deletions here leave the marks as they
// are, so a file moved to a new path must be read there before an edit, unless that path was
// marked earlier.
void WorkspaceFiles::noteFileSeen(const QString& projectId, const QString& path) {
    m_seenFiles[projectId].insert(withoutLeadingDotSlash(path));
}

// constFind() looks without adding an entry; a project with no marks yet answers false.
bool WorkspaceFiles::hasSeenFile(const QString& projectId, const QString& path) const {
    const auto seen = m_seenFiles.constFind(projectId);
    return seen != m_seenFiles.cend() && seen->contains(withoutLeadingDotSlash(path));
}

// Puts an empty set in the place of the old one, so each file must be read or written again before
// editFile() accepts it.
void WorkspaceFiles::forgetSeenFiles(const QString& projectId) {
    m_seenFiles.insert(projectId, {});
}

// Finds the first line that stands in for omitted content and returns it trimmed. A line counts
// when it has at most 119 characters, starts like a comment or with three dots, and contains three
// dots or one of the markers. "// rest of the code" is found; "x = 1; // unchanged" is not,
// because it starts with code.
std::optional<QString> WorkspaceFiles::truncationPlaceholder(const QString& text) {
    static const QStringList prefixes{
        QStringLiteral("//"), QStringLiteral("#"),   QStringLiteral("<!--"), QStringLiteral("/*"),
        QStringLiteral("*"),  QStringLiteral("..."), QStringLiteral("{/*"),  QStringLiteral(";;"),
    };
    // Built once, at the first call. The patterns are in lower case because they are matched
    // against the lowered line, so a new one must be too. "inchang" covers the French word in all
    // its endings.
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
        // Three dots are enough once the line starts like a comment, so "// and so on..." is found
        // without any marker.
        if (lowered.contains(QLatin1String("...")) ||
            std::any_of(markers.cbegin(), markers.cend(),
                        [&](const auto& marker) { return marker.match(lowered).hasMatch(); }))
            return trimmed;
    }
    return std::nullopt;
}

// The parameters are taken by value because the coroutine can suspend at co_await, and strings of
// the caller's might be gone when it resumes.
QCoro::Task<std::optional<QUrl>> WorkspaceFiles::previewURL(QString projectId, QString path) {
    // Only the workspace's own files: a target with a scheme of its own (file:, data:,
    // javascript:...) or one that resolves outside the workspace gets no address.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // A relative name that begins like a scheme, such as a:b.html, is turned away as well.
    if (scheme.match(path).hasMatch()) co_return std::nullopt;

    // A query or fragment travels with the page; the rest is a workspace path.
    const qsizetype suffixAt = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    // For page.html?x=1#top the file part is page.html, and only that part is resolved against the
    // workspace.
    const QString filePart = suffixAt < 0 ? path : path.left(suffixAt);
    if (!resolve(projectId, filePart, LastLink::follow)) co_return std::nullopt;

    const QString workspace = QDir::cleanPath(workspaceURL(projectId));
    const QString lexical = QDir::cleanPath(
        workspace + u'/' + (filePart.startsWith(u'/') ? filePart.mid(1) : filePart));
    // cleanPath() has dropped a final slash. It is put back because a browser resolves a page's
    // relative links against it: docs/ gives /docs/, and the workspace itself gives a single
    // slash.
    QString relative = lexical.mid(workspace.size());
    if (relative.isEmpty() || (filePart.endsWith(u'/') && !relative.endsWith(u'/')))
        relative += u'/';

    const auto base = co_await PreviewServer::shared().baseURL(projectId, workspace);
    if (!base) co_return std::nullopt;

    // Decoded mode takes a percent sign in a file name literally and encodes it. The relative path
    // loses its leading slash, so the base path must end in one.
    QUrl address = *base;
    // Under the server's own first part, which holds its secret.
    address.setPath(base->path(QUrl::FullyDecoded) + relative.mid(1), QUrl::DecodedMode);
    if (suffixAt >= 0) {
        // For page.html?x=1#top the suffix is ?x=1#top and hashAt is 4, so the query is the three
        // characters x=1 and the fragment is top. A suffix such as #a?b starts with the hash: it
        // sets no query, and the fragment is a?b.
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

// Browsers restrict module scripts and fetch() on pages opened from file: addresses, so a page
// that uses them has to be served. The search takes literal text anywhere in the page, comments
// included, and a page that cannot be read answers false.
bool WorkspaceFiles::pageNeedsServer(const QString& projectId, const QString& path) const {
    const auto page = peekFile(projectId, path);
    if (!page) return false;
    for (const char* needle : {"type=\"module\"", "type='module'", "importmap", "fetch("}) {
        if (page->contains(QLatin1String(needle))) return true;
    }
    return false;
}

// The opener gets the real path, with links already followed. A refused path or one that names
// nothing ends quietly: nothing opens and the caller is not told.
void WorkspaceFiles::openInDefaultApp(const QString& projectId, const QString& path) const {
    const auto location = resolve(projectId, path, LastLink::follow);
    // Looked for by the name's own bytes, as the opener hands them on.
    struct stat info {};
    if (!location || ::stat(PathText::encodeName(*location).constData(), &info) != 0) return;
    FileOpener::openWithDefaultApp(*location);
}
