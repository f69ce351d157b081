// The program's window left alone, drawn by a software renderer: the share of a core it
// takes and the frames it draws over a span of seconds (60 by default), while the local model
// server answers (the stand-in model server) and while it does not (a closed port), after a
// few seconds for the window to settle and to find the server.
//
// Run it under the display it should draw on (xvfb-run gives one); without one it draws
// offscreen. Each case runs as the program starts by default (where OpenGL draws on the
// processor, as under Xvfb, the program chooses Qt Quick's own software renderer) and with Qt
// Quick's software renderer named. It starts the program without an account ("Continuer sans
// compte" chosen) in a home of its own, with the halo's motion on (no desktop asks for less).
//
// Goal: started by default with the server answering, the halo pulsing, at most 3 % of a core.
// The bench exits with 1 when the goal is missed.
//
//   IdleWindowBench [seconds] [projects besides the open one, 50 by default]
//
// A window left open for days: with "ticks", the program's periodic work (the model server's
// status and models, the missions) runs every few milliseconds rather than every 20 seconds,
// the server answering, beside a daily mission's 60 finished runs; its resident memory is
// printed as the ticks go (counted by the status requests the stand-in receives).
// Goal: from tick 1,000 to the last, at most 4 MB more.
//
//   IdleWindowBench ticks [ticks, 10000 by default] [milliseconds a tick, 15 by default]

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
#include <QUuid>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

// The process's CPU time so far, in seconds.
double cpuSeconds(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = file.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Idle {
    double core = -1;
    double framesPerSecond = -1;
};

Idle measure(const QString& home, const QString& ollamaHost, int seconds, bool software) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.insert("OLLAMA_HOST", ollamaHost);
    // Qt Quick's own software renderer redraws only what changed; under Xvfb the default
    // (OpenGL through Mesa's software rasteriser) draws the whole window at each frame.
    if (software)
        environment.insert("QT_QUICK_BACKEND", "software");
    else
        environment.remove("QT_QUICK_BACKEND");
    environment.insert("QT_LOGGING_RULES", "qt.scenegraph.time.renderloop=true");
    environment.insert("QSG_RENDER_TIMING", "1");
    if (environment.contains("DISPLAY") || environment.contains("WAYLAND_DISPLAY"))
        environment.remove("QT_QPA_PLATFORM");
    // Without a desktop's settings portal motion is on: the halo pulses.
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(KORVU_PATH), {});
    Idle idle;
    if (!process.waitForStarted(30000)) return idle;
    // Settles: the first frame, the server's check, the messages read after the first frame.
    QDeadlineTimer settle(8000);
    while (!settle.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        process.readAllStandardError();
    }
    const double before = cpuSeconds(process.processId());
    QElapsedTimer clock;
    clock.start();
    int frames = 0;
    QByteArray pending;
    while (clock.elapsed() < seconds * 1000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        pending += process.readAllStandardError();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            if (pending.left(end).contains("Frame rendered")) ++frames;
            pending.remove(0, end + 1);
        }
    }
    const double after = cpuSeconds(process.processId());
    const double span = clock.elapsed() / 1000.0;
    if (before >= 0 && after >= 0) {
        idle.core = (after - before) / span;
        // Only the software render loop names each frame it draws in its log.
        idle.framesPerSecond = frames > 0 ? frames / span : -1;
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return idle;
}

double residentMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024;
    return -1;
}

QByteArray finishedRuns(int count) {
    QJsonArray missions;
    for (int i = 0; i < count; ++i)
        missions.append(
            QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                        {"projectId", "site"},
                        {"prompt", "Relis le site et corrige les liens morts."},
                        {"status", "terminee"},
                        {"recurrence", "quotidienne"},
                        {"createdAt", 820000000.0 - 86400.0 * i},
                        {"summary", QStringLiteral("Trois liens corriges, run %1.").arg(i)},
                        {"filesChanged", QJsonArray{"index.html", "contact.html"}},
                        {"stepCount", 7}});
    return QJsonDocument(missions).toJson(QJsonDocument::Compact);
}

