#pragma once

// Another process keeping one of the application's lock files until destroyed: through a
// descriptor opened for reading only, as any program that can read the file could, or as
// flock(1) takes it.

#include "support/Waiting.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>

class LockHolder {
public:
    enum class Way {
        readOnlyDescriptor,
        otherProcess
    };

    LockHolder(const QString& path, Way way) {
        QDir().mkpath(QFileInfo(path).path());
        if (way == Way::readOnlyDescriptor) {
            m_process.start("/usr/bin/python3",
                            {"-c",
                             "import fcntl, os, sys\n"
                             "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_CREAT, 0o600)\n"
                             "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                             "print('held', flush=True)\n"
                             "sys.stdin.read()\n",
                             path});
        } else {
            m_process.start("/usr/bin/flock", {path, "-c", "echo held; cat"});
        }
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    /// Whether the lock is held now (false when the process could not take it).
    bool waitHeld() { return TestWait::firstLine(m_process) == QByteArray("held"); }
    void release() {
        m_process.closeWriteChannel();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};
