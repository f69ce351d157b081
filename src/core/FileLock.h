#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>

/// An exclusive lock shared with the application's other processes, on a lock file of its own
/// (flock, the file made for the user alone), held until the object is destroyed or the process
/// ends, a kill included. Guards a sequence of file or repository changes that another process
/// must not interleave with. No wait for it ever turns an event loop of its own, and none lasts
/// past a bound: a process that keeps the lock longer makes the guarded change fail and say so.
class FileLock {
public:
    /// How long a change waits for a lock that another process holds.
    static constexpr std::chrono::milliseconds waitBound{2000};
    /// How long hold() keeps the application's thread waiting at most: the other processes'
    /// changes take milliseconds, and the window must go on answering. A change made there that
    /// may wait longer awaits wait().
    static constexpr std::chrono::milliseconds applicationThreadBound{100};

    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    /// The lock at `lockPath`, taken at once or retried until `bound` has passed, the thread
    /// waiting in small steps; on the application's thread for applicationThreadBound at most,
    /// and no event is served meanwhile. For short sequences (read, change and write a small
    /// file).
    static FileLock hold(const QString& lockPath, std::chrono::milliseconds bound = waitBound);
    /// The lock at `lockPath` when no one holds it now; not held otherwise, without waiting.
    static FileLock tryHold(const QString& lockPath);
    /// The same wait as hold(), awaited, the thread's event loop free meanwhile: for the changes
    /// the window makes and for sequences that await their own steps (git runs).
    static QCoro::Task<FileLock> wait(QString lockPath,
                                      std::chrono::milliseconds bound = waitBound);

    /// False when the lock file could not be opened or locked: the caller goes on unguarded or
    /// gives up, as suits it.
    [[nodiscard]] bool isHeld() const { return m_fd >= 0; }
    /// True when another process kept the lock (past the bound, for a wait): the guarded
    /// change must not run.
    [[nodiscard]] bool isBusy() const { return m_busy; }

    /// Why a change of `file` was not made while its lock was kept by someone else.
    static QString busyText(const QString& file);

private:
    explicit FileLock(int fd)
        : m_fd(fd) {}
    int m_fd = -1;
    bool m_busy = false;
};
