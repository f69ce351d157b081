/*
 * Resolves relative paths beneath one folder held open by descriptor, and reads, writes, copies,
 * renames and removes entries there. locate() turns a path into a Place, an open parent folder
 * plus one name, trying the kernel's own lookup first and falling back to a walk component by
 * component. The file operations then act on that descriptor and name, so renaming a folder on the
 * way does not redirect them. They check the Place's error before anything else, and most return 0
 * or an errno value. The two resolution switches are shared by the whole process.
 */
#include "platform/HeldDirectory.h"

#include "core/HugePages.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// When false, each lookup goes through walk(), whatever the kernel supports.
std::atomic<bool> kernelResolution{true};
// Cleared once the kernel answers ENOSYS: it predates openat2.
std::atomic<bool> kernelHasOpenat2{true};

// As many links as the kernel follows in one lookup.
constexpr int maxLinks = 40;

// Empty parts are dropped, so "a//b/" gives "a" and "b", and "/" gives an empty list. "." and ".."
// are kept for the callers to deal with.
QList<QByteArray> split(const QByteArray& path) {
    QList<QByteArray> parts;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty()) parts.append(part);
    return parts;
}

// The copy shares its read position with the original, which is why namesIn() rewinds before it
// lists.
int duplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// Where an open descriptor is, as the kernel names it.
std::optional<QByteArray> pathOf(int fd) {
    QByteArray buffer(4096, '\0');
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(proc.constData(), buffer.data(), size_t(buffer.size()));
    // readlink cuts a long path without saying so, so a result that fills the buffer counts as
    // unknown. Descriptors that are not files have names such as "pipe:[123]", which the check on
    // the leading slash refuses.
    if (length <= 0 || length >= buffer.size()) return std::nullopt;
    buffer.truncate(length);
    if (!buffer.startsWith('/')) return std::nullopt;
    return buffer;
}

// The target of the link `name` in `folder`; absent with `error` set when it is not a link
// (EINVAL) or cannot be read.
std::optional<QByteArray> linkTarget(int folder, const QByteArray& name, int* error) {
    QByteArray buffer(4096, '\0');
    const ssize_t length =
        ::readlinkat(folder, name.constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0) {
        *error = errno;
        return std::nullopt;
    }
    if (length >= buffer.size()) {
        *error = ENAMETOOLONG;
        return std::nullopt;
    }
    buffer.truncate(length);
    return buffer;
}

// Calls removeEntry() for each name, which calls back here for a subfolder. The first real failure
// stops the work, and what was already removed stays removed.
int removeContents(int folder, int depth);

// Removes one entry of an open folder; a folder is emptied first, opened without following a
// link, so that nothing a link leads to is touched even if the entry is swapped meanwhile.
int removeEntry(int folder, const QByteArray& name, int depth) {
    struct stat info {};
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ::unlinkat(folder, name.constData(), 0) == 0 ? 0 : errno;
    HeldDirectory::Fd inner(
        ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner.valid()) {
        // Turned into a link or a file since: removed as itself.
        if (errno == ELOOP || errno == ENOTDIR)
            return ::unlinkat(folder, name.constData(), 0) == 0 ? 0 : errno;
        return errno;
    }
    if (const int error = removeContents(inner.get(), depth + 1)) return error;
    return ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Collects the names before the caller touches anything, so removing entries cannot disturb the
// listing. The names gathered before a failure are returned along with the error.
QList<QByteArray> namesIn(int folder, int* error) {
    QList<QByteArray> names;
    const int listing = duplicate(folder);
    if (listing < 0) {
        *error = errno;
        return names;
    }
    // On success the stream owns the duplicate and closes it with itself, and the caller's
    // descriptor stays open. On failure the duplicate still has to be closed by hand.
    DIR* directory = ::fdopendir(listing);
    if (!directory) {
        *error = errno;
        ::close(listing);
        return names;
    }
    ::rewinddir(directory);
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.append(name);
    }
    *error = errno;
    ::closedir(directory);
    return names;
}

int removeContents(int folder, int depth) {
    // Bounds the recursion, since each level uses stack and keeps a descriptor open.
    if (depth > 4096) return ELOOP;
    int error = 0;
    const QList<QByteArray> names = namesIn(folder, &error);
    if (error) return error;
    for (const QByteArray& name : names) {
        const int failed = removeEntry(folder, name, depth);
        // An entry that someone else removed in the meantime is already in the wanted state.
        if (failed && failed != ENOENT) return failed;
    }
    return 0;
}

