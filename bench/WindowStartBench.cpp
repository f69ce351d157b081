// Starts the program's window under the current display for homes of different sizes, and a
// bare Qt Quick window built in the same tree (with and without the web engine's set-up),
// alternated round by round. Prints the median time to map and to the first frame, and the
// RSS and PSS one second after the first frame, each also as a ratio to the bare window, and
// how often the web engine's library was mapped by then.
//
// Map is the first frame request of the render loop, which comes with the window's first
// exposure. The first frame is when the GUI thread's first sync returns: on exposure it waits
// until the frame is drawn and swapped. The render thread's first "frame rendered" line is not
// it: an empty pass (0 ms, nothing synced or drawn) comes before the real frame.
//
// Signed in, the program's first frame is the main window with the home's projects: the bench
// puts an account in the keychain when a Secret Service answers on the session bus (run it
// under build/tests/env/korvu-test-env); without one the first frame is the sign-in gate, and
// the bench says so.
//
// `WindowStartBench --prepare <folder>` only makes the 2-project home in <folder> and puts the
// account in the keychain, for profiling a start by hand in the same session (under
// build/tests/env/korvu-test-env, with HOME and the XDG folders pointed into <folder> as
// below).
//
// KORVU_BENCH_BASELINE may name another build of the program (a script that starts it will
// do): it then starts too, alternated with this one, for figures before and after a change.

#include "store/ChatMessage.h"
#include "store/KeychainStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <map>
#include <string_view>
#include <sys/prctl.h>

namespace {

constexpr int defaultRounds = 5;

struct Home {
    QString name;
    int projects;
    int conversations;
    int messages;
    bool toolOutput;
};

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

// One conversation's file, as the program writes it.
QByteArray conversationBytes(int messages, bool toolOutput) {
    QJsonArray array;
    for (int i = 0; i < messages; ++i) {
        ChatMessage message;
        message.role = i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
        message.content =
            QStringLiteral("Message %1 : peux-tu regarder le fichier main.cpp ?").arg(i);
        if (toolOutput && i % 2 == 1) {
            ToolInvocation tool;
            tool.tool = QStringLiteral("shell");
            tool.label = QStringLiteral("ls -la src");
            for (int line = 0; line < 12; ++line)
                tool.output += QStringLiteral("-rw-r--r-- 1 user user 4096 main%1.cpp\n").arg(line);
            message.tools = QList<ToolInvocation>{tool};
            message.elapsed = 1.5;
        }
        array.append(message.toJson());
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void makeHome(const QString& home, const Home& shape) {
    // The account's address beside the keychain's session, its server a closed port so that a
    // start never reaches out; the sidebar on the agent's tab, which lists the projects.
    QDir().mkpath(home + QStringLiteral("/.config/Korvu"));
    writeFile(home + QStringLiteral("/.config/Korvu/Korvu.conf"),
              "[General]\naccountEmail=banc@example.org\nkorvuServerURL=https://127.0.0.1:9/\n"
              "korvuOngletSidebar=agent\n");
    const QString root = home + QStringLiteral("/Documents/Korvu/projects");
    const QByteArray bytes = conversationBytes(shape.messages, shape.toolOutput);
    for (int p = 0; p < shape.projects; ++p) {
        const QString project = QStringLiteral("%1/projet%2").arg(root).arg(p);
        for (const char* sub : {"files", "chat", "workspace"})
            QDir().mkpath(project + u'/' + QLatin1String(sub));
        writeFile(project + QStringLiteral("/project.json"),
                  QJsonDocument(QJsonObject{{"name", QStringLiteral("Projet %1").arg(p)},
                                            {"description", ""},
                                            {"model", "gemma4:12b"},
                                            {"created", "2026-01-01T10:00:00Z"}})
                      .toJson());
        QJsonObject titles;
        for (int c = 0; c < shape.conversations; ++c) {
            const QString id = QStringLiteral("chat_%1").arg(1700000000000LL + c);
            writeFile(project + QStringLiteral("/chat/") + id + QStringLiteral(".json"), bytes);
            if (c % 2 == 0) titles.insert(id, QStringLiteral("Conversation %1").arg(c));
        }
        writeFile(project + QStringLiteral("/chat/titres.json"),
                  QJsonDocument(titles).toJson(QJsonDocument::Compact));
    }
}

struct Start {
    double mapMs = -1;
    double frameMs = -1;
    double rssMb = -1;
    double pssMb = -1;
    bool webEngine = false;
};

// Whether the process maps a library of the web engine.
bool mapsWebEngine(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("libQt6WebEngine");
}

double smapsMb(qint64 pid, const QByteArray& key) {
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith(key + ':')) continue;
        return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

Start startOnce(const QString& program, const QString& home) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.insert("QSG_RENDER_TIMING", "1");
    // The software render loop logs its frames only with its category turned on.
    environment.insert("QT_LOGGING_RULES", "qt.scenegraph.time.renderloop=true");
    // On the display, even where the test environment asks for offscreen drawing.
    environment.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The render loop's lines come on the error stream: waiting on the output stream would
    // see them only at each wait's end, 50 ms apart.
    process.setReadChannel(QProcess::StandardError);

    Start start;
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    QByteArray pending;
    QDeadlineTimer bound(120000);
    while (start.frameMs < 0 && !bound.hasExpired() && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
        pending += process.readAllStandardError();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (!line.startsWith("qt.scenegraph.time.renderloop")) continue;
            if (start.mapMs < 0) start.mapMs = double(clock.nsecsElapsed()) / 1e6;
            // Where OpenGL draws on the processor the program draws with Qt Quick's software
            // render loop, which names each frame once it is drawn.
            if (line.contains("[gui thread] Frame prepared") ||
                line.contains("Frame rendered with 'software'"))
                start.frameMs = double(clock.nsecsElapsed()) / 1e6;
        }
    }
    if (start.frameMs >= 0) {
        QThread::msleep(1000);
        start.rssMb = smapsMb(process.processId(), "Rss");
        start.pssMb = smapsMb(process.processId(), "Pss");
        start.webEngine = mapsWebEngine(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return start;
}

double median(QList<double> values) {
    values.removeIf([](double v) { return v < 0; });
    if (values.isEmpty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string_view(argv[1]) == "--prepare") {
        const QString home = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
        makeHome(home, {"2 projets", 2, 100, 2, false});
        const bool stored = KeychainStore::set(QStringLiteral("jeton-du-banc"),
                                               QStringLiteral("com.korvu.account"));
        std::printf("%s\nHOME=%s XDG_CONFIG_HOME=%s/.config XDG_DATA_HOME=%s/.local/share "
                    "XDG_CACHE_HOME=%s/.cache\n",
                    stored ? "Signed in." : "No keychain: the start shows the sign-in gate.",
                    qPrintable(home), qPrintable(home), qPrintable(home), qPrintable(home));
        return 0;
    }
    // The number of rounds may be given as the only argument.
    const int rounds =
        argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : defaultRounds;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "No display: run under one (xvfb-run -a ...).\n");
        return 1;
    }
    const bool signedIn =
        KeychainStore::set(QStringLiteral("jeton-du-banc"), QStringLiteral("com.korvu.account"));
    std::printf(signedIn ? "Signed in: the first frame shows the home's projects.\n"
                         : "No keychain on the session bus: the first frame is the sign-in "
                           "gate (run under build/tests/env/korvu-test-env to start signed "
                           "in).\n");
    const QList<Home> homes{
        {"2 projets", 2, 100, 2, false},
        {"50 x 100", 50, 100, 2, false},
        {"500 x 100", 500, 100, 2, false},
        {"2 x 100 de 200 messages", 2, 100, 200, true},
    };
    QTemporaryDir scratch;
    struct Run {
        QString name;
        QString program;
        QString home;
    };
    QList<Run> runs{{"fenêtre Qt Quick nue", KORVU_BARE_PATH, scratch.filePath("bare")},
                    {"nue + moteur web", KORVU_BARE_WEB_PATH, scratch.filePath("bare")}};
    QDir().mkpath(scratch.filePath("bare"));
    const QString baseline = qEnvironmentVariable("KORVU_BENCH_BASELINE");
    struct Program {
        QString name;
        QString path;
    };
    QList<Program> programs{{QStringLiteral("Korvu"), QStringLiteral(KORVU_PATH)}};
    if (!baseline.isEmpty()) programs.append({QStringLiteral("Korvu (base)"), baseline});
    // The run of each program for each home, by program then home.
    QList<QList<int>> runOf(programs.size());
    for (int i = 0; i < homes.size(); ++i) {
        const QString home = scratch.filePath(QStringLiteral("home%1").arg(i));
        std::printf("Preparing the home \"%s\"...\n", qPrintable(homes[i].name));
        std::fflush(stdout);
        makeHome(home, homes[i]);
        for (int p = 0; p < programs.size(); ++p) {
            runOf[p].append(int(runs.size()));
            runs.append(
                {programs[p].name + QStringLiteral(", ") + homes[i].name, programs[p].path, home});
        }
    }

    std::map<int, std::array<QList<double>, 4>> figures;
    std::map<int, int> webEngineStarts;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts one run further on, so that no run always follows the same one:
        // a start pays for what the start before it left behind.
        for (int step = 0; step < runs.size(); ++step) {
            const int r = int((step + round) % runs.size());
            const Start start = startOnce(runs[r].program, runs[r].home);
            figures[r][0].append(start.mapMs);
            figures[r][1].append(start.frameMs);
            figures[r][2].append(start.rssMb);
            figures[r][3].append(start.pssMb);
            webEngineStarts[r] += start.webEngine ? 1 : 0;
        }
        std::printf("round %d of %d done\n", round + 1, rounds);
        std::fflush(stdout);
    }

