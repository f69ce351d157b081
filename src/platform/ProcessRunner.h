#pragma once

#include "core/CancellationToken.h"

#include <QByteArray>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcoro/qcorotask.h>

// What to run: one program with its arguments, never through a shell unless the program is one.
struct ProcessRequest {
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::chrono::milliseconds timeout{30'000};
    // Each stream stops growing once it holds this many bytes; the rest is read and dropped.
    qsizetype cap = 2'000'000;
    bool mergeChannels = false;
    // Written to the program's standard input, which is then closed; closed at once when empty.
    QByteArray input;
    // Confined for the sandbox it starts (Sandbox::Invocation::confined).
    bool confined = false;
    // Run under the guard (GroupProcess::guard): nothing it starts outlives the application.
    // For what the agent runs outside the sandbox.
    bool guarded = false;
    // A stop from outside: the group is ended as on the time limit, without counting as one.
    QPointer<CancellationToken> cancellation;
};

// How it went. `code` is the exit status, or the signal number when a signal ended it.
struct ProcessOutcome {
    bool started = false;
    QString startError;
    QByteArray out;
    QByteArray err;
    bool outCut = false;
    bool errCut = false;
    int code = -1;
    bool timedOut = false;
};

// Runs a program in its own process group with standard input closed (or given `input`), collecting
// both streams under a cap. On the time limit the group gets a termination request, then a kill
// after a short grace; reading stops once the program has exited, so a background child
// that keeps the output open cannot hold the call.
namespace ProcessRunner {

inline constexpr std::chrono::milliseconds killGrace{1500};

QCoro::Task<ProcessOutcome> run(ProcessRequest request);

} // namespace ProcessRunner
