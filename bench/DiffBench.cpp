// Time and peak memory of the line diff at the size the file tools allow: 4000 lines against
// 4000 lines with about 30 % of the lines changed.
#include "core/Diff.h"

#include <QStringList>
#include <benchmark/benchmark.h>
#include <random>
#include <sys/resource.h>

namespace {

constexpr int lineCount = 4000;

double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

struct Sample {
    QString before;
    QString after;
};

// Each line is changed with probability 0.3: rewritten, removed, or preceded by a new line.
Sample makeSample() {
    std::mt19937 random(30);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    QStringList before;
    QStringList after;
    for (int i = 0; i < lineCount; ++i) {
        const QString line = QStringLiteral("    value_%1 = compute(%2, \"%3\");")
                                 .arg(i)
                                 .arg(i % 97)
                                 .arg(i * 31 % 1000);
        before.append(line);
        if (chance(random) >= 0.3) {
            after.append(line);
            continue;
        }
        switch (random() % 3) {
        case 0:
            after.append(line + QStringLiteral(" // edited"));
            break;
        case 1:
            break;
        default:
            after.append(QStringLiteral("    inserted_%1();").arg(i));
            after.append(line);
            break;
        }
    }
    while (after.size() > lineCount)
        after.removeLast();
    for (int i = 0; after.size() < lineCount; ++i)
        after.append(QStringLiteral("    appended_%1();").arg(i));
    return {before.join(u'\n'), after.join(u'\n')};
}

void diffOf4000Lines(benchmark::State& state) {
    const Sample sample = makeSample();
    const double residentBefore = peakResidentMiB();
    qsizetype lines = 0;
    for (auto _ : state) {
        const auto diff = Diff::compute(sample.before, sample.after, 2, lineCount);
        lines = diff ? diff->size() : -1;
        benchmark::DoNotOptimize(lines);
    }
    state.counters["diffLines"] = double(lines);
    state.counters["peakRssMiB"] = peakResidentMiB();
    state.counters["peakRssGrowthMiB"] = peakResidentMiB() - residentBefore;
}

} // namespace

BENCHMARK(diffOf4000Lines)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
