// What one command-line agent run costs: `korvu --mission` on a scripted task of ten steps
// (five writes, three shell commands, one read, a final answer) against the stand-in model
// server, beside the floor: a plain loop that asks the same stand-in for the same replies and
// does the same work with nothing else. Each figure is printed with the floor's and the ratio.
//
//   MissionRunBench [rounds] [program]   (3 rounds by default; the figures are the medians;
//                                        the program is this build's korvu unless named, so
//                                        that two builds can be measured in turn)
//
// Both run with a fixed PATH set here, so that the runtime probe and the commands find the same
// programs on every machine. Korvu runs in one home per variant (sandbox on, sandbox off); a
// first run in it, not counted, fills the runtime probe's stored answer, as on a machine where
// Korvu has run before. The memory of the whole process tree (the program and every program it
// started) is sampled while it runs. A step is the client's own time, from the end of the
// stand-in's reply to the next request; its "request to request" figure adds the stand-in's work
// on each request, which grows with the request's size. The stand-ins die with this program.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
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

const QByteArray fixedPath = "/usr/local/bin:/usr/bin:/bin";

struct Step {
    QString tool;
    QJsonObject arguments;
};

// The task: the steps in the order the model asks for them; the final answer follows.
const std::vector<Step>& task() {
    static const std::vector<Step> steps = [] {
        std::vector<Step> list;
        for (int n = 1; n <= 5; ++n)
            list.push_back({"write",
                            {{"path", QString("etape%1.txt").arg(n)},
                             {"content", QString("Etape %1\n").arg(n)}}});
        list.push_back({"execute", {{"command", "ls"}}});
        list.push_back({"execute", {{"command", "wc -l etape1.txt"}}});
        list.push_back({"execute", {{"command", "cat etape2.txt etape3.txt > ensemble.txt"}}});
        list.push_back({"read", {{"path", "ensemble.txt"}}});
        return list;
    }();
    return steps;
}

QJsonObject line(const QJsonObject& message, bool done) {
    QJsonObject object{{"model", "gemma4:12b"}, {"message", message}, {"done", done}};
    if (done) {
        object.insert("done_reason", "stop");
        object.insert("eval_count", 20);
        object.insert("prompt_eval_count", 500);
    }
    return object;
}

QJsonObject script() {
    QJsonArray chats;
    for (const Step& step : task()) {
        const QJsonObject call{
            {"function", QJsonObject{{"name", step.tool}, {"arguments", step.arguments}}}};
        const QJsonObject message{
            {"role", "assistant"}, {"content", ""}, {"tool_calls", QJsonArray{call}}};
        chats.append(QJsonObject{
            {"lines", QJsonArray{line(message, false),
                                 line({{"role", "assistant"}, {"content", ""}}, true)}}});
    }
    chats.append(QJsonObject{
        {"lines", QJsonArray{line({{"role", "assistant"}, {"content", "C'est fait."}}, true)}}});
    return {{"models", QJsonArray{QJsonObject{{"name", "gemma4:12b"},
                                              {"capabilities", QJsonArray{"completion", "tools"}},
                                              {"contextLength", 32768}}}},
            {"chats", chats}};
}

// The floor: a plain loop that asks the stand-in for each reply over one connection, then does
// the step's work (writes the file, runs the command through the same shell, reads the file).
// Its arguments: the stand-in's host, the working folder, and the steps as JSON.
const char* const floorScript = R"(import http.client, json, os, subprocess, sys
host, work, steps = sys.argv[1], sys.argv[2], json.load(open(sys.argv[3]))
os.chdir(work)
connection = http.client.HTTPConnection(host)
body = json.dumps({"model": "gemma4:12b", "messages": [{"role": "user", "content": "x"}]})

def ask():
    connection.request("POST", "/api/chat", body, {"Content-Type": "application/json"})
    reply = connection.getresponse()
    reply.read()
    if reply.status != 200:
        sys.exit(1)

for step in steps:
    ask()
    arguments = step["arguments"]
    if step["tool"] == "write":
        with open(arguments["path"], "w") as file:
            file.write(arguments["content"])
    elif step["tool"] == "execute":
        subprocess.run(["/bin/zsh", "-c", arguments["command"]], capture_output=True)
    else:
        with open(arguments["path"]) as file:
            file.read()
ask()
)";

