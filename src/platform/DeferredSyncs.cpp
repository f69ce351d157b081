/*
 * Holds written files open and syncs them in batches. An add() stores the file with a fresh
 * descriptor of its folder, and runs syncAll() itself once the batch is full, keeping that failure
 * in m_failures. The next syncAll() starts from those kept failures, syncs files, then folders,
 * and empties the list.
 */
#include "platform/DeferredSyncs.h"

#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Enough for any batch of steps, far below the descriptor limit.
constexpr std::size_t heldLimit = 256;

QString failureText(int error, const QString& path) {
    // A null name means an unknown error code, so the number is shown instead.
    const char* name = ::strerrorname_np(error);
    return QString::fromLocal8Bit(::strerror(error)) + QStringLiteral(" (") +
           (name ? QString::fromLatin1(name) : QString::number(error)) + QStringLiteral(") : ") +
           path;
}

int syncOf(int fd) {
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace

DeferredSyncs::~DeferredSyncs() {
    (void)syncAll();
}

void DeferredSyncs::add(HeldDirectory::Fd file, int folder, const QString& path) {
    // Opened anew: a folder held only as a path (O_PATH) cannot be synced.
    HeldDirectory::Fd opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Kept with the entry rather than returned: the file's data is still synced even if its folder
    // could not be opened.
    const int folderError = opened.valid() ? 0 : errno;
    m_entries.push_back({std::move(file), std::move(opened), folderError, path});
    // An entry holds up to two descriptors, so 256 entries mean up to 512.
    if (m_entries.size() < heldLimit) return;
    const std::optional<QString> failure = syncAll();
    if (failure) m_failures << *failure;
}

QStringList DeferredSyncs::pending() const {
    QStringList paths;
    for (const Entry& entry : m_entries)
        paths << entry.path;
    return paths;
}

std::optional<QString> DeferredSyncs::syncAll() {
    QStringList failures = std::exchange(m_failures, {});
    // Each folder once, after the files it holds, so that an entry never names lost data.
    QSet<QPair<dev_t, ino_t>> folders;
    for (const Entry& entry : m_entries) {
        if (const int error = syncOf(entry.file.get())) failures << failureText(error, entry.path);
    }
    for (const Entry& entry : m_entries) {
        struct stat info {};
        if (entry.folderError || ::fstat(entry.folder.get(), &info) != 0) {
            // A folder that never opened skips fstat, so errno would be stale; its saved error is
            // used.
            failures << failureText(entry.folderError ? entry.folderError : errno, entry.path);
            continue;
        }
        // Device and inode identify a folder whatever descriptor leads to it: ten files in one
        // folder cost ten file syncs and one folder sync.
        if (!folders.contains({info.st_dev, info.st_ino})) {
            folders.insert({info.st_dev, info.st_ino});
            if (const int error = syncOf(entry.folder.get()))
                failures << failureText(error, entry.path);
        }
    }
    // Failed entries go too: a later call does not retry them.
    m_entries.clear();
    if (failures.isEmpty()) return std::nullopt;
    return failures.join(QStringLiteral(" ; "));
}
