// How fast the model client reads a streamed answer, measured against a raw read of the same
// bytes from the same stand-in: wall time and CPU time per line of both, and their ratios.
// Three answers: 50,000 short token lines, then one 2 MB and one 16 MB line, whose times show
// whether the cost of a line grows with its length alone.
//
// The model server is the stand-in program, in a process of its own, so the figures are the
// client's alone. Every benchmark reports the same counters, so --benchmark_format=csv works.
// The stand-in dies with this program, however it ends.

#include "models/OllamaClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int rounds = 5;
constexpr int shortLines = 50000;

QByteArray tokenLine(const QString& text) {
    return QJsonDocument(
               QJsonObject{{"model", "standin"},
                           {"created_at", "2026-01-01T00:00:00.000Z"},
                           {"message", QJsonObject{{"role", "assistant"}, {"content", text}}},
                           {"done", false}})
        .toJson(QJsonDocument::Compact);
}

// One scripted answer: `tokens` token lines, then the end line.
QJsonObject answer(const QList<QString>& tokens) {
    QJsonArray lines;
    for (const QString& token : tokens)
        lines.append(QString::fromUtf8(tokenLine(token)));
    lines.append(QJsonObject{{"done", true},
                             {"done_reason", "stop"},
                             {"eval_count", qint64(tokens.size())},
                             {"prompt_eval_count", 100}});
    return {{"lines", lines}};
}

QList<QString> shortTokens() {
    QList<QString> tokens;
    tokens.reserve(shortLines);
    for (int i = 0; i < shortLines; ++i)
        tokens.append(QString(" mot%1").arg(i));
    return tokens;
}

// One token whose whole line is `lineBytes` long.
QList<QString> oneLongToken(qsizetype lineBytes) {
    return {QString(lineBytes - tokenLine("").size(), u'x')};
}

// Pages this program touched for the first time: on some virtual machines each costs tens of
// microseconds, which shows as growth with the line's length where the work itself is linear.
double minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The stand-in program serving `count` copies of one answer, for as long as this object lives.
class Standin {
public:
    Standin(const QJsonObject& chat, int count) {
        QJsonArray chats;
        for (int i = 0; i < count; ++i)
            chats.append(chat);
        QFile script(m_folder.filePath("script.json"));
        if (!script.open(QIODevice::WriteOnly)) return;
        script.write(QJsonDocument(QJsonObject{{"chats", chats}}).toJson(QJsonDocument::Compact));
        script.close();

        // Killed with this program even when it ends without running destructors; a program
        // that ended before the stand-in could ask for that is seen as a new parent.
        const pid_t parent = ::getpid();
        m_process.setChildProcessModifier([parent] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(KORVU_STANDIN_PATH, {"model", "--script", script.fileName()});
        if (!m_process.waitForReadyRead(60000)) return;
        const QJsonObject ready = QJsonDocument::fromJson(m_process.readLine()).object();
        m_port =
            quint16(ready.value("url").toString().section(':', -1).section('/', 0, 0).toUInt());
        qputenv("OLLAMA_HOST", ready.value("host").toString().toUtf8());
    }
    ~Standin() {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
};

// The same request as the client's, read with plain socket calls until the server closes.
// Returns the bytes received, 0 on a failure.
qint64 rawRead(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    qint64 total = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const QByteArray body =
            R"({"model":"gemma4:12b","messages":[{"role":"user","content":"x"}],"stream":true})";
        const QByteArray request = "POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Content-Type: application/json\r\nConnection: close\r\n"
                                   "Content-Length: " +
                                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
        if (::write(fd, request.constData(), request.size()) == request.size()) {
            static char buffer[1 << 16];
            qint64 received = 0;
            while ((received = ::read(fd, buffer, sizeof buffer)) > 0)
                total += received;
        }
    }
    ::close(fd);
    return total;
}

// Reads one streamed answer with the client; returns its elements.
qint64 clientRead(OllamaClient& client) {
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

// Per round: the raw read, then the client, each on its own copy of the answer. The timed
// figure is the client's; the counters set it against the raw read.
void compareWithRawRead(benchmark::State& state, const QList<QString>& tokens) {
    const qint64 lines = tokens.size() + 1;
    const Standin standin(answer(tokens), 2 * rounds);
    if (standin.port() == 0) {
        state.SkipWithError("the model stand-in did not start");
        return;
    }
    OllamaClient client(OllamaClient::localBaseURL());
    double rawWall = 0, rawCpu = 0, clientWall = 0, clientCpu = 0, clientFaults = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        double cpu = cpuSeconds();
        const qint64 received = rawRead(standin.port());
        rawWall += timer.nsecsElapsed() / 1e9;
        rawCpu += cpuSeconds() - cpu;
        if (received == 0) state.SkipWithError("the raw read failed");
        bytes += received;

        timer.restart();
        cpu = cpuSeconds();
        const double faults = minorFaults();
        const qint64 elements = clientRead(client);
        const double wall = timer.nsecsElapsed() / 1e9;
        clientWall += wall;
        clientCpu += cpuSeconds() - cpu;
        clientFaults += minorFaults() - faults;
        state.SetIterationTime(wall);
        if (elements != lines) state.SkipWithError("the answer was cut short");
    }
    const double n = double(state.iterations());
    const double lineCount = lines * n;
    state.SetBytesProcessed(bytes);
    state.counters["lines"] = double(lines);
    state.counters["raw_ms"] = 1000 * rawWall / n;
    state.counters["client_ms"] = 1000 * clientWall / n;
    state.counters["wall_ratio"] = clientWall / rawWall;
    state.counters["raw_lines_per_s"] = lineCount / rawWall;
    state.counters["client_lines_per_s"] = lineCount / clientWall;
    state.counters["raw_cpu_us_per_line"] = 1e6 * rawCpu / lineCount;
    state.counters["client_cpu_us_per_line"] = 1e6 * clientCpu / lineCount;
    state.counters["cpu_ratio"] = clientCpu / std::max(rawCpu, 1e-6);
    state.counters["client_new_pages_per_MB"] = clientFaults / (double(bytes) / (1 << 20));
    state.counters["client_ms_per_MB"] = 1000 * clientWall / (double(bytes) / (1 << 20));
}

void BM_ShortLines(benchmark::State& state) {
    compareWithRawRead(state, shortTokens());
}

void BM_OneLine2MB(benchmark::State& state) {
    compareWithRawRead(state, oneLongToken(2 << 20));
}

void BM_OneLine16MB(benchmark::State& state) {
    compareWithRawRead(state, oneLongToken(OllamaClient::maxStreamLineBytes));
}

BENCHMARK(BM_ShortLines)->Unit(benchmark::kMillisecond)->Iterations(rounds)->UseManualTime();
BENCHMARK(BM_OneLine2MB)->Unit(benchmark::kMillisecond)->Iterations(rounds)->UseManualTime();
BENCHMARK(BM_OneLine16MB)->Unit(benchmark::kMillisecond)->Iterations(rounds)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
