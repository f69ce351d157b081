#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <sys/stat.h>

/// A folder held open by its descriptor, and the file operations on paths beneath it. Every
/// component is resolved from the held folder: links are followed only while they stay beneath
/// it, and each step acts on a descriptor, never on a name looked up again, so another process
/// that swaps a folder for a link meanwhile cannot send an operation outside. The kernel's
/// openat2 (RESOLVE_BENEATH) is used where it exists; otherwise, and whenever it cannot
/// answer alone, each component is opened in turn without following links.
class HeldDirectory {
public:
    // An open descriptor, closed with its owner.
    class Fd {
    public:
        Fd() = default;
        explicit Fd(int fd)
            : m_fd(fd) {}
        Fd(Fd&& other) noexcept
            : m_fd(other.release()) {}
        Fd& operator=(Fd&& other) noexcept;
        Fd(const Fd&) = delete;
        Fd& operator=(const Fd&) = delete;
        ~Fd();

        [[nodiscard]] int get() const { return m_fd; }
        [[nodiscard]] bool valid() const { return m_fd >= 0; }
        int release();

    private:
        int m_fd = -1;
    };

    // Whether the last component is followed when it is a link.
    enum class LastLink {
        follow,
        keep
    };

    // Where a path leads beneath the held folder: the folder that holds it, held open, and
    // the entry's name in it ("." for the held folder itself).
    struct Place {
        // 0, or why the path cannot be reached: EXDEV when it leads out of the held folder,
        // ELOOP for too many links, ENOENT for a missing folder on the way...
        int error = 0;
        Fd parent;
        QByteArray name;
        // The components from the held folder to the entry, links resolved.
        QList<QByteArray> physical;
        // Whether the entry exists (a link that is kept counts).
        bool exists = false;

        [[nodiscard]] bool isRoot() const { return error == 0 && physical.isEmpty(); }
    };

    // Opens `path` (links on the way to it followed: the user chose it); absent when it is not
    // a folder that can be opened, with `error` set.
    static std::optional<HeldDirectory> open(const QString& path, int* error = nullptr);

    HeldDirectory(HeldDirectory&&) noexcept = default;
    HeldDirectory& operator=(HeldDirectory&&) noexcept = default;

    // The held folder as the file system names it.
    [[nodiscard]] const QByteArray& realPath() const { return m_realPath; }
    [[nodiscard]] int fd() const { return m_fd.get(); }

    // Where `relative` (split on "/"; "." and ".." allowed) leads. Missing folders on the way
    // are made (mode 0777 less the umask) when `makeFolders`; otherwise the rest of the path is
    // taken as written and the place does not exist. An absolute link is followed only when it
    // names a place beneath realPath() or `alsoKnownAs` (the folder's path as configured).
    [[nodiscard]] Place locate(const QByteArray& relative, LastLink last, bool makeFolders,
                               const QByteArray& alsoKnownAs = {}) const;

    // The bytes of the regular file at `place`, at most `limit` of them; a link there is
    // refused (ELOOP). 0 or the error.
    static int readFile(const Place& place, QByteArray* bytes, qint64 limit = -1);
    // Replaces the file at `place` with `bytes` through a temporary file beside it, renamed into
    // place once every byte is written and flushed; on failure the temporary is removed and the
    // previous file is left as it was. An existing file's permissions are kept. The bytes are
    // on the disk before the rename, unless `unsynced` is given: then the file is renamed at
    // once and stays open there, for the caller to sync later.
    static int writeFile(const Place& place, const QByteArray& bytes, Fd* unsynced = nullptr);
    // Removes the entry at `place` (a link as itself, a folder with all it holds).
    static int remove(const Place& place);
    // Renames `from` to `to`; with `noReplace`, fails with EEXIST when `to` exists.
    static int rename(const Place& from, const Place& to, bool noReplace);
    static int makeFolder(const Place& place);
    // The entry's status, its link not followed.
    static int status(const Place& place, struct stat* info);
    // The folder at `place`, opened for listing; a link there is refused.
    static Fd openFolder(const Place& place);

    // One entry of a folder listing.
    struct Entry {
        QByteArray name;
        bool isDirectory = false; // a link to a folder counts
        bool isLink = false;
        qint64 size = 0;
    };
    // The entries of an open folder, "." and ".." left out; a link is stat'ed through only
    // to tell whether it shows as a folder.
    static QList<Entry> entries(int folder);
    // A subfolder of an open folder, opened without following a link.
    static Fd openChild(int folder, const QByteArray& name);

    // Copies `source` (a file, or a folder with all it holds, its links copied as links), a
    // path from outside chosen by the user, into the open `folder` as `name`, which must not
    // exist yet (EEXIST). Nothing on the copy's side follows a link; a failed copy is removed.
    static int copyIn(const QString& source, int folder, const QByteArray& name);

    // Tests force the component walk even where the kernel has openat2.
    static void setKernelResolution(bool enabled);

private:
    HeldDirectory() = default;
    [[nodiscard]] Place walk(const QList<QByteArray>& components, LastLink last, bool makeFolders,
                             const QByteArray& alsoKnownAs) const;
    [[nodiscard]] std::optional<Place> kernelLocate(const QList<QByteArray>& components,
                                                    LastLink last) const;

    Fd m_fd;
    QByteArray m_realPath;
};
