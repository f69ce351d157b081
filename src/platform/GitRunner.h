#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

// Runs the system's git without ever waiting on a person: prompts off, standard input
// closed, a time limit. For repositories the application owns, git never runs a program that
// the user's global configuration or the workspace could name: no hooks, file system monitor,
// filters, diff drivers, signing, submodule recursion, network or automatic maintenance.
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
    // Given on standard input (runAsync): names as bytes, which an argument would not keep.
    QByteArray input;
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

// The attributes file that turns off every attribute-driven filter and driver; the
// application writes it as its repositories' info/attributes, which outranks the work tree's.
QByteArray neutralAttributes();

// The arguments as git receives them (the app-owned settings first, then `args`).
QStringList arguments(const QStringList& args, const Options& options);

// Blocks until git exits or the limit ends it; absent when git cannot be started.
std::optional<Output> run(const QStringList& args, const Options& options);

// The same without blocking, for long runs such as a clone; when git cannot be started,
// `started` is false and `startError` says why.
QCoro::Task<Output> runAsync(QStringList args, Options options);

} // namespace GitRunner
