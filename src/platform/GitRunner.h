#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

// Runs the system's git without ever waiting on a person: prompts off, standard input
// closed, a time limit. For repositories the application owns, the user's global
// configuration, hooks and file system monitor are left out, so that no outside program runs
// with each commit.
namespace GitRunner {

inline const QString program = QStringLiteral("/usr/bin/git");

struct Options {
    QString workingDirectory;
    // Variables set on top of the application's environment.
    QProcessEnvironment extraEnvironment;
    bool appOwnedRepository = true;
    bool mergeChannels = true;
    std::chrono::milliseconds timeout{120'000};
    // Each stream stops growing at this many bytes (runAsync); `outCut` then says so.
    qsizetype cap = 2'000'000;
};

struct Output {
    bool started = true;
    QString startError;
    QByteArray out;
    QByteArray err;
    int code = -1;
    bool timedOut = false;
    bool outCut = false;
};

// The arguments as git receives them (the app-owned settings first, then `args`).
QStringList arguments(const QStringList& args, const Options& options);

// Blocks until git exits or the limit ends it; absent when git cannot be started.
std::optional<Output> run(const QStringList& args, const Options& options);

// The same without blocking, for long runs such as a clone; when git cannot be started,
// `started` is false and `startError` says why.
QCoro::Task<Output> runAsync(QStringList args, Options options);

} // namespace GitRunner
