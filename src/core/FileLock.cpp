#include "core/FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <cerrno>
#include <fcntl.h>
#include <qcoro/qcorofuture.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

int openLockFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

bool lockBlocking(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

} // namespace

FileLock::~FileLock() {
    if (m_fd >= 0) ::close(m_fd);
}

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileLock FileLock::hold(const QString& lockPath) {
    const int fd = openLockFile(lockPath);
    if (fd < 0) return {};
    if (!lockBlocking(fd)) {
        ::close(fd);
        return {};
    }
    return FileLock(fd);
}

FileLock FileLock::tryHold(const QString& lockPath) {
    const int fd = openLockFile(lockPath);
    if (fd < 0) return {};
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return {};
    }
    return FileLock(fd);
}

QCoro::Task<FileLock> FileLock::wait(QString lockPath) {
    const int fd = openLockFile(lockPath);
    if (fd < 0) co_return FileLock();
    FileLock lock(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) co_return lock;
    if (errno != EWOULDBLOCK && errno != EINTR) co_return FileLock();
    // The waiting thread locks through its own copy of the descriptor: the lock belongs to the
    // open file, which ours shares, and a wait abandoned with this coroutine leaves nothing held
    // once that thread closes its copy.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) co_return FileLock();
    QPromise<bool> promise;
    QFuture<bool> locked = promise.future();
    std::thread([copy, promise = std::move(promise)]() mutable {
        promise.start();
        promise.addResult(lockBlocking(copy));
        ::close(copy);
        promise.finish();
    }).detach();
    const bool held = co_await locked;
    if (!held) co_return FileLock();
    co_return lock;
}
