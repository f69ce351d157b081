// What one command-line agent run costs: `korvu --mission` on a scripted run of ten steps
// against the stand-in model server (each step one tool call, then a final answer), timed as a
// whole process (wall time, CPU time split between the program and the programs it ran, peak
// memory), and the same eleven replies read straight from a stand-in by a plain HTTP client.
//
// Most of a run's cost is paid once per process (start, the runtime probe of the prompt's
// environment, the restore points), so the run is also made with a single step: the difference
// gives the cost of one more step, and the stand-in's arrival times of the model requests give
// the wall time of the step loop itself.
//
//   MissionRunBench [rounds]     (3 rounds by default; the figures are the medians)
//
// Each run gets a fresh home in a temporary folder. The stand-ins die with this program.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int steps = 10;

QJsonObject line(const QJsonObject& message, bool done) {
    QJsonObject object{{"model", "gemma4:12b"}, {"message", message}, {"done", done}};
    if (done) {
        object.insert("done_reason", "stop");
        object.insert("eval_count", 20);
        object.insert("prompt_eval_count", 500);
    }
    return object;
}

// Replies that each write one file, then the final answer.
QJsonObject script(int count) {
    QJsonArray chats;
    for (int step = 1; step <= count; ++step) {
        const QJsonObject call{
            {"function", QJsonObject{{"name", "write"},
                                     {"arguments",
                                      QJsonObject{{"path", QString("etape%1.txt").arg(step)},
                                                  {"content", QString("Etape %1\n").arg(step)}}}}}};
        const QJsonObject message{
            {"role", "assistant"}, {"content", ""}, {"tool_calls", QJsonArray{call}}};
        chats.append(QJsonObject{
            {"lines", QJsonArray{line(message, false),
                                 line({{"role", "assistant"}, {"content", ""}}, true)}}});
    }
    chats.append(QJsonObject{
        {"lines",
         QJsonArray{
             line({{"role", "assistant"}, {"content", "Les dix fichiers sont ecrits."}}, true)}}});
    return {{"models", QJsonArray{QJsonObject{{"name", "gemma4:12b"},
                                              {"capabilities", QJsonArray{"completion", "tools"}},
                                              {"contextLength", 32768}}}},
            {"chats", chats}};
}

// The stand-in model server in its own process, with the scripted replies; it records when
// each request came in.
class Standin {
public:
    explicit Standin(const QString& scriptPath) {
        m_record.open();
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(KORVU_STANDIN_PATH,
                        {"model", "--script", scriptPath, "--record", m_record.fileName()});
        if (!m_process.waitForReadyRead(60000)) return;
        m_host = QJsonDocument::fromJson(m_process.readLine()).object().value("host").toString();
    }
    ~Standin() {
        m_process.terminate();
        m_process.waitForFinished();
    }
    [[nodiscard]] QString host() const { return m_host; }

    // Milliseconds from the first streamed chat request to the last one.
    [[nodiscard]] double chatSpanMs() const {
        QFile record(m_record.fileName());
        if (!record.open(QIODevice::ReadOnly)) return 0;
        qint64 first = -1, last = -1;
        for (const QByteArray& line : record.readAll().split('\n')) {
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            if (request.value("path").toString() != "/api/chat") continue;
            const QJsonObject body =
                QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
            if (!body.value("stream").toBool(true)) continue; // a title, not a step
            const qint64 at = request.value("receivedMs").toInteger();
            if (first < 0) first = at;
            last = at;
        }
        return first < 0 ? 0 : double(last - first);
    }

private:
    QTemporaryFile m_record;
    QProcess m_process;
    QString m_host;
};

struct Figures {
    double wallMs = 0;
    double cpuMs = 0;
    // Of cpuMs: the program itself, and the programs it ran (the runtime probe, git...).
    double ownCpuMs = 0;
    double childrenCpuMs = 0;
    long peakKb = 0;
};

// The CPU times of an ended process not yet reaped, from its /proc entry: its own, and that of
// the children it waited for.
std::pair<double, double> cpuOfEnded(pid_t pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {0, 0};
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces: state is field 3, utime 14.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15) return {0, 0};
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    return {(fields[11].toDouble() + fields[12].toDouble()) * tick,
            (fields[13].toDouble() + fields[14].toDouble()) * tick};
}

double milliseconds(const timeval& time) {
    return time.tv_sec * 1000.0 + time.tv_usec / 1000.0;
}