    const auto bare = [&](int column) { return median(figures[0][column]); };
    std::printf("\nMedians of %d alternated starts (ratio to the bare window)\n", rounds);
    std::printf("%-44s %16s %16s %18s %18s\n", "", "map ms", "first frame ms", "RSS MB", "PSS MB");
    for (int r = 0; r < runs.size(); ++r) {
        std::printf("%-44s", qPrintable(runs[r].name));
        for (int column = 0; column < 4; ++column) {
            const double value = median(figures[r][column]);
            std::printf(" %9.1f (%4.2fx)", value, bare(column) > 0 ? value / bare(column) : 0.0);
        }
        std::printf("\n");
    }
    for (int p = 0; p < programs.size(); ++p) {
        const double small = median(figures[runOf[p][0]][1]);
        const double large = median(figures[runOf[p][2]][1]);
        std::printf("\n%s:\n", qPrintable(programs[p].name));
        if (small > 0 && large > 0)
            std::printf("The 500 x 100 home adds %.0f %% to the 2-project start's first frame.\n",
                        (large / small - 1) * 100);
        std::printf("RSS over the bare window: %.1f MB (2 projects), %.1f MB (500 x 100).\n",
                    median(figures[runOf[p][0]][2]) - bare(2),
                    median(figures[runOf[p][2]][2]) - bare(2));
        int mapped = 0;
        for (const int r : runOf[p])
            mapped += webEngineStarts[r];
        std::printf("The web engine was mapped after the first frame in %d of %d starts.\n", mapped,
                    int(runOf[p].size()) * rounds);
    }
    return 0;
}
