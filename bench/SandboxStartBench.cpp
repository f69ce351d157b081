// What the sandbox adds to a command's start: the same command run bare and sandboxed, through
// the runner the agent's commands go through, alternated round by round so that the machine's
// load falls on both alike. Then where bubblewrap's time goes: the sandbox built up option by
// option, each step's median beside the one before.
//
//   SandboxStartBench [rounds]   (41 by default; the figures are medians of the wall time, in
//                                ms)
//
// On a loaded machine each figure also holds the waits for a free core: the more processes a
// variant wakes in turn, the more it waits, so compare figures taken at one load.

#include "platform/ProcessRunner.h"
#include "platform/Sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <vector>

namespace {

double runOnce(const Sandbox::Invocation& invocation, const QString& workspace) {
    ProcessRequest request;
    request.program = invocation.exe;
    request.arguments = invocation.args;
    request.confined = invocation.confined;
    request.workingDirectory = workspace;
    QElapsedTimer wall;
    wall.start();
    const ProcessOutcome outcome = QCoro::waitFor(ProcessRunner::run(request));
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    if (!outcome.started || outcome.code != 0) {
        std::fprintf(stderr, "%s failed (%d): %s\n", qPrintable(invocation.exe), outcome.code,
                     outcome.err.constData());
        std::exit(1);
    }
    return wallMs;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Variant {
    const char* name;
    Sandbox::Invocation invocation;
    std::vector<double> wall;
};

// Runs every variant once per round, in turn, and prints the medians; the first variant is
// the reference the others are compared with.
void measure(const char* title, std::vector<Variant>& variants, const QString& workspace,
             int rounds) {
    for (Variant& variant : variants)
        runOnce(variant.invocation, workspace); // warms the page cache, not counted
    for (int round = 0; round < rounds; ++round)
        for (Variant& variant : variants)
            variant.wall.push_back(runOnce(variant.invocation, workspace));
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
        std::vector<Variant> variants{{"bare", Sandbox::invocation(command, work, false), {}},
                                      {"sandboxed", Sandbox::invocation(command, work, true), {}}};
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
        {"  + the writable and hidden folders (all)", Sandbox::invocation("true", work, true), {}}};
    measure("where the time goes, for true", steps, work, rounds);
    std::printf("  bwrap %s\n", qPrintable(full.join(' ')));
    return 0;
}
