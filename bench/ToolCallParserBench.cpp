// Parse time of model answers of growing length, so that any growth faster than the length
// shows: answers full of candidate braces (code objects, empty blocks, quoted words) that end
// on a tool call, and answers whose one unclosed brace keeps a candidate open to the end. The
// verdicts are timed as the engine asks them (one parse for all four) and one function at a
// time.

#include "agent/ToolCallParser.h"

#include <QString>
#include <benchmark/benchmark.h>

namespace {

// About `size` characters of prose and JavaScript holding many objects, then one call.
QString braceHeavyAnswer(qsizetype size) {
    const QString chunk = QStringLiteral(
        "Voici la config {\"port\":3000,\"host\":\"localhost\"} et le code :\n"
        "function f(a) { if (a) { return {x: 1, y: [2, 3]}; } return {}; }\n"
        "const o = {\"tool\": \"danser avec\", \"path\": \"a\\\\b\"}; // \"read\" \"write\"\n");
    QString text;
    text.reserve(size + 200);
    while (text.size() < size)
        text += chunk;
    text += QStringLiteral("{\"tool\":\"read\",\"path\":\"src/app.js\"}");
    return text;
}

// A stray brace at the start, then a long cut-off write call.
QString openCandidateAnswer(qsizetype size) {
    QString text = QStringLiteral("Le bloc { commence ici.\n{\"tool\":\"write\",\"path\":\"a.js\","
                                  "\"content\":\"");
    const QString line = QStringLiteral("  if (x) { y(\\\"}\\\"); }\\n\n");
    while (text.size() < size)
        text += line;
    return text;
}

void runParse(benchmark::State& state, QString (*answer)(qsizetype)) {
    const QString text = answer(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tryParseTool(text));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
    state.counters["chars"] = double(text.size());
}

// What the engine asks of one final answer: the call, then the broken and cut-off verdicts and
// the hint, all from one parse.
void runVerdicts(benchmark::State& state, QString (*answer)(qsizetype)) {
    const QString text = answer(state.range(0));
    for (auto _ : state) {
        const ParsedAnswer parsed(text);
        benchmark::DoNotOptimize(parsed.call());
        benchmark::DoNotOptimize(parsed.isBrokenCall());
        benchmark::DoNotOptimize(parsed.isPartialCall());
        benchmark::DoNotOptimize(parsed.hint());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
    state.counters["chars"] = double(text.size());
}

// The same four answers asked one function at a time, each reading the text afresh.
void runVerdictsEachAlone(benchmark::State& state, QString (*answer)(qsizetype)) {
    const QString text = answer(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tryParseTool(text));
        benchmark::DoNotOptimize(looksLikeBrokenToolCall(text));
        benchmark::DoNotOptimize(looksLikePartialTool(text));
        benchmark::DoNotOptimize(partialToolHint(text));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
    state.counters["chars"] = double(text.size());
}

void BM_ParseBraceHeavy(benchmark::State& state) {
    runParse(state, braceHeavyAnswer);
}
void BM_VerdictsBraceHeavy(benchmark::State& state) {
    runVerdicts(state, braceHeavyAnswer);
}
void BM_VerdictsEachAloneBraceHeavy(benchmark::State& state) {
    runVerdictsEachAlone(state, braceHeavyAnswer);
}
void BM_ParseOpenCandidate(benchmark::State& state) {
    runParse(state, openCandidateAnswer);
}
void BM_VerdictsOpenCandidate(benchmark::State& state) {
    runVerdicts(state, openCandidateAnswer);
}
void BM_VerdictsEachAloneOpenCandidate(benchmark::State& state) {
    runVerdictsEachAlone(state, openCandidateAnswer);
}

void sizes(benchmark::internal::Benchmark* bench) {
    for (const int64_t size : {4 * 1024, 16 * 1024, 64 * 1024, 200 * 1024})
        bench->Arg(size);
    bench->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_ParseBraceHeavy)->Apply(sizes);
BENCHMARK(BM_VerdictsBraceHeavy)->Apply(sizes);
BENCHMARK(BM_VerdictsEachAloneBraceHeavy)->Apply(sizes);
BENCHMARK(BM_ParseOpenCandidate)->Apply(sizes);
BENCHMARK(BM_VerdictsOpenCandidate)->Apply(sizes);
BENCHMARK(BM_VerdictsEachAloneOpenCandidate)->Apply(sizes);

BENCHMARK_MAIN();
