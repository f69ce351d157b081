#include "core/DurableFile.h"

#include "core/PrivateFiles.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString cause(int error) {
    return qt_error_string(error);
}

// Every byte, through short writes and interruptions; the error of the write that stopped.
std::optional<int> writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that takes nothing and gives no error would loop for ever.
        if (written == 0) return ENOSPC;
        data += written;
        left -= written;
    }
    return std::nullopt;
}

// A name beside `target` that nothing holds yet, opened for writing.
int openBeside(const QByteArray& target, QByteArray& name) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + '.';
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

std::optional<QString> DurableFile::replace(const QString& path, const QByteArray& bytes,
                                            Sync sync) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    const int fd = openBeside(target, temporary);
    if (fd < 0) return cause(errno);

    std::optional<int> error;
    struct stat previous {};
    if (::lstat(target.constData(), &previous) == 0 && S_ISREG(previous.st_mode)) {
        if (::fchmod(fd, PrivateFiles::modeFor(path, previous.st_mode & 07777)) != 0) error = errno;
    }
    PrivateFiles::seal(fd, path);
    if (!error) error = writeAll(fd, bytes);
    // On the disk before it takes the old file's place: a crash never leaves an empty file there.
    if (!error && sync == Sync::toDisk && ::fdatasync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temporary.constData(), target.constData()) != 0) error = errno;
    if (!error) return std::nullopt;
    ::unlink(temporary.constData());
    return cause(*error);
}

std::optional<QString> DurableFile::appendLine(const QString& path, const QByteArray& line) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return cause(errno);
    PrivateFiles::seal(fd, path);
    // Another writer's line may be half written between looking at the last byte and writing:
    // the look and the write hold the file alone, or a line feed would be added in mid-line.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    QByteArray bytes = line;
    struct stat status {};
    char last = '\n';
    if (::fstat(fd, &status) == 0 && status.st_size > 0 &&
        ::pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n')
        bytes.prepend('\n');
    std::optional<int> error = writeAll(fd, bytes);
    if (::close(fd) != 0 && !error) error = errno;
    if (error) return cause(*error);
    return std::nullopt;
}

DurableFile::Claim DurableFile::claim(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? Claim::taken : Claim::failed;
    PrivateFiles::seal(fd, path);
    ::close(fd);
    return Claim::made;
}

void DurableFile::release(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0)
        ::unlink(name.constData());
}