QByteArray stepsJson() {
    QJsonArray steps;
    for (const Step& step : task())
        steps.append(QJsonObject{{"tool", step.tool}, {"arguments", step.arguments}});
    return QJsonDocument(steps).toJson(QJsonDocument::Compact);
}

// The stand-in model server in its own process, with the task's replies; it records when each
// request came in.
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

    // Each streamed chat request (a title request is not a step): when its first bytes came
    // in, when it was read whole, and when the stand-in had sent the last byte of its reply (0
    // when it never did), in µs since 1970.
    struct Chat {
        qint64 arrivedUs = 0;
        qint64 receivedUs = 0;
        qint64 repliedUs = 0;
    };
    [[nodiscard]] std::vector<Chat> chats() const {
        QFile record(m_record.fileName());
        std::vector<Chat> chats;
        if (!record.open(QIODevice::ReadOnly)) return chats;
        std::map<int, size_t> byNumber;
        for (const QByteArray& line : record.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.contains("replied")) {
                const auto found = byNumber.find(entry.value("replied").toInt());
                if (found != byNumber.end())
                    chats[found->second].repliedUs = entry.value("repliedUs").toInteger();
                continue;
            }
            if (entry.value("path").toString() != "/api/chat") continue;
            const QJsonObject body =
                QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object();
            if (!body.value("stream").toBool(true)) continue;
            byNumber[entry.value("number").toInt()] = chats.size();
            chats.push_back(
                {entry.value("arrivedUs").toInteger(), entry.value("receivedUs").toInteger(), 0});
        }
        return chats;
    }

private:
    QTemporaryFile m_record;
    QProcess m_process;
    QString m_host;
};

struct Figures {
    double startMs = 0; // from the start to the first model request
    double wallMs = 0;
    double cpuMs = 0;
    long peakRssKb = 0; // the program's own process
    long treePssKb = 0; // the highest sum over its process tree, sampled
    long treeRssKb = 0;
    std::map<QString, std::vector<double>> stepMs; // by tool: the client's own time
    // by tool, from one request to the next: the stand-in's work on each request included
    std::map<QString, std::vector<double>> spanMs;
};

double milliseconds(const timeval& time) {
    return double(time.tv_sec) * 1000.0 + double(time.tv_usec) / 1000.0;
}

// The process and all its descendants, through the kernel's children lists.
void collectTree(pid_t pid, std::vector<pid_t>& into) {
    into.push_back(pid);
    QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + "/children"));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& child : children.readAll().split(' '))
            if (const int id = child.trimmed().toInt(); id > 0) collectTree(pid_t(id), into);
    }
}

