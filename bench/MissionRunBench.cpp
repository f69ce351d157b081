// What one command-line agent run costs: `korvu --mission` on a scripted run of ten steps
// against the stand-in model server (each step one tool call, then a final answer), timed as a
// whole process (wall time, CPU time, peak memory), and the same eleven replies read straight
// from a stand-in by a plain HTTP client. The difference per step is the agent's own overhead.
//
//   MissionRunBench [rounds]     (3 rounds by default; the figures are the medians)
//
// Each run gets a fresh home in a temporary folder. The stand-ins die with this program.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

// Ten replies that each write one file, then the final answer.
QJsonObject script() {
    QJsonArray chats;
    for (int step = 1; step <= steps; ++step) {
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

// The stand-in model server in its own process, with the scripted replies.
class Standin {
public:
    explicit Standin(const QString& scriptPath) {
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(KORVU_STANDIN_PATH, {"model", "--script", scriptPath});
        if (!m_process.waitForReadyRead(60000)) return;
        m_host = QJsonDocument::fromJson(m_process.readLine()).object().value("host").toString();
    }
    ~Standin() {
        m_process.terminate();
        m_process.waitForFinished();
    }
    [[nodiscard]] QString host() const { return m_host; }

private:
    QProcess m_process;
    QString m_host;
};

struct Figures {
    double wallMs = 0;
    double cpuMs = 0;
    long peakKb = 0;
};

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
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
    Figures figures;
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, argc > 1 ? atoi(argv[1]) : 3);
    QTemporaryDir folder;
    QFile scriptFile(folder.filePath("script.json"));
    scriptFile.open(QIODevice::WriteOnly);
    scriptFile.write(QJsonDocument(script()).toJson());
    scriptFile.close();

    std::vector<double> walls, cpus, peaks, aloneWalls, aloneCpus;
    for (int round = 0; round < rounds; ++round) {
        const Standin forKorvu(scriptFile.fileName());
        int exitCode = -1;
        QByteArray output;
        const auto run = runKorvu(forKorvu.host(), &exitCode, &output);
        if (!run) {
            std::fprintf(stderr, "korvu could not be started\n");
            return 1;
        }
        if (exitCode != 0) {
            std::fprintf(stderr, "korvu --mission ended with %d:\n%s\n", exitCode,
                         output.constData());
            return 1;
        }
        walls.push_back(run->wallMs);
        cpus.push_back(run->cpuMs);
        peaks.push_back(double(run->peakKb));

        const Standin alone(scriptFile.fileName());
        const Figures replies = readRepliesAlone(alone.host());
        aloneWalls.push_back(replies.wallMs);
        aloneCpus.push_back(replies.cpuMs);
    }

    const double wall = median(walls), cpu = median(cpus);
    const double aloneWall = median(aloneWalls), aloneCpu = median(aloneCpus);
    std::printf("korvu --mission, %d steps and a final answer (median of %d rounds)\n", steps,
                rounds);
    std::printf("  wall %.0f ms, CPU %.0f ms, peak memory %.0f MB\n", wall, cpu,
                median(peaks) / 1024.0);
    std::printf("the stand-in's replies alone\n  wall %.0f ms, client CPU %.1f ms\n", aloneWall,
                aloneCpu);
    std::printf("agent overhead per step: wall %.1f ms, CPU %.1f ms\n",
                (wall - aloneWall) / (steps + 1), (cpu - aloneCpu) / (steps + 1));
    return 0;
}
