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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