// Copies an open regular file into `folder` as a new `name`.
int copyFile(int source, int folder, const QByteArray& name, mode_t mode) {
    HeldDirectory::Fd copy(::openat(folder, name.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!copy.valid()) return errno;
    QByteArray chunk(1 << 16, '\0');
    for (;;) {
        const ssize_t got = ::read(source, chunk.data(), size_t(chunk.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) break;
        // A write may take fewer bytes than offered: if 65536 were read and 40000 written, the
        // next turn offers the remaining 25536 from that offset.
        for (ssize_t done = 0; done < got;) {
            const ssize_t count = ::write(copy.get(), chunk.constData() + done, size_t(got - done));
            if (count < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            // A write that makes no progress would otherwise repeat forever.
            if (count == 0) return EIO;
            done += count;
        }
    }
    // Closed by hand because some file systems report a failed write only here. release() comes
    // first so that the destructor does not close the number a second time.
    return ::close(copy.release()) == 0 ? 0 : errno;
}

int copyContents(int source, int folder, int depth);

// One entry of an open source folder into `folder`: a link as a link, a folder with its
// content, a regular file; anything else (a pipe, a device) is left out.
int copyEntry(int sourceFolder, const QByteArray& name, int folder, int depth) {
    struct stat info {};
    if (::fstatat(sourceFolder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(info.st_mode)) {
        int error = 0;
        const std::optional<QByteArray> target = linkTarget(sourceFolder, name, &error);
        if (!target) return error;
        // The target is copied as text without being resolved, so a dangling link is copied too,
        // and a relative one is read from its new place.
        return ::symlinkat(target->constData(), folder, name.constData()) == 0 ? 0 : errno;
    }
    if (S_ISDIR(info.st_mode)) {
        HeldDirectory::Fd inner(::openat(sourceFolder, name.constData(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.valid()) return errno;
        // A copied folder gets default permissions limited by the umask, not those of its source.
        // An existing one is an error, so contents are not merged.
        if (::mkdirat(folder, name.constData(), 0777) != 0) return errno;
        const HeldDirectory::Fd made = HeldDirectory::openChild(folder, name);
        if (!made.valid()) return errno;
        return copyContents(inner.get(), made.get(), depth + 1);
    }
    if (!S_ISREG(info.st_mode)) return 0;
    // Non-blocking, so an entry swapped for a named pipe since the check above cannot hold the
    // open.
    HeldDirectory::Fd file(
        ::openat(sourceFolder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return errno;
    // Only the permission bits are passed on; set-user-ID, set-group-ID and sticky bits are
    // dropped.
    return copyFile(file.get(), folder, name, info.st_mode & 0777);
}

int copyContents(int source, int folder, int depth) {
    if (depth > 4096) return ELOOP;
    int error = 0;
    const QList<QByteArray> names = namesIn(source, &error);
    if (error) return error;
    for (const QByteArray& name : names) {
        if (const int failed = copyEntry(source, name, folder, depth)) return failed;
    }
    return 0;
}

} // namespace

int HeldDirectory::copyIn(const QString& source, int folder, const QByteArray& name) {
    const QByteArray path = QFile::encodeName(source);
    // Follows a link at the end of the source path, so the thing it leads to is copied, whereas
    // links found inside a copied folder stay links. The type is then taken from the open
    // descriptor, which a later swap of the path cannot change.
    Fd opened(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!opened.valid()) return errno;
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0) return errno;
    int error = 0;
    if (S_ISDIR(info.st_mode)) {
        // Returns at once when the name is taken, so the cleanup at the end does not delete a
        // folder that was there before.
        if (::mkdirat(folder, name.constData(), 0777) != 0) return errno;
        const Fd made = openChild(folder, name);
        error = made.valid() ? copyContents(opened.get(), made.get(), 0) : errno;
    } else if (S_ISREG(info.st_mode)) {
        const int flags = ::fcntl(opened.get(), F_GETFL);
        if (flags >= 0) ::fcntl(opened.get(), F_SETFL, flags & ~O_NONBLOCK);
        error = copyFile(opened.get(), folder, name, info.st_mode & 0777);
        // The existing entry is not ours, and going on would remove it.
        if (error == EEXIST) return error;
    } else {
        return EINVAL;
    }
    // Takes away a half-made copy. The result of this removal is ignored, and the caller gets the
    // error that stopped the copy.
    if (error) removeEntry(folder, name, 0);
    return error;
}

HeldDirectory::Fd& HeldDirectory::Fd::operator=(Fd&& other) noexcept {
    // Moving an object onto itself would otherwise close the descriptor and then keep its stale
    // number.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

HeldDirectory::Fd::~Fd() {
    if (m_fd >= 0) ::close(m_fd);
}

// Ownership passes to the caller, who must close the descriptor; this object then has nothing left
// to close.
int HeldDirectory::Fd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void HeldDirectory::setKernelResolution(bool enabled) {
    kernelResolution = enabled;
}

std::optional<HeldDirectory> HeldDirectory::open(const QString& path, int* error) {
    HeldDirectory held;
    // Links in the path are followed here, once. From then on the descriptor stays on this folder
    // even if the path is renamed or replaced.
    held.m_fd = Fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held.m_fd.valid()) {
        if (error) *error = errno;
        return std::nullopt;
    }
    const std::optional<QByteArray> real = pathOf(held.m_fd.get());
    // This path is what absolute links are compared with, and what the kernel's answer is measured
    // against in kernelLocate().
    held.m_realPath = real ? *real : QFile::encodeName(QFileInfo(path).canonicalFilePath());
    return held;
}

HeldDirectory::Place HeldDirectory::locate(const QByteArray& relative, LastLink last,
                                           bool makeFolders, const QByteArray& alsoKnownAs) const {
    const QList<QByteArray> components = split(relative);
    // Making missing folders is left to the walk, since the kernel's lookup only finds existing
    // ones.
    if (!makeFolders) {
        if (std::optional<Place> place = kernelLocate(components, last)) return std::move(*place);
    }
    return walk(components, last, makeFolders, alsoKnownAs);
}

std::optional<HeldDirectory::Place> HeldDirectory::kernelLocate(const QList<QByteArray>& components,
                                                                LastLink last) const {
    // The kernel resolves the folders on the way; anything it cannot settle alone (a link
    // to follow at the end, an absolute link, a missing folder, a climb) goes to the walk,
    // which has the last word.
    if (!kernelResolution || !kernelHasOpenat2 || components.isEmpty()) return std::nullopt;
    // A final ".." would otherwise become the Place's name and lead out of its parent.
    for (const QByteArray& part : components)
        if (part == "." || part == "..") return std::nullopt;

    const QByteArray name = components.last();
    const QByteArray folderPath = components.mid(0, components.size() - 1).join('/');
    Fd parent;
    if (folderPath.isEmpty()) {
        // A single component needs no lookup. The Place gets its own duplicate, so its lifetime
        // does not depend on this object's descriptor.
        parent = Fd(duplicate(m_fd.get()));
    } else {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        // The kernel refuses a path that leaves the held folder at any step, through ".." in a
        // link or an absolute link.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        parent =
            Fd(int(::syscall(SYS_openat2, m_fd.get(), folderPath.constData(), &how, sizeof how)));
        if (!parent.valid() && errno == ENOSYS) kernelHasOpenat2 = false;
    }
    if (!parent.valid()) return std::nullopt;

    struct stat info {};
    const bool exists = ::fstatat(parent.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    // A missing last component is still a valid Place, such as for a file about to be written.
    if (!exists && errno != ENOENT) return std::nullopt;
    if (exists && S_ISLNK(info.st_mode) && last == LastLink::follow) return std::nullopt;

    Place place;
    if (!folderPath.isEmpty()) {
        const std::optional<QByteArray> where = pathOf(parent.get());
        // The trailing slash keeps "/home/w" from matching "/home/work". With "/home/w" held and
        // the parent at "/home/w/a/b", the physical path starts with "a", "b". A link back to the
        // held folder itself lacks the prefix and goes to the walk.
        const QByteArray prefix = m_realPath == "/" ? QByteArray("/") : m_realPath + '/';
        if (!where || !where->startsWith(prefix)) return std::nullopt;
        place.physical = split(where->mid(prefix.size()));
    }
    place.physical.append(name);
    place.parent = std::move(parent);
    place.name = name;
    place.exists = exists;
    return place;
}

HeldDirectory::Place HeldDirectory::walk(const QList<QByteArray>& components, LastLink last,
                                         bool makeFolders, const QByteArray& alsoKnownAs) const {
    struct Level {
        Fd fd;
        QByteArray name;
    };
    const auto failure = [](int error) {
        Place place;
        place.error = error;
        return place;
    };

    // One open folder per level, with the held folder at the bottom. For "a/l/f" where l links to
    // "../b", opening l fails, its target goes in front of "f", ".." closes a, b is opened, and
    // the physical path becomes "b/f".
    std::vector<Level> stack;
    stack.push_back(Level{Fd(duplicate(m_fd.get())), {}});
    if (!stack.back().fd.valid()) return failure(errno);
    std::deque<QByteArray> pending(components.cbegin(), components.cend());
    // Past a missing folder the rest is taken as written.
    QList<QByteArray> missing;
    int links = 0;
    // Bounds how often a component is put back for another look, over the whole walk.
    int retries = 0;

    // Puts a link's target in front of what remains; false when it leads out.
    const auto follow = [&](const QByteArray& target) {
        QList<QByteArray> parts;
        if (target.startsWith('/')) {
            bool beneath = false;
            for (const QByteArray& root : {m_realPath, alsoKnownAs}) {
                if (root.isEmpty()) continue;
                // For a root of "/" the base becomes empty, so every absolute target lies beneath
                // it. With "/home/w" held, "/home/w/x/y" leaves "x" and "y" to walk.
                const QByteArray base = root.endsWith('/') ? root.chopped(1) : root;
                if (target == base || target.startsWith(base + '/')) {
                    parts = split(target.mid(base.size()));
                    beneath = true;
                    break;
                }
            }
            if (!beneath) return false;
            // An absolute target starts again from the held folder; the levels dropped here close
            // their descriptors.
            stack.resize(1);
        } else {
            parts = split(target);
        }
        // Pushed in reverse so the order comes out right: target "a/b" before a pending "c" gives
        // a, b, c.
        for (auto it = parts.crbegin(); it != parts.crend(); ++it)
            pending.push_front(*it);
        return true;
    };
    const auto physicalOf = [&stack](const QByteArray& name) {
        QList<QByteArray> physical;
        // Skips the held folder. The other names are real folders, since a link is replaced by its
        // target before anything is pushed.
        for (std::size_t at = 1; at < stack.size(); ++at)
            physical.append(stack[at].name);
        if (!name.isEmpty()) physical.append(name);
        return physical;
    };

    while (!pending.empty()) {
        const QByteArray part = pending.front();
        pending.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            // Among missing folders ".." just cancels the last name, so "x/../f" with no x still
            // reaches f.
            if (!missing.isEmpty()) {
                missing.removeLast();
                continue;
            }
            // A climb above the held folder is refused even if later components would come back
            // into it.
            if (stack.size() == 1) return failure(EXDEV);
            stack.pop_back();
            continue;
        }
        if (!missing.isEmpty()) {
            missing.append(part);
            continue;
        }
        const int top = stack.back().fd.get();
        const bool isLast = pending.empty();

        if (isLast) {
            struct stat info {};
            const bool exists = ::fstatat(top, part.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            if (!exists && errno != ENOENT) return failure(errno);
            // The target's last part becomes the new last component, so a dangling link gives the
            // Place of the file it names, which a write can then create.
            if (exists && S_ISLNK(info.st_mode) && last == LastLink::follow) {
                int error = 0;
                const std::optional<QByteArray> target = linkTarget(top, part, &error);
                if (!target) {
                    // Replaced since it was seen: looked at again, a bounded number of times.
                    if (error != EINVAL || ++retries > maxLinks) return failure(error);
                    pending.push_front(part);
                    continue;
                }
                // Counts the links of the whole path, so two links that point at each other end in
                // ELOOP.
                if (++links > maxLinks) return failure(ELOOP);
                if (target->isEmpty()) return failure(ENOENT);
                if (!follow(*target)) return failure(EXDEV);
                continue;
            }
            Place place;
            // Any other entry, including a link that is not to be followed, is named as itself.
            place.physical = physicalOf(part);
            place.parent = std::move(stack.back().fd);
            place.name = part;
            place.exists = exists;
            return place;
        }

        // Does not follow links, so each one on the way passes through follow() and its check.
        // O_PATH is enough for a base of later lookups and needs no read permission on the folder.
        Fd next(::openat(top, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.valid()) {
            stack.push_back(Level{std::move(next), part});
            continue;
        }
        const int openError = errno;
        if (openError == ENOENT) {
            if (!makeFolders) {
                missing.append(part);
                continue;
            }
            // EEXIST means someone else made it first. Either way the name is put back and opened
            // like any other, so a link that appeared there is handled as a link.
            if (::mkdirat(top, part.constData(), 0777) != 0 && errno != EEXIST)
                return failure(errno);
            if (++retries > maxLinks) return failure(EAGAIN);
            pending.push_front(part);
            continue;
        }
        // A link and a plain file can both fail the open with ENOTDIR. Reading the entry as a link
        // separates them: EINVAL means it is not one.
        if (openError != ENOTDIR && openError != ELOOP) return failure(openError);
        int error = 0;
        const std::optional<QByteArray> target = linkTarget(top, part, &error);
        if (!target) {
            if (error == EINVAL) return failure(ENOTDIR);
            // The entry vanished between the two calls; the next look finds it missing and treats
            // it so.
            if (error == ENOENT && ++retries <= maxLinks) {
                pending.push_front(part);
                continue;
            }
            return failure(error);
        }
        if (++links > maxLinks) return failure(ELOOP);
        if (target->isEmpty()) return failure(ENOENT);
        if (!follow(*target)) return failure(EXDEV);
    }

    Place place;
    if (!missing.isEmpty()) {
        // Without a parent descriptor: for "a/x/y" with x missing, the physical path is a, x, y,
        // and the operations on this Place answer ENOENT or, for a write, EISDIR.
        place.physical = physicalOf({}) + missing;
        place.name = missing.last();
        return place;
    }
    // The path ends on a folder reached by "." or "..": the folder itself.
    if (stack.size() == 1) {
        // An empty path ends here too, with an empty physical path.
        place.parent = std::move(stack.back().fd);
        place.name = ".";
        place.exists = true;
        return place;
    }
    // Taken before the top level is popped, as it must include it. "a/b/.." ends with a on top,
    // giving name "a", the held folder as parent and physical path "a".
    place.physical = physicalOf({});
    place.name = stack.back().name;
    stack.pop_back();
    place.parent = std::move(stack.back().fd);
    place.exists = true;
    return place;
}

// A negative limit means no limit. Otherwise at most that many bytes are returned, with 0 as the
// result even when the file goes on.
int HeldDirectory::readFile(const Place& place, QByteArray* bytes, qint64 limit) {
    if (place.error) return place.error;
    if (!place.parent.valid()) return ENOENT;
    // Non-blocking so that a named pipe cannot hold the open; only a regular file is read.
    Fd file(::openat(place.parent.get(), place.name.constData(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return errno;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);

    // Read straight into the result, first with room for the size the file has now and one
    // byte more to see its end; a file that grows meanwhile is read on in steps. No buffer to
    // clear and copy from: after each write the file is read back for its check.
    constexpr qint64 step = 1 << 16;
    constexpr qint64 firstReadCap = qint64(1) << 26;
    // A 100-byte file gets room for 101 first, and a second read returning 0 ends it. One that
    // reports size 0 starts with a single byte and goes on in steps of 65536. The first request
    // stops at 64 MiB whatever the reported size.
    qint64 wanted = std::clamp<qint64>(qint64(info.st_size) + 1, 1, firstReadCap);
    qsizetype size = 0;
    bytes->clear();
    for (;;) {
        if (limit >= 0) wanted = std::min<qint64>(wanted, limit - size);
        if (wanted <= 0) break;
        bytes->resize(size + qsizetype(wanted));
        if (size == 0) HugePages::advise(bytes->data(), std::size_t(wanted));
        const ssize_t got = ::read(file.get(), bytes->data() + size, size_t(wanted));
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            // Bytes read before the failure stay in the result, without the unused room after
            // them.
            bytes->truncate(size);
            return error;
        }
        if (got == 0) break;
        size += got;
        wanted = step;
    }
    bytes->truncate(size);
    return 0;
}

// Writes a new file beside the old one and renames it over the name, so a reader opens either the
// whole old content or the whole new one. A link at that name is replaced, not written through.
int HeldDirectory::writeFile(const Place& place, const QByteArray& bytes, Fd* unsynced) {
    if (place.error) return place.error;
    if (!place.parent.valid() || place.name == ".") return EISDIR;
    const int folder = place.parent.get();

    struct stat previous {};
    const bool replaces =
        ::fstatat(folder, place.name.constData(), &previous, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(previous.st_mode);
    // Cut to 180 bytes so that the result, at most 1 + 180 + 7 + 16 = 204, fits the usual 255-byte
    // limit on a name.
    const QByteArray temporary = '.' + place.name.left(180) + ".korvu-" +
                                 QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    Fd file(::openat(folder, temporary.constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) return errno;

    // The error arrives by value, read from errno before the close and unlink here can change it.
    const auto abandon = [&](int error) {
        file = Fd();
        ::unlinkat(folder, temporary.constData(), 0);
        return error;
    };
    // The mode given when creating a file is cut by the umask, so the old file's exact permissions
    // are set separately.
    if (replaces && ::fchmod(file.get(), previous.st_mode & 07777) != 0) return abandon(errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(file.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        if (count == 0) return abandon(EIO);
        written += count;
    }
    // Without a receiver for the descriptor, the content is put on disk before the rename, so a
    // crash cannot leave the name on a file whose data was not yet written. With one, the caller
    // can sync later.
    if (!unsynced && ::fsync(file.get()) != 0) return abandon(errno);
    if (!unsynced && ::close(file.release()) != 0) return abandon(errno);
    if (::renameat(folder, temporary.constData(), folder, place.name.constData()) != 0)
        return abandon(errno);
    // Handed over only after the rename worked; on an earlier failure the caller's descriptor is
    // left as it was.
    if (unsynced) *unsynced = std::move(file);
    return 0;
}

int HeldDirectory::remove(const Place& place) {
    if (place.error) return place.error;
    if (!place.parent.valid() || !place.exists) return ENOENT;
    if (place.isRoot()) return EBUSY;
    // For a folder this empties it first, so a failure can leave it partly emptied.
    return removeEntry(place.parent.get(), place.name, 0);
}

int HeldDirectory::rename(const Place& from, const Place& to, bool noReplace) {
    if (from.error) return from.error;
    if (to.error) return to.error;
    if (!from.parent.valid() || !to.parent.valid()) return ENOENT;
    if (from.isRoot() || to.isRoot()) return EBUSY;
    // With noReplace the kernel checks and renames in one step, so a target created since locate()
    // gives EEXIST and is not overwritten.
    return ::renameat2(from.parent.get(), from.name.constData(), to.parent.get(),
                       to.name.constData(), noReplace ? RENAME_NOREPLACE : 0) == 0
               ? 0
               : errno;
}

int HeldDirectory::makeFolder(const Place& place) {
    if (place.error) return place.error;
    if (!place.parent.valid()) return ENOENT;
    // Reflects what locate() saw; an entry created since then is still reported by mkdirat itself.
    if (place.exists) return EEXIST;
    return ::mkdirat(place.parent.get(), place.name.constData(), 0777) == 0 ? 0 : errno;
}

int HeldDirectory::status(const Place& place, struct stat* info) {
    if (place.error) return place.error;
    if (!place.parent.valid()) return ENOENT;
    return ::fstatat(place.parent.get(), place.name.constData(), info, AT_SYMLINK_NOFOLLOW) == 0
               ? 0
               : errno;
}

HeldDirectory::Fd HeldDirectory::openFolder(const Place& place) {
    if (place.error || !place.parent.valid()) return Fd();
    // Opens the folder anew for reading, because a Place's parent may be an O_PATH descriptor,
    // which cannot be listed.
    return openChild(place.parent.get(), place.name);
}

QList<HeldDirectory::Entry> HeldDirectory::entries(int folder) {
    QList<Entry> result;
    int error = 0;
    // A listing error is not reported: the result then holds only what was read before it.
    for (const QByteArray& name : namesIn(folder, &error)) {
        struct stat info {};
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        Entry entry;
        entry.name = name;
        entry.isLink = S_ISLNK(info.st_mode);
        // Asks again about what the link leads to, so a link to a folder is marked as both link
        // and folder. A dangling one is cleared to no folder and size 0.
        if (entry.isLink && ::fstatat(folder, name.constData(), &info, 0) != 0) info = {};
        entry.isDirectory = S_ISDIR(info.st_mode);
        entry.size = S_ISREG(info.st_mode) ? qint64(info.st_size) : 0;
        result.append(entry);
    }
    return result;
}

HeldDirectory::Fd HeldDirectory::openChild(int folder, const QByteArray& name) {
    // Fails on a link, so the descriptor is the entry itself. It is opened for reading because
    // namesIn() has to list it.
    return Fd(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}
