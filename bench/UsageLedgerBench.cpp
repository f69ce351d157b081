// The usage ledger at 200,000 lines (about 25 MB): what reading it costs the main thread, read
// there at once or on a worker thread, and what the usage page's figures cost over the 5000
// records kept. The goal is no main-thread stall over 50 ms on the shared store's way (the read
// started, the records taken in as they arrive, the page's figures): the bench exits with 1
// when it is missed.
#include "models/UsageStore.h"
#include "settings/window/UsageSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int lineCount = 200000;

// A ledger of answers of the last ten days, among a dozen models and two hundred projects.
QString writeLedger(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("usage.jsonl"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-10);
    QByteArray lines;
    for (int i = 0; i < lineCount; ++i) {
        const UsageEvent event{start.addSecs(i * 4),
                               QStringLiteral("projet-%1-avec-un-nom-assez-long").arg(i % 200),
                               QStringLiteral("modele-%1:12b").arg(i % 12),
                               1200 + i % 5000,
                               300 + i % 700,
                               2.5};
        lines += UsageStore::encodeLine(event)->toUtf8();
        if (lines.size() > (1 << 20)) {
            file.write(lines);
            lines.clear();
        }
    }
    file.write(lines);
    return path;
}

const QTemporaryDir& folder() {
    static const QTemporaryDir dir;
    return dir;
}

const QString& ledger() {
    static const QString path = writeLedger(folder());
    return path;
}

// The store as it was made: the whole file read before the constructor returns.
void readOnTheMainThread(benchmark::State& state) {
    for (auto _ : state) {
        UsageStore store(ledger());
        benchmark::DoNotOptimize(store.events().size());
    }
    state.counters["MiB"] = double(QFile(ledger()).size()) / (1 << 20);
}

// The shared store's way: the main thread only starts the read (the stall), then waits in its
// event loop until the records arrive (counted apart, as "ready_ms").
void readOnAWorkerThread(benchmark::State& state) {
    double readyMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const std::unique_ptr<UsageStore> store = UsageStore::loadingInBackground(ledger());
        state.PauseTiming();
        QTest::qWaitFor([&] { return store->isLoaded(); }, 60000);
        readyMs += double(clock.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    state.counters["ready_ms"] = readyMs / double(state.iterations());
}

// The usage page's cards, rows and empty state over the 5000 records kept, for the week.
void usagePageFigures(benchmark::State& state) {
    UsageStore store(ledger());
    UsageSettings page(store);
    page.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.cards());
        benchmark::DoNotOptimize(page.rows());
        benchmark::DoNotOptimize(page.empty());
    }
}

BENCHMARK(readOnTheMainThread)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(readOnAWorkerThread)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(usagePageFigures)->Unit(benchmark::kMillisecond);

// The longest the main thread is held on the shared store's way, in ms: starting the read,
// each turn of the event loop while the records arrive (a timer that asks for a turn every
// millisecond sees the gaps), and the page's figures once they are in.
double longestStall() {
    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<UsageStore> store = UsageStore::loadingInBackground(ledger());
    double longest = double(clock.nsecsElapsed()) / 1e6;
    QTimer tick;
    tick.setInterval(1);
    qint64 last = clock.nsecsElapsed();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, double(now - last) / 1e6);
        last = now;
    });
    tick.start();
    QTest::qWaitFor([&] { return store->isLoaded(); }, 60000);
    tick.stop();
    QElapsedTimer figures;
    figures.start();
    UsageSettings page(*store);
    page.load();
    benchmark::DoNotOptimize(page.cards());
    benchmark::DoNotOptimize(page.rows());
    return std::max(longest, double(figures.nsecsElapsed()) / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    constexpr double goalMs = 50;
    double longest = 0;
    for (int round = 0; round < 3; ++round)
        longest = std::max(longest, longestStall());
    std::printf("goal: no main-thread stall over %.0f ms: longest %.1f ms over 3 reads: %s\n",
                goalMs, longest, longest <= goalMs ? "met" : "missed");
    return longest <= goalMs ? 0 : 1;
}
