// What the sandbox adds to a command's start: the same command run bare, in a sandbox of its own
// and in the sandbox its workspace keeps for its commands (the agent's way), alternated round by
// round so that the machine's load falls on both alike. Then where bubblewrap's time goes: the
// sandbox built up option by option, each step's median beside the one before.
//
//   SandboxStartBench [rounds]   (41 by default; the figures are medians of the wall time, in
//                                ms)
//
// On a loaded machine each figure also holds the waits for a free core: the more processes a
// variant wakes in turn, the more it waits, so compare figures taken at one load.

#include "platform/ProcessRunner.h"
#include "platform/Sandbox.h"
#include "platform/SandboxHosts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <vector>

namespace {

struct Variant {
    const char* name;
    Sandbox::Invocation invocation;
    std::vector<double> wall;
    // Set for a command run by the workspace's sandbox host instead of the invocation.
    QString hostedCommand = {};
};

double runOnce(const Variant& variant, const QString& workspace) {
    ProcessRequest request;
    request.program = variant.invocation.exe;
    request.arguments = variant.invocation.args;
    request.confined = variant.invocation.confined;
    request.workingDirectory = workspace;
    QElapsedTimer wall;
    wall.start();
    ProcessOutcome outcome;
    if (variant.hostedCommand.isEmpty()) {
        outcome = QCoro::waitFor(ProcessRunner::run(request));
    } else if (const auto hosted = QCoro::waitFor(
                   SandboxHosts::runShell(variant.hostedCommand, workspace, {}, request))) {
        outcome = *hosted;
    } else {
        std::fprintf(stderr, "the sandbox host did not start\n");
        std::exit(1);
    }
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    if (!outcome.started || outcome.code != 0) {
        std::fprintf(stderr, "%s failed (%d): %s\n", variant.name, outcome.code,
                     outcome.err.constData());
        std::exit(1);
    }
    return wallMs;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs every variant once per round, in turn, and prints the medians; the first variant is
// the reference the others are compared with.
void measure(const char* title, std::vector<Variant>& variants, const QString& workspace,
             int rounds) {
    for (Variant& variant : variants)
        runOnce(variant, workspace); // warms the page cache, not counted
    for (int round = 0; round < rounds; ++round)
        for (Variant& variant : variants)
            variant.wall.push_back(runOnce(variant, workspace));
    std::printf("%s\n", title);
    const double reference = median(variants.front().wall);
    double previous = reference;
    for (const Variant& variant : variants) {
        const double wall = median(variant.wall);
        std::printf("  %-44s %7.2f   over the first %+7.2f   over the line above %+7.2f\n",
                    variant.name, wall, wall - reference, wall - previous);
        previous = wall;
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, argc > 1 ? atoi(argv[1]) : 41);
    QTemporaryDir workspace;
    if (!Sandbox::usable()) {
        std::fprintf(stderr, "bubblewrap cannot run here: %s\n",
                     qPrintable(Sandbox::unusableReason().value_or(QString())));
        return 1;
    }
    const QString work = workspace.path();
    std::printf("median of %d alternated rounds, in ms\n", rounds);

    for (const char* command : {"true", "ls -la > liste.txt && wc -l liste.txt"}) {
        // The sandbox of the command's own, and the one its workspace keeps for its commands
        // (started by the warm-up round, as by a project's first command).
        std::vector<Variant> variants{
            {"bare", Sandbox::invocation(command, work, false), {}},
            {"sandboxed, a sandbox per command", Sandbox::invocation(command, work, true), {}},
            {"sandboxed, the workspace's sandbox", {}, {}, command}};
        measure(qPrintable(QString("command: %1").arg(command)), variants, work, rounds);
    }

    // The sandbox built up step by step, for `true`: which option costs what.
    const QStringList full = Sandbox::bwrapArguments(work);
    const QStringList shell{Sandbox::shell, "-c", "true"};
    auto bwrap = [&](const QStringList& options) {
        return Sandbox::Invocation{Sandbox::bwrapPath, options + QStringList{"--"} + shell, true};
    };
    const QStringList root{"--ro-bind", "/", "/"};
    const QStringList pid{"--unshare-pid"};
    const QStringList dev{"--dev", "/dev"};
    const QStringList proc{"--proc", "/proc"};
    const QStringList session{"--new-session", "--die-with-parent"};
    std::vector<Variant> steps{
        {"bare", Sandbox::invocation("true", work, false), {}},
        {"bwrap, the root read-only", bwrap(root), {}},
        {"  + its own PID namespace", bwrap(root + pid), {}},
        {"  + /dev", bwrap(root + pid + dev), {}},
        {"  + /proc", bwrap(root + pid + dev + proc), {}},
        {"  + its own session, dies with its parent", bwrap(root + pid + dev + proc + session), {}},
        {"  + the writable and hidden folders (all)", Sandbox::invocation("true", work, true), {}},
        {"all, in the sandbox kept for the workspace", {}, {}, "true"}};
    measure("where the time goes, for true", steps, work, rounds);
    std::printf("  bwrap %s\n", qPrintable(full.join(' ')));
    return 0;
}
