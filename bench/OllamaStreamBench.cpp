// How fast the model client reads a streamed answer: streamed lines parsed per second, and the
// client's CPU time for a 16,000-token answer. The model server is the stand-in program, in a
// process of its own, so the figures are the client's alone.

#include "models/OllamaClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr int throughputLines = 50000;
constexpr int answerTokens = 16000;
constexpr int rounds = 5;

QTemporaryDir* scratch = nullptr;
QProcess* standin = nullptr;

QJsonObject tokenLine(int index) {
    return {
        {"model", "standin"},
        {"created_at", "2026-01-01T00:00:00.000Z"},
        {"message", QJsonObject{{"role", "assistant"}, {"content", QString(" mot%1").arg(index)}}},
        {"done", false}};
}

QJsonObject chat(int tokens) {
    QJsonArray lines;
    for (int i = 0; i < tokens; ++i)
        lines.append(tokenLine(i));
    lines.append(QJsonObject{{"done", true},
                             {"done_reason", "stop"},
                             {"eval_count", tokens},
                             {"prompt_eval_count", 100}});
    return {{"lines", lines}};
}

// Starts the stand-in with every answer the runs will ask for, and points OLLAMA_HOST at it.
bool startStandin() {
    // Each benchmark runs exactly `rounds` times and takes its answers in this order.
    QJsonArray chats;
    for (int i = 0; i < rounds; ++i)
        chats.append(chat(throughputLines));
    for (int i = 0; i < rounds; ++i)
        chats.append(chat(answerTokens));
    QFile script(scratch->filePath("script.json"));
    if (!script.open(QIODevice::WriteOnly)) return false;
    script.write(QJsonDocument(QJsonObject{{"chats", chats}}).toJson(QJsonDocument::Compact));
    script.close();

    standin->start(KORVU_STANDIN_PATH, {"model", "--script", script.fileName()});
    if (!standin->waitForReadyRead(30000)) return false;
    const QJsonObject ready = QJsonDocument::fromJson(standin->readLine()).object();
    qputenv("OLLAMA_HOST", ready.value("host").toString().toUtf8());
    return true;
}

qint64 drain(OllamaClient& client) {
    auto run = [](OllamaClient& client) -> QCoro::Task<qint64> {
        qint64 count = 0;
        auto stream = client.chatStream("gemma4:12b", {OllamaMessage("user", "x")}, 100000, 0.5);
        auto it = co_await stream.begin();
        for (; it != stream.end(); co_await ++it)
            ++count;
        co_return count;
    };
    return QCoro::waitFor(run(client));
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_StreamedLinesPerSecond(benchmark::State& state) {
    OllamaClient client(OllamaClient::localBaseURL());
    qint64 lines = 0;
    for (auto _ : state)
        lines += drain(client);
    state.SetItemsProcessed(lines);
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}

void BM_CpuTimeFor16000TokenAnswer(benchmark::State& state) {
    OllamaClient client(OllamaClient::localBaseURL());
    double cpu = 0;
    int answers = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        if (drain(client) != answerTokens + 1) state.SkipWithError("answer cut short");
        cpu += cpuSeconds() - before;
        ++answers;
    }
    state.counters["client_cpu_ms"] = 1000.0 * cpu / std::max(answers, 1);
}

BENCHMARK(BM_StreamedLinesPerSecond)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds)
    ->UseRealTime();
BENCHMARK(BM_CpuTimeFor16000TokenAnswer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    QProcess process;
    scratch = &work;
    standin = &process;
    if (!startStandin()) {
        fprintf(stderr, "the model stand-in did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    process.terminate();
    process.waitForFinished(5000);
    return 0;
}
