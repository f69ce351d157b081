// Runs `korvu --selftest` as a person would (add --live after the rounds to include the live
// group) and prints the run's wall time, each group's time, slowest first, and the slowest
// checks: the time from the line before a check's line to its own. Lines are timed as they
// arrive, the run printing each at once. `SelfTestRunBench [rounds] [--live]`; run it under
// build/tests/env/korvu-test-env to keep the run away from the desktop's session bus and keyring
// (the run itself works in a private data root either way).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace {

struct Timed {
    QString text;
    double ms = 0;
};

struct Run {
    QList<Timed> lines;
    double wallMs = 0;
    int exitCode = -1;
};

Run runOnce(const QStringList& arguments) {
    Run run;
    QProcess korvu;
    QElapsedTimer clock;
    QByteArray pending;
    const auto take = [&] {
        pending += korvu.readAllStandardOutput();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            run.lines.append(
                {QString::fromUtf8(pending.left(end)), double(clock.nsecsElapsed()) / 1e6});
            pending.remove(0, end + 1);
        }
    };
    QObject::connect(&korvu, &QProcess::readyReadStandardOutput, take);
    clock.start();
    korvu.start(QStringLiteral(KORVU_PATH), arguments);
    korvu.waitForStarted();
    while (korvu.state() != QProcess::NotRunning) {
        korvu.waitForReadyRead(100);
        take();
    }
    take();
    run.wallMs = double(clock.nsecsElapsed()) / 1e6;
    run.exitCode = korvu.exitStatus() == QProcess::NormalExit ? korvu.exitCode() : -1;
    return run;
}

bool isHeader(const QList<Timed>& lines, qsizetype i) {
    return i > 0 && lines[i - 1].text.isEmpty() && !lines[i].text.isEmpty() &&
           !lines[i].text.startsWith(u' ') && !lines[i].text.endsWith(QLatin1String("passees."));
}

void report(const Run& run) {
    std::printf("wall time: %.0f ms, exit status %d", run.wallMs, run.exitCode);
    if (!run.lines.isEmpty()) std::printf(", \"%s\"", qPrintable(run.lines.last().text));
    std::printf("\n");

    QList<std::pair<double, QString>> groups;
    QList<std::pair<double, QString>> checks;
    qsizetype header = -1;
    for (qsizetype i = 0; i < run.lines.size(); ++i) {
        const bool ends =
            isHeader(run.lines, i) || run.lines[i].text.endsWith(QLatin1String("passees."));
        if (ends && header >= 0)
            groups.append({run.lines[i].ms - run.lines[header].ms, run.lines[header].text});
        if (isHeader(run.lines, i)) header = i;
        if (i > 0 && run.lines[i].text.startsWith(u' '))
            checks.append({run.lines[i].ms - run.lines[i - 1].ms, run.lines[i].text.trimmed()});
    }
    // A run cut short still shows the group it was in.
    if (header >= 0 && !run.lines.last().text.endsWith(QLatin1String("passees.")))
        groups.append({run.wallMs - run.lines[header].ms, run.lines[header].text + " (cut)"});
    const auto slowestFirst = [](const auto& a, const auto& b) { return a.first > b.first; };
    std::sort(groups.begin(), groups.end(), slowestFirst);
    std::sort(checks.begin(), checks.end(), slowestFirst);
    std::printf("groups, slowest first:\n");
    for (const auto& [ms, name] : groups)
        std::printf("  %8.0f ms  %s\n", ms, qPrintable(name));
    std::printf("slowest checks:\n");
    for (qsizetype i = 0; i < std::min<qsizetype>(8, checks.size()); ++i)
        std::printf("  %8.0f ms  %s\n", checks[i].first, qPrintable(checks[i].second.left(100)));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments{QStringLiteral("--selftest")};
    int rounds = 1;
    for (const QString& argument : app.arguments().mid(1)) {
        if (argument == QLatin1String("--live"))
            arguments.append(argument);
        else
            rounds = std::max(1, argument.toInt());
    }
    QList<double> walls;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        const Run run = runOnce(arguments);
        report(run);
        walls.append(run.wallMs);
    }
    std::sort(walls.begin(), walls.end());
    std::printf("median wall time over %d round(s): %.0f ms\n", rounds, walls[walls.size() / 2]);
    return 0;
}
