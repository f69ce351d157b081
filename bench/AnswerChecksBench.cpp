// Cost of the answer checks and of the consent rule on model text of growing length, so that
// any growth faster than the length shows: ordinary French prose, runs of combining marks, and
// a page address behind many "view-source:" prefixes.

#include "agent/AnswerChecks.h"
#include "agent/ToolCall.h"

#include <QString>
#include <benchmark/benchmark.h>

namespace {

QString repeatedTo(const QString& chunk, qsizetype size) {
    QString text;
    text.reserve(size + chunk.size());
    while (text.size() < size)
        text += chunk;
    return text;
}

QString ordinaryFrench(qsizetype size) {
    return repeatedTo(QString::fromUtf8("Voilà, j'ai regardé la page : l'élément « En-tête » "
                                        "déborde à droite ; ça se règle dans le CSS. "),
                      size);
}

// One letter carrying every mark, accents above and below in turn: the worst case for the
// canonical ordering of marks, which moves each mark below past all the marks above.
QString combiningRun(qsizetype size) {
    return QStringLiteral("j'ai cre") + QString::fromUtf8("\u0301\u0323").repeated(size / 2) +
           QStringLiteral("e");
}

QString sourceViews(qsizetype size) {
    return repeatedTo(QStringLiteral("view-source:"), size) + QStringLiteral("https://example.com");
}

void runChecks(benchmark::State& state, QString (*answer)(qsizetype)) {
    const QString text = answer(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(answerPastesCode(text));
        benchmark::DoNotOptimize(claimsWorkDone(text));
        benchmark::DoNotOptimize(answerDefersToUser(text));
        benchmark::DoNotOptimize(answerAnnouncesFutureWork(text));
        benchmark::DoNotOptimize(answerNarratesWithoutActing(text));
        benchmark::DoNotOptimize(looksLikeSmallTalk(text));
    }
    state.counters["chars"] = double(text.size());
    state.counters["per_char"] =
        benchmark::Counter(double(text.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

void BM_ChecksOrdinaryFrench(benchmark::State& state) {
    runChecks(state, ordinaryFrench);
}

void BM_ChecksCombiningRun(benchmark::State& state) {
    runChecks(state, combiningRun);
}

void BM_ConsentSourceViews(benchmark::State& state) {
    ToolCall call;
    call.tool = QStringLiteral("naviguer");
    call.url = sourceViews(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(requiresConsent(call, false));
    state.counters["chars"] = double(call.url->size());
    state.counters["per_char"] =
        benchmark::Counter(double(call.url->size()), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void sizes(benchmark::internal::Benchmark* bench) {
    for (const int64_t size : {64 * 1024, 128 * 1024, 256 * 1024, 512 * 1024, 1024 * 1024})
        bench->Arg(size);
    bench->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_ChecksOrdinaryFrench)->Apply(sizes);
BENCHMARK(BM_ChecksCombiningRun)->Apply(sizes);
BENCHMARK(BM_ConsentSourceViews)->Apply(sizes);

BENCHMARK_MAIN();