// `korvu --mission` in a fresh home, measured by the kernel's account of that one process.
std::optional<Figures> runKorvu(const QString& host, int* exitCode, QByteArray* output) {
    QTemporaryDir home;
    for (const char* folder : {"home/Documents", "config", "data", "cache", "tmp", "runtime"})
        QDir().mkpath(home.filePath(folder));
    QFile::setPermissions(home.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.filePath("home"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("TMPDIR", home.filePath("tmp"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("OLLAMA_HOST", host);
    std::vector<QByteArray> storage;
    for (const QString& entry : environment.toStringList())
        storage.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : storage)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    QByteArray program = QByteArray(KORVU_PATH);
    QByteArray request = "Ecris les dix fichiers etape1.txt a etape10.txt.";
    char mission[] = "--mission";
    char project[] = "bench";
    char* argv[] = {program.data(), mission, project, request.data(), nullptr};

    const QString outputPath = home.filePath("output.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QElapsedTimer wall;
    wall.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) return std::nullopt;
    posix_spawn_file_actions_destroy(&actions);
    // Seen ended but left unreaped, so that its own share can still be read.
    siginfo_t ended{};
    if (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT) != 0) return std::nullopt;
    const auto [own, children] = cpuOfEnded(pid);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
    Figures figures;
    figures.ownCpuMs = own;
    figures.childrenCpuMs = children;
    figures.wallMs = double(wall.nsecsElapsed()) / 1e6;
    figures.cpuMs = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
    figures.peakKb = usage.ru_maxrss;
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile file(outputPath);
    if (file.open(QIODevice::ReadOnly)) *output = file.readAll();
    return figures;
}

// The same replies read by a plain client: the stand-in's own share of the time.
Figures readRepliesAlone(const QString& host) {
    QNetworkAccessManager network;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer wall;
    wall.start();
    for (int reply = 0; reply <= steps; ++reply) {
        QNetworkRequest request(QUrl("http://" + host + "/api/chat"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* answer = network.post(
            request, R"({"model":"gemma4:12b","messages":[{"role":"user","content":"x"}]})");
        QEventLoop loop;
        QObject::connect(answer, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        answer->readAll();
        answer->deleteLater();
    }
    Figures figures;
    figures.wallMs = double(wall.nsecsElapsed()) / 1e6;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    figures.cpuMs = milliseconds(after.ru_utime) + milliseconds(after.ru_stime) -
                    milliseconds(before.ru_utime) - milliseconds(before.ru_stime);
    figures.peakKb = after.ru_maxrss;
    return figures;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Medians {
    Figures run;
    double chatSpanMs = 0;
};

// `rounds` runs of a script of `count` steps; the median of each figure.
std::optional<Medians> measure(const QString& scriptPath, int rounds) {
    std::vector<double> walls, cpus, owns, children, peaks, spans;
    for (int round = 0; round < rounds; ++round) {
        const Standin forKorvu(scriptPath);
        int exitCode = -1;
        QByteArray output;
        const auto run = runKorvu(forKorvu.host(), &exitCode, &output);
        if (!run) {
            std::fprintf(stderr, "korvu could not be started\n");
            return std::nullopt;
        }
        if (exitCode != 0) {
            std::fprintf(stderr, "korvu --mission ended with %d:\n%s\n", exitCode,
                         output.constData());
            return std::nullopt;
        }
        walls.push_back(run->wallMs);
        cpus.push_back(run->cpuMs);
        owns.push_back(run->ownCpuMs);
        children.push_back(run->childrenCpuMs);
        peaks.push_back(double(run->peakKb));
        spans.push_back(forKorvu.chatSpanMs());
    }
    Medians medians;
    medians.run.wallMs = median(walls);
    medians.run.cpuMs = median(cpus);
    medians.run.ownCpuMs = median(owns);
    medians.run.childrenCpuMs = median(children);
    medians.run.peakKb = long(median(peaks));
    medians.chatSpanMs = median(spans);
    return medians;
}

QString writeScript(const QTemporaryDir& folder, int count) {
    QFile file(folder.filePath(QString("script%1.json").arg(count)));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(script(count)).toJson());
    return file.fileName();
}

void printRun(const char* title, const Medians& m) {
    std::printf("%s\n", title);
    std::printf("  wall %.0f ms, CPU %.0f ms (korvu itself %.0f ms, the programs it ran %.0f ms), "
                "peak memory %.0f MB\n",
                m.run.wallMs, m.run.cpuMs, m.run.ownCpuMs, m.run.childrenCpuMs,
                double(m.run.peakKb) / 1024.0);
    std::printf("  from the first model request to the last: %.0f ms\n", m.chatSpanMs);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, argc > 1 ? atoi(argv[1]) : 3);
    QTemporaryDir folder;
    const QString full = writeScript(folder, steps);
    const QString single = writeScript(folder, 1);

    const auto many = measure(full, rounds);
    const auto one = measure(single, rounds);
    if (!many || !one) return 1;
    std::vector<double> aloneWalls, aloneCpus;
    for (int round = 0; round < rounds; ++round) {
        const Standin alone(full);
        const Figures replies = readRepliesAlone(alone.host());
        aloneWalls.push_back(replies.wallMs);
        aloneCpus.push_back(replies.cpuMs);
    }
    const double aloneWall = median(aloneWalls), aloneCpu = median(aloneCpus);

    std::printf("median of %d rounds\n", rounds);
    printRun("korvu --mission, 10 steps and a final answer", *many);
    printRun("korvu --mission, 1 step and a final answer", *one);
    std::printf("the stand-in's replies alone\n  wall %.0f ms, client CPU %.1f ms\n", aloneWall,
                aloneCpu);
    std::printf("whole run divided by its %d replies: wall %.1f ms, CPU %.1f ms\n", steps + 1,
                (many->run.wallMs - aloneWall) / (steps + 1),
                (many->run.cpuMs - aloneCpu) / (steps + 1));
    std::printf("one more step: wall %.1f ms (step loop), korvu's CPU %.1f ms\n",
                (many->chatSpanMs - one->chatSpanMs) / (steps - 1),
                (many->run.ownCpuMs - one->run.ownCpuMs) / (steps - 1));
    std::printf("paid once per run: wall %.0f ms, CPU %.0f ms (korvu itself %.0f ms)\n",
                one->run.wallMs - one->chatSpanMs, one->run.cpuMs, one->run.ownCpuMs);
    return 0;
}
