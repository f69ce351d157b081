#pragma once

#include <QProcess>
#include <chrono>
#include <qcoro/qcorotask.h>

// Waits on a started program by its state, which Qt sets before it signals. QCoro's
// waitForStarted and waitForFinished answer by the signal, which they receive queued: a limit
// that runs out while the signal waits in the queue answers "no" for a program that started
// or ended in time, and a program that started and ended within one turn of the event loop
// has ended before waitForFinished is called, which then answers "no" too.
namespace ProcessWait {

/// Whether the program has started within `limit` (also when it has already ended since).
QCoro::Task<bool> started(QProcess& process, std::chrono::milliseconds limit);

/// Whether the program has ended within `limit`.
QCoro::Task<bool> finished(QProcess& process, std::chrono::milliseconds limit);

} // namespace ProcessWait