// The window ticked every `interval` ms until it has asked the server's status `ticks` times.
int ticked(const QString& home, int ticks, int interval) {
    QTemporaryDir scratch;
    const QString record = scratch.filePath("requests.jsonl");
    // Two local models, as a user has them.
    const QString models = scratch.filePath("models.json");
    writeFile(
        models,
        QJsonDocument(
            QJsonObject{{"models",
                         QJsonArray{QJsonObject{{"name", "gemma4:12b"},
                                                {"capabilities", QJsonArray{"completion", "tools"}},
                                                {"contextLength", 32768}},
                                    QJsonObject{{"name", "qwen3:8b"},
                                                {"capabilities", QJsonArray{"completion", "tools"}},
                                                {"contextLength", 40960}}}}})
            .toJson());
    QProcess standin;
    standin.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    standin.start(QStringLiteral(KORVU_STANDIN_PATH),
                  {QStringLiteral("model"), QStringLiteral("--script"), models,
                   QStringLiteral("--record"), record});
    if (!standin.waitForReadyRead(60000)) {
        std::printf("the stand-in model server did not start\n");
        return 1;
    }
    const QString host =
        QJsonDocument::fromJson(standin.readLine()).object().value("host").toString();
    writeFile(home + "/Documents/Korvu/missions.json", finishedRuns(60));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.insert("OLLAMA_HOST", host);
    environment.insert("KORVU_PERIODIC_MS", QString::number(interval));
    if (environment.contains("DISPLAY") || environment.contains("WAYLAND_DISPLAY"))
        environment.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(KORVU_PATH), {});
    if (!process.waitForStarted(30000)) return 1;

    std::printf("window ticked every %d ms, the server answering\n", interval);
    std::printf("%8s %10s %10s\n", "ticks", "seconds", "RSS (MB)");
    QFile requests(record);
    int seen = 0;
    double atThousand = -1;
    double last = -1;
    QList<int> marks{1, 10, 100, 1000, 2000, 5000, 10000, 20000, 50000};
    marks.removeIf([ticks](int mark) { return mark >= ticks; });
    marks.append(ticks);
    QElapsedTimer clock;
    clock.start();
    QByteArray pending;
    while (!marks.isEmpty() && process.state() == QProcess::Running) {
        QThread::msleep(20);
        if (!requests.isOpen() && !requests.open(QIODevice::ReadOnly)) continue;
        pending += requests.readAll();
        const qsizetype end = pending.lastIndexOf('\n');
        if (end < 0) continue;
        seen += int(pending.left(end).count("\"/api/tags\""));
        pending.remove(0, end + 1);
        while (!marks.isEmpty() && seen >= marks.first()) {
            last = residentMb(process.processId());
            if (marks.first() == 1000) atThousand = last;
            std::printf("%8d %10.1f %10.1f\n", marks.first(), clock.elapsed() / 1000.0, last);
            std::fflush(stdout);
            marks.removeFirst();
        }
    }
    const bool ran = process.state() == QProcess::Running && marks.isEmpty();
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    standin.terminate();
    standin.waitForFinished();
    if (!ran) {
        std::printf("the window ended before its last tick\n");
        return 1;
    }
    if (atThousand < 0) return 0;
    constexpr double goal = 4;
    const bool met = last - atThousand <= goal;
    std::printf("goal: from tick 1,000 to tick %d, %.1f MB more, at most %.0f MB: %s\n", ticks,
                last - atThousand, goal, met ? "met" : "missed");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "ticks") == 0) {
        QTemporaryDir home;
        writeFile(home.filePath(".config/Korvu/Korvu.conf"),
                  "[General]\nsansCompte=true\nkorvuServerURL=https://127.0.0.1:9/\n");
        return ticked(home.path(), argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000,
                      argc > 3 ? std::max(1, std::atoi(argv[3])) : 15);
    }
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const int projects = argc > 2 ? std::max(0, std::atoi(argv[2])) : 50;

    QProcess standin;
    standin.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    standin.start(QStringLiteral(KORVU_STANDIN_PATH), {QStringLiteral("model")});
    if (!standin.waitForReadyRead(60000)) {
        std::printf("the stand-in model server did not start\n");
        return 1;
    }
    const QString host =
        QJsonDocument::fromJson(standin.readLine()).object().value("host").toString();

    QTemporaryDir home;
    // Without an account, its server a closed port: the window opens on the last project, and
    // the sidebar on the Agent tab lists it with its conversation of a long exchange.
    writeFile(home.filePath(".config/Korvu/Korvu.conf"),
              "[General]\nsansCompte=true\nkorvuServerURL=https://127.0.0.1:9/\n"
              "korvuOngletSidebar=agent\nlastProject=site\n");
    const QString project = home.filePath("Documents/Korvu/projects/site");
    writeFile(project + "/project.json",
              QJsonDocument(QJsonObject{{"name", "Site vitrine"},
                                        {"description", ""},
                                        {"model", "gemma4:12b"},
                                        {"created", "2026-01-01T10:00:00Z"}})
                  .toJson());
    QDir().mkpath(project + "/files");
    QDir().mkpath(project + "/workspace");
    QJsonArray messages;
    for (int i = 0; i < 120; ++i) {
        const bool user = i % 2 == 0;
        messages.append(QJsonObject{
            {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {"role", user ? "user" : "assistant"},
            {"content", user ? QStringLiteral("Peux-tu ajouter la section %1 ?").arg(i)
                             : QStringLiteral("Voici la section %1 :\n\n```html\n<section>\n"
                                              "  <h2>Titre %1</h2>\n  <p>Texte</p>\n"
                                              "</section>\n```\n\nElle **suit** la "
                                              "precedente, avec `main.css`.")
                                   .arg(i)}});
    }
    writeFile(project + "/chat/chat_1700000000000.json",
              QJsonDocument(messages).toJson(QJsonDocument::Compact));
    // And a home of real size around it: 50 more projects of 100 conversations.
    QJsonArray exchange;
    for (int i = 0; i < 24; ++i)
        exchange.append(QJsonObject{
            {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {"role", i % 2 == 0 ? "user" : "assistant"},
            {"content", QStringLiteral("Message %1 : peux-tu regarder le fichier main.cpp et me "
                                       "dire ce que fait la fonction qui charge la fenetre "
                                       "principale ? Voici la reponse : le fichier cree "
                                       "l'application, charge la vue, puis attend.")
                            .arg(i)}});
    const QByteArray bytes = QJsonDocument(exchange).toJson(QJsonDocument::Compact);
    for (int p = 0; p < projects; ++p) {
        const QString other =
            home.filePath(QStringLiteral("Documents/Korvu/projects/projet%1").arg(p));
        writeFile(other + "/project.json",
                  QJsonDocument(QJsonObject{{"name", QStringLiteral("Projet %1").arg(p)},
                                            {"description", ""},
                                            {"model", "gemma4:12b"},
                                            {"created", "2026-01-01T10:00:00Z"}})
                      .toJson());
        for (int c = 0; c < 100; ++c)
            writeFile(other + QStringLiteral("/chat/chat_%1.json").arg(1700000000000LL + c), bytes);
    }
    std::printf("idle window over %d s\n", seconds);
    std::printf("%-22s %-18s %12s %10s\n", "renderer", "local server", "core share", "frames/s");
    constexpr double goal = 0.03;
    Idle byDefault;
    for (const bool software : {false, true}) {
        for (const auto& [label, address] :
             {std::pair{"answers", host},
              std::pair{"does not answer", QStringLiteral("127.0.0.1:9")}}) {
            const Idle idle = measure(home.path(), address, seconds, software);
            if (!software && address == host) byDefault = idle;
            std::printf("%-22s %-18s %11.1f%% %10s\n",
                        software ? "Qt Quick software" : "as started", label, idle.core * 100,
                        idle.framesPerSecond < 0
                            ? "-"
                            : qPrintable(QString::number(idle.framesPerSecond, 'f', 1)));
        }
    }
    standin.terminate();
    standin.waitForFinished();
    const bool met = byDefault.core >= 0 && byDefault.core <= goal;
    std::printf("goal: started by default, server answering, halo pulsing: %.1f %% of a core, "
                "at most %.0f %%: %s\n",
                byDefault.core * 100, goal * 100, met ? "met" : "missed");
    return met ? 0 : 1;
}
