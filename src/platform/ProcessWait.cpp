#include "platform/ProcessWait.h"

#include "core/SignalOnce.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace {

// Waits while the process is in a state `pending` names, at most `limit`; whether it left
// them. The state is read again after each change, so that a change made before the wait, or
// beside its limit, counts.
QCoro::Task<bool> waitWhile(QProcess& process, bool (*pending)(QProcess::ProcessState),
                            std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(std::max(limit, std::chrono::milliseconds(0)));
    while (pending(process.state()) && !deadline.hasExpired())
        co_await SignalOnce(&process, &QProcess::stateChanged,
                            {.limit = std::chrono::milliseconds(deadline.remainingTime())});
    co_return !pending(process.state());
}

} // namespace

namespace ProcessWait {

QCoro::Task<bool> started(QProcess& process, std::chrono::milliseconds limit) {
    const auto starting = [](QProcess::ProcessState state) { return state == QProcess::Starting; };
    if (!co_await waitWhile(process, starting, limit)) co_return false;
    co_return process.state() == QProcess::Running || process.error() != QProcess::FailedToStart;
}

QCoro::Task<bool> finished(QProcess& process, std::chrono::milliseconds limit) {
    const auto running = [](QProcess::ProcessState state) { return state != QProcess::NotRunning; };
    co_return co_await waitWhile(process, running, limit);
}

} // namespace ProcessWait
