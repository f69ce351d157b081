#include "platform/ProcessRunner.h"

#include "core/SignalOnce.h"
#include "platform/GroupProcess.h"

#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace {

void appendCapped(QByteArray& buffer, bool& cut, const QByteArray& chunk, qsizetype cap) {
    if (chunk.isEmpty()) return;
    // A chunk goes in whole while the buffer is below the cap, so the cap is never hit in
    // the middle of a read; everything after that is drained and dropped.
    if (buffer.size() < cap)
        buffer.append(chunk);
    else
        cut = true;
}

} // namespace

QCoro::Task<ProcessOutcome> ProcessRunner::run(ProcessRequest request) {
    ProcessOutcome outcome;
    GroupProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    process.setWorkingDirectory(request.workingDirectory);
    process.setProcessEnvironment(request.environment);
    if (request.input.isEmpty()) process.setStandardInputFile(QProcess::nullDevice());
    if (request.confined)
        process.confine();
    else if (request.guarded)
        process.guard();
    if (request.mergeChannels) process.setProcessChannelMode(QProcess::MergedChannels);

    const qsizetype cap = request.cap;
    auto drain = [&] {
        appendCapped(outcome.out, outcome.outCut, process.readAllStandardOutput(), cap);
        // Merged, the error stream has no channel of its own: asking for it only draws Qt's
        // warning on our own standard error.
        if (!request.mergeChannels)
            appendCapped(outcome.err, outcome.errCut, process.readAllStandardError(), cap);
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, drain);
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, drain);

    process.start();
    while (process.state() == QProcess::Starting)
        co_await SignalOnce(&process, &QProcess::stateChanged);
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart) {
        outcome.startError = process.errorString();
        co_return outcome;
    }
    outcome.started = true;
    // Held by the process's own buffer until written: the program reads it as it runs.
    if (!request.input.isEmpty()) {
        process.write(request.input);
        process.closeWriteChannel();
    }

    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QTimer grace;
    grace.setSingleShot(true);
    bool ended = false;
    auto end = [&] {
        if (process.state() == QProcess::NotRunning || ended) return;
        ended = true;
        process.terminateGroup();
        grace.start(killGrace);
    };
    QObject::connect(&limit, &QTimer::timeout, &process, [&] {
        if (process.state() == QProcess::NotRunning) return;
        outcome.timedOut = true;
        end();
    });
    if (request.cancellation) {
        QObject::connect(request.cancellation, &CancellationToken::cancelled, &process, end);
        if (request.cancellation->isCancelled()) end();
    }
    QObject::connect(&grace, &QTimer::timeout, &process, [&] { process.killGroup(); });
    limit.start(request.timeout);

    if (process.state() != QProcess::NotRunning) co_await SignalOnce(&process, &QProcess::finished);
    limit.stop();
    grace.stop();
    // After a time-out or a stop, whatever of the group ignored the request does not survive
    // the call.
    if (ended) process.killGroup();

    drain();
    outcome.code = process.exitCode();
    co_return outcome;
}