long rollupField(pid_t pid, const QByteArray& field) {
    QFile rollup(QString("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ')[0].toLong();
    return 0;
}

struct Run {
    Figures figures;
    int exitCode = -1;
    QByteArray output;
};

// One process started with `argv` in `environment`, watched to its end.
std::optional<Run> runWatched(std::vector<QByteArray> arguments,
                              const QProcessEnvironment& environment, const Standin& standin,
                              const QString& outputPath) {
    std::vector<QByteArray> storage;
    for (const QString& entry : environment.toStringList())
        storage.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : storage)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const qint64 startedAt = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    QElapsedTimer wall;
    wall.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;

    Run run;
    for (;;) {
        siginfo_t ended{};
        if (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0) return std::nullopt;
        if (ended.si_pid == pid) break;
        std::vector<pid_t> tree;
        collectTree(pid, tree);
        long pss = 0, rss = 0;
        for (const pid_t member : tree) {
            pss += rollupField(member, "Pss");
            rss += rollupField(member, "Rss");
        }
        run.figures.treePssKb = std::max(run.figures.treePssKb, pss);
        run.figures.treeRssKb = std::max(run.figures.treeRssKb, rss);
        ::usleep(5000);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
    run.figures.wallMs = double(wall.nsecsElapsed()) / 1e6;
    run.figures.cpuMs = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
    run.figures.peakRssKb = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile file(outputPath);
    if (file.open(QIODevice::ReadOnly)) run.output = file.readAll();

    // A step is the client's own time: from the end of one reply to the next request, so that
    // the stand-in's work on a larger request (its parse, its record) is nobody's step.
    const std::vector<Standin::Chat> chats = standin.chats();
    if (!chats.empty()) run.figures.startMs = double(chats.front().arrivedUs - startedAt) / 1000.0;
    for (size_t at = 0; at + 1 < chats.size() && at < task().size(); ++at) {
        run.figures.spanMs[task()[at].tool].push_back(
            double(chats[at + 1].receivedUs - chats[at].receivedUs) / 1000.0);
        if (chats[at].repliedUs > 0)
            run.figures.stepMs[task()[at].tool].push_back(
                double(chats[at + 1].arrivedUs - chats[at].repliedUs) / 1000.0);
    }
    return run;
}

QProcessEnvironment homeEnvironment(const QTemporaryDir& home) {
    for (const char* folder :
         {"home/Documents", "config", "data", "cache", "state", "tmp", "runtime"})
        QDir().mkpath(home.filePath(folder));
    QFile::setPermissions(home.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", QString::fromLatin1(fixedPath));
    environment.insert("HOME", home.filePath("home"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("XDG_STATE_HOME", home.filePath("state"));
    environment.insert("TMPDIR", home.filePath("tmp"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    return environment;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The medians of several runs, and each tool's median step.
Figures medians(const std::vector<Figures>& runs) {
    Figures m;
    auto of = [&](auto field) {
        std::vector<double> values;
        for (const Figures& run : runs)
            values.push_back(double(run.*field));
        return median(values);
    };
    m.startMs = of(&Figures::startMs);
    m.wallMs = of(&Figures::wallMs);
    m.cpuMs = of(&Figures::cpuMs);
    m.peakRssKb = long(of(&Figures::peakRssKb));
    m.treePssKb = long(of(&Figures::treePssKb));
    m.treeRssKb = long(of(&Figures::treeRssKb));
    for (auto field : {&Figures::stepMs, &Figures::spanMs}) {
        for (const Figures& run : runs)
            for (const auto& [tool, steps] : run.*field)
                (m.*field)[tool].insert((m.*field)[tool].end(), steps.begin(), steps.end());
        for (auto& [tool, steps] : m.*field)
            steps = {median(steps)};
    }
    return m;
}

// The files the task makes, wherever the project's workspace is under `home`.
void removeTaskFiles(const QTemporaryDir& home) {
    QDirIterator found(home.path(), {"etape*.txt", "ensemble.txt"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (found.hasNext())
        QFile::remove(found.next());
}

// The program measured.
QString korvuProgram = QStringLiteral(KORVU_PATH);

// `rounds` runs of korvu in one home, after one run that fills the runtime probe's answer;
// that first run's start is returned too.

std::optional<std::pair<Figures, double>> measureKorvu(const QString& scriptPath, int rounds,
                                                       bool sandbox) {
    QTemporaryDir home;
    const QProcessEnvironment base = homeEnvironment(home);
    QFile settings(home.filePath("config/Korvu/Korvu.conf"));
    QDir().mkpath(home.filePath("config/Korvu"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(sandbox ? "[General]\nsandboxCommands=true\n"
                               : "[General]\nsandboxCommands=false\n");
    settings.close();
    std::vector<Figures> runs;
    double coldStart = 0;
    for (int round = 0; round <= rounds; ++round) {
        // Each round starts from an empty workspace, as the floor does: a file left by the
        // previous round would turn each write into a refusal to write the same content again.
        removeTaskFiles(home);
        const Standin standin(scriptPath);
        QProcessEnvironment environment = base;
        environment.insert("OLLAMA_HOST", standin.host());
        const auto run =
            runWatched({korvuProgram.toLocal8Bit(), "--mission", "bench", "Fais les dix etapes."},
                       environment, standin, home.filePath("output.txt"));
        if (!run || run->exitCode != 0) {
            std::fprintf(stderr, "korvu --mission ended with %d:\n%s\n", run ? run->exitCode : -1,
                         run ? run->output.constData() : "");
            return std::nullopt;
        }
        if (round == 0)
            coldStart = run->figures.startMs;
        else
            runs.push_back(run->figures);
    }
    return std::make_pair(medians(runs), coldStart);
}

std::optional<Figures> measureFloor(const QString& scriptPath, int rounds) {
    QTemporaryDir home;
    const QProcessEnvironment environment = homeEnvironment(home);
    const QString floor = home.filePath("floor.py");
    const QString steps = home.filePath("steps.json");
    for (const auto& [path, bytes] :
         {std::pair{floor, QByteArray(floorScript)}, std::pair{steps, stepsJson()}}) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    std::vector<Figures> runs;
    for (int round = 0; round < rounds; ++round) {
        const Standin standin(scriptPath);
        QTemporaryDir work;
        const auto run =
            runWatched({"/usr/bin/python3", floor.toLocal8Bit(), standin.host().toLocal8Bit(),
                        work.path().toLocal8Bit(), steps.toLocal8Bit()},
                       environment, standin, home.filePath("output.txt"));
        if (!run || run->exitCode != 0) {
            std::fprintf(stderr, "the floor loop ended with %d\n", run ? run->exitCode : -1);
            return std::nullopt;
        }
        runs.push_back(run->figures);
    }
    return medians(runs);
}

void row(const char* name, double korvu, double floor, const char* unit, const char* goal) {
    std::printf("  %-34s %9.2f %s %9.2f %s   %6.2fx   %s\n", name, korvu, unit, floor, unit,
                floor > 0 ? korvu / floor : 0.0, goal);
}

double step(const Figures& figures, const QString& tool,
            std::map<QString, std::vector<double>> Figures::*field = &Figures::stepMs) {
    const auto found = (figures.*field).find(tool);
    return found == (figures.*field).end() || found->second.empty() ? 0 : found->second.front();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, argc > 1 ? atoi(argv[1]) : 3);
    if (argc > 2) korvuProgram = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir folder;
    const QString scriptPath = folder.filePath("script.json");
    QFile file(scriptPath);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(script()).toJson());
    file.close();

    const auto sandboxed = measureKorvu(scriptPath, rounds, true);
    const auto bare = measureKorvu(scriptPath, rounds, false);
    const auto floor = measureFloor(scriptPath, rounds);
    if (!sandboxed || !bare || !floor) return 1;
    const Figures& k = sandboxed->first;
    const Figures& f = *floor;

    std::printf("median of %d rounds; PATH=%s\n", rounds, fixedPath.constData());
    std::printf("  %-34s %12s %12s %9s\n", "", "korvu", "floor", "ratio");
    row("start to first model request", k.startMs, f.startMs, "ms", "(goal <= 300 ms)");
    row("  the same without a probe answer", sandboxed->second, f.startMs, "ms", "");
    row("wall, ten steps", k.wallMs, f.wallMs, "ms", "(goal <= 2x)");
    row("CPU, whole tree", k.cpuMs, f.cpuMs, "ms", "");
    row("peak RSS of the program", double(k.peakRssKb) / 1024, double(f.peakRssKb) / 1024, "MB",
        "(goal <= 25 MB)");
    row("peak RSS of the tree", double(k.treeRssKb) / 1024, double(f.treeRssKb) / 1024, "MB", "");
    row("peak PSS of the tree", double(k.treePssKb) / 1024, double(f.treePssKb) / 1024, "MB",
        "(goal <= 40 MB)");
    row("write step", step(k, "write"), step(f, "write"), "ms", "(goal <= 2x)");
    row("  request to request", step(k, "write", &Figures::spanMs),
        step(f, "write", &Figures::spanMs), "ms", "");
    row("shell step, sandboxed", step(k, "execute"), step(f, "execute"), "ms", "");
    row("shell step, sandbox off", step(bare->first, "execute"), step(f, "execute"), "ms", "");
    row("read step", step(k, "read"), step(f, "read"), "ms", "");
    const double off = step(bare->first, "execute");
    std::printf("  sandboxed shell step / unsandboxed: %.2fx (goal <= 1.5x)\n",
                off > 0 ? step(k, "execute") / off : 0.0);

    // A figure that could not be taken misses its goal.
    const auto within = [](double figure, double floor, double ratio) {
        return floor > 0 && figure / floor <= ratio;
    };
    const std::pair<const char*, bool> goals[] = {
        {"start to first model request", k.startMs <= 300},
        {"wall, ten steps", within(k.wallMs, f.wallMs, 2)},
        {"peak RSS of the program", double(k.peakRssKb) / 1024 <= 25},
        {"peak PSS of the tree", double(k.treePssKb) / 1024 <= 40},
        {"write step", within(step(k, "write"), step(f, "write"), 2)},
        {"sandboxed shell step", within(step(k, "execute"), off, 1.5)},
    };
    bool met = true;
    for (const auto& [name, reached] : goals) {
        if (reached) continue;
        std::printf("goal missed: %s\n", name);
        met = false;
    }
    if (met) std::printf("every goal met\n");
    return met ? 0 : 1;
}
