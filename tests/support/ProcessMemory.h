#pragma once

// This process's memory, for tests that bound what an operation takes.

#include <QByteArray>
#include <QFile>

namespace ProcessMemory {

/// Whether the figures tell the program's own use. Under the address sanitizer they do not:
/// freed blocks wait in its quarantine (256 MB) before they are reused, and its shadow
/// memory grows with every block.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool measured = false;
#else
inline constexpr bool measured = true;
#endif

/// A field of /proc/self/status given in kB ("VmRSS", "VmHWM"), in bytes; 0 when unknown.
inline qint64 statusBytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ')[0].toLongLong() * 1024;
    return 0;
}

/// The resident memory now.
inline qint64 residentBytes() {
    return statusBytes("VmRSS");
}

/// The most resident memory the process has had.
inline qint64 peakBytes() {
    return statusBytes("VmHWM");
}

} // namespace ProcessMemory
