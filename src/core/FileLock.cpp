/*
 * Takes an exclusive flock on a lock file by a single try, by retries that block the thread, or by
 * retries awaited in a coroutine. Each way opens the file, gives the descriptor to a FileLock at
 * once, then tries flock without blocking. What comes back either owns the descriptor, and with it
 * the lock, or is empty, its busy flag telling a lock kept elsewhere from a failure. Closing the
 * descriptor lets the lock go.
 */
#include "core/FileLock.h"

#include "core/PrivateFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <qcoro/qcorotimer.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a lock kept by another process is asked for again.
constexpr std::chrono::milliseconds retryStep{20};

// Gives -1 when the open fails, a symbolic link at `path` included (O_NOFOLLOW). O_CLOEXEC keeps
// the descriptor out of programs started meanwhile: an inherited copy would hold the lock after
// this process closed its own.
int openLockFile(const QString& path) {
    PrivateFiles::makeFolder(QFileInfo(path).path());
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A lock file made readable by others before: anyone who can open it can take it.
    struct stat facts {};
    if (fd >= 0 && ::fstat(fd, &facts) == 0 && (facts.st_mode & 077) != 0 &&
        facts.st_uid == ::geteuid())
        ::fchmod(fd, facts.st_mode & 0700);
    return fd;
}

enum class Attempt {
    taken,
    busy,
    failed
};

// An interrupted flock is simply asked again; only EWOULDBLOCK means that the lock is kept
// elsewhere. flock belongs to the opened file, so a second open of the same path in this process
// is refused as well.
Attempt attempt(int fd) {
    while (true) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Attempt::taken;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? Attempt::busy : Attempt::failed;
    }
}

// Without an application object no thread counts as its own, and hold() keeps the caller's full
// bound.
bool onApplicationThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace

FileLock::~FileLock() {
    if (m_fd >= 0) ::close(m_fd);
}

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_busy(std::exchange(other.m_busy, false)) {}

// The lock held so far is let go before the other is taken over. Without the self test, the object
// would keep the number of a descriptor it had just closed.
FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_busy = std::exchange(other.m_busy, false);
    }
    return *this;
}

QString FileLock::busyText(const QString& file) {
    return QStringLiteral("le fichier ") + file +
           QStringLiteral(" est occupe par un autre programme : rien n'y est ecrit");
}

FileLock FileLock::hold(const QString& lockPath, std::chrono::milliseconds bound) {
    const int fd = openLockFile(lockPath);
    if (fd < 0) return {};
    // From here on `lock` owns the descriptor, so the refused paths below close it on return.
    FileLock lock(fd);
    // No loop is turned here: an event served inside the wait could destroy what called it.
    if (onApplicationThread()) bound = std::min(bound, applicationThreadBound);
    const QDeadlineTimer deadline(bound);
    Attempt result = attempt(fd);
    // The first attempt comes before any wait, so a bound of 0 still tries once. Each sleep is
    // followed by an attempt, so the last one may fall up to about a step after the deadline.
    while (result == Attempt::busy && !deadline.hasExpired()) {
        QThread::msleep(ulong(retryStep.count()));
        result = attempt(fd);
    }
    if (result == Attempt::taken) return lock;
    FileLock refused;
    refused.m_busy = result == Attempt::busy;
    return refused;
}

FileLock FileLock::tryHold(const QString& lockPath) {
    const int fd = openLockFile(lockPath);
    if (fd < 0) return {};
    FileLock lock(fd);
    const Attempt result = attempt(fd);
    if (result == Attempt::taken) return lock;
    FileLock refused;
    refused.m_busy = result == Attempt::busy;
    return refused;
}

// `lockPath` is taken by value because the coroutine may outlive the caller's string.
QCoro::Task<FileLock> FileLock::wait(QString lockPath, std::chrono::milliseconds bound) {
    const int fd = openLockFile(lockPath);
    if (fd < 0) co_return FileLock();
    FileLock lock(fd);
    const QDeadlineTimer deadline(bound);
    Attempt result = attempt(fd);
    while (result == Attempt::busy && !deadline.hasExpired()) {
        // flock tells no one when a lock is let go: it is asked again, the loop free meanwhile.
        QTimer retry;
        retry.setSingleShot(true);
        retry.start(retryStep);
        co_await retry;
        result = attempt(fd);
    }
    if (result == Attempt::taken) co_return lock;
    FileLock refused;
    refused.m_busy = result == Attempt::busy;
    co_return refused;
}
