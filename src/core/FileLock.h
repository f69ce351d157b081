#pragma once

#include <QCoroTask>
#include <QString>

/// An exclusive lock shared with the application's other processes, on a lock file of its own
/// (flock), held until the object is destroyed or the process ends, a kill included. Guards a
/// sequence of file or repository changes that another process must not interleave with.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    /// Waits, blocking the thread, until the lock at `lockPath` is ours. For short sequences
    /// (read, change and write a small file).
    static FileLock hold(const QString& lockPath);
    /// The lock at `lockPath` when no one holds it now; not held otherwise, without waiting.
    static FileLock tryHold(const QString& lockPath);
    /// Waits for the lock on another thread, so the event loop runs meanwhile. For sequences
    /// another process may take a while over (git runs).
    static QCoro::Task<FileLock> wait(QString lockPath);

    /// False when the lock file could not be opened or locked: the caller goes on unguarded or
    /// gives up, as suits it.
    [[nodiscard]] bool isHeld() const { return m_fd >= 0; }

private:
    explicit FileLock(int fd)
        : m_fd(fd) {}
    int m_fd = -1;
};
