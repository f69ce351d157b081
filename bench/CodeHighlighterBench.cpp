// Prints the time to colour code blocks of growing size, realistic and adversarial, so that any
// growth faster than the block's length shows.
#include "ui/main/transcript/CodeHighlighter.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

QString repeatTo(const QString& unit, qsizetype length) {
    return unit.repeated(length / unit.size() + 1).left(length);
}

const QString realistic = QStringLiteral(
    "// Fetches the user list\nasync function load(id) {\n  const url = `/api/users/${id}`;\n"
    "  if (id > 42) return null; /* old ids */\n  let total = 3.14 * id;\n"
    "  return await fetch(url, { method: \"GET\" });\n}\n");

void highlight(benchmark::State& state, const QString& unit) {
    const QString code = repeatTo(unit, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(CodeHighlighter::attributed(code, QStringLiteral("js")));
    state.SetBytesProcessed(state.iterations() * code.size());
}

void Realistic(benchmark::State& state) {
    highlight(state, realistic);
}
void UnclosedBlockComments(benchmark::State& state) {
    highlight(state, QStringLiteral("/*"));
}
void UnclosedQuotes(benchmark::State& state) {
    highlight(state, QStringLiteral("\"\\\"'"));
}
void UnclosedBackticks(benchmark::State& state) {
    highlight(state, QStringLiteral("`\\"));
}
void LongDigitRuns(benchmark::State& state) {
    highlight(state, QStringLiteral("1234567890"));
}

// One more line of a streamed block of that size, coloured again as a growing block is: from
// its settled point on.
void RealisticGrowingByALine(benchmark::State& state) {
    const QString code = repeatTo(realistic, state.range(0));
    const QString grown = code + QStringLiteral("  let more = 7; // one more line\n");
    qsizetype settled = 0;
    const StyledText before = CodeHighlighter::attributed(code, QStringLiteral("js"), &settled);
    for (auto _ : state) {
        state.PauseTiming();
        StyledText styled = before;
        qsizetype at = settled;
        state.ResumeTiming();
        CodeHighlighter::grow(styled, at, grown, QStringLiteral("js"));
        benchmark::DoNotOptimize(styled);
    }
}

#define SIZES Arg(4)->Arg(16)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(19999)
BENCHMARK(Realistic)->SIZES;
BENCHMARK(UnclosedBlockComments)->SIZES;
BENCHMARK(UnclosedQuotes)->SIZES;
BENCHMARK(UnclosedBackticks)->SIZES;
BENCHMARK(LongDigitRuns)->SIZES;
BENCHMARK(RealisticGrowingByALine)->Arg(1000)->Arg(16000)->Arg(19900);

} // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process: otherwise every round of a large block pays fresh page
    // faults for its buffers, which on virtual machines hides the highlighter's own cost.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
