#pragma once

// Waiting in tests: always for a state (a printed line, a condition, a process gone), with a
// limit generous enough for a loaded machine, never for a fixed time.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>
#include <chrono>
#include <functional>
#include <optional>

namespace TestWait {

/// How long a test waits for what normally takes well under a second.
inline constexpr std::chrono::milliseconds readyLimit{60'000};

/// Runs the event loop until `done` holds, for at most `limit`; whether it holds.
inline bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = readyLimit) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

/// The first whole line `process` prints on its standard output, without its line end; nothing
/// when the process ends or the limit passes first.
inline std::optional<QByteArray> firstLine(QProcess& process,
                                           std::chrono::milliseconds limit = readyLimit) {
    const QDeadlineTimer deadline(limit);
    while (!process.canReadLine()) {
        if (deadline.hasExpired()) return std::nullopt;
        if (!process.waitForReadyRead(static_cast<int>(deadline.remainingTime())) &&
            process.state() == QProcess::NotRunning && !process.canReadLine())
            return std::nullopt;
    }
    return process.readLine().trimmed();
}

/// Whether the process `pid` has ended (gone, or a zombie waiting for its parent).
inline bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    return stat.readAll().contains(") Z ");
}

} // namespace TestWait
