// What the agent starts ends with the real program, however the program ends: a command still
// running, a background server listening on a port, a daemon that the command detached with
// setsid, a child of the command that ignores termination requests, and an MCP server's own
// child; with the sandbox off and on, for each way a command-line run can end, and at the
// window's quit.

#include "KorvuProgram.h"
#include "backends/mcp/MCPRegistry.h"
#include "missions/MissionQueue.h"
#include "store/ProjectManager.h"
#include "support/LoopbackPorts.h"
#include "support/SandboxRuns.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QStringList kinds{"execute", "stubborn", "daemon", "server", "mcp"};

QString python() {
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// The living processes whose command line holds `text`, with their command lines.
QMap<qint64, QString> processesHolding(const QString& text) {
    QMap<qint64, QString> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        const QByteArray stat = contentOf("/proc/" + entry + "/stat");
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0 || stat.mid(close + 2, 1) == "Z") continue;
        const QString line =
            QString::fromLocal8Bit(contentOf("/proc/" + entry + "/cmdline")).replace('\0', ' ');
        if (line.contains(text)) found.insert(pid, line.trimmed());
    }
    return found;
}

bool listens(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(500);
}

// Python sleeping ten minutes, named by `tag` in its command line; `ignoreTerm` makes it deaf to
// termination requests.
QString sleeper(const QString& tag, bool ignoreTerm = false) {
    return QStringLiteral("python3 -c 'import signal,time; %1time.sleep(600)' %2")
        .arg(ignoreTerm ? "signal.signal(signal.SIGTERM, signal.SIG_IGN); " : "", tag);
}

struct ExitCase {
    const char* name;
    int signal;
    bool sandbox;
    // The window, ended by the system's request to quit, instead of a command-line run.
    bool window = false;
};

// One start of the program per way it ends, with every kind of child in it; each start waits for
// a background server, a command and an MCP server to be up, so the table runs well over 10 s.
TEST(ProgramChildrenTest, WhatTheAgentStartedEndsWithTheProgram) {
    ASSERT_FALSE(python().isEmpty());
    const ExitCase cases[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGKILL", SIGKILL, false},
        {"SIGTERM", SIGTERM, true},
        {"SIGINT", SIGINT, true},
        {"SIGHUP", SIGHUP, true},
        {"SIGKILL", SIGKILL, true},
        // The window's quit: the window runs a queued mission on its periodic work.
        {"the window's quit", SIGTERM, false, true},
    };
    for (const ExitCase& exit : cases) {
        const std::string name =
            std::string(exit.name) + (exit.sandbox ? " in the sandbox" : " without the sandbox");
        if (exit.sandbox) ASSERT_TRUE(sandboxRuns());
        QSettings().setValue("sandboxCommands", exit.sandbox);
        QSettings().sync();

        const QString token = "korvu-fin-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        const quint16 port = LoopbackPorts::unused();
        ASSERT_NE(port, 0);
        // The MCP server's launcher leaves a child of its own before it becomes the server.
        writeFile(
            MCPRegistry::defaultConfigPath(),
            QJsonDocument(
                QJsonObject{
                    {"serveurs",
                     QJsonObject{
                         {"farceur",
                          QJsonObject{
                              {"command", "/bin/sh"},
                              {"args",
                               QJsonArray{"-c",
                                          sleeper(token + "-mcp") + " & exec \"$0\" \"$1\" normal",
                                          python(), QStringLiteral(KORVU_MCP_FIXTURE)}}}}}}})
                .toJson());
        const QString server =
            QStringLiteral("python3 -u -c 'import http.server as h; s = h.ThreadingHTTPServer(("
                           "\"127.0.0.1\", %1), h.SimpleHTTPRequestHandler); "
                           "print(\"http://127.0.0.1:%1/\"); s.serve_forever()' %2")
                .arg(port)
                .arg(token + "-server");
        const QString command = sleeper(token + "-stubborn", true) + " & setsid -f " +
                                sleeper(token + "-daemon") + "; " + sleeper(token + "-execute");
        ModelServerProcess models(
            callsScript({{"lancer", {{"command", server}}}, {"execute", {{"command", command}}}}));
        ASSERT_FALSE(models.host().isEmpty());

        QProcess korvu;
        korvu.setProcessEnvironment(models.environment());
        if (exit.window) {
            const auto project =
                ProjectManager::shared().createProject("fenetre", "", "gemma4:12b");
            ASSERT_TRUE(project);
            EXPECT_FALSE(
                MissionQueue(std::nullopt, false).enqueue(project->id, "Lance puis execute."));
            korvu.start(QStringLiteral(KORVU_PATH), QStringList());
        } else {
            korvu.start(QStringLiteral(KORVU_PATH), {"--mission", "fin", "Lance puis execute."});
        }
        const auto allUp = [&] {
            for (const QString& kind : kinds) {
                // The program itself, not only a shell whose command names it.
                const auto found = processesHolding(token + "-" + kind);
                if (std::none_of(found.cbegin(), found.cend(), [](const QString& line) {
                        return line.section(' ', 0, 0).endsWith("python3");
                    }))
                    return false;
            }
            return listens(port);
        };
        ASSERT_TRUE(TestWait::until([&] {
            return korvu.state() == QProcess::NotRunning || allUp();
        })) << name
            << korvu.readAll().toStdString();
        ASSERT_EQ(korvu.state(), QProcess::Running) << name << korvu.readAll().toStdString();

        ::kill(pid_t(korvu.processId()), exit.signal);
        EXPECT_TRUE(TestWait::until([&] { return korvu.state() == QProcess::NotRunning; })) << name;

        const bool allGone =
            TestWait::until([&] { return processesHolding(token).isEmpty() && !listens(port); },
                            std::chrono::seconds(10));
        const auto left = processesHolding(token);
        EXPECT_TRUE(allGone) << name << ": "
                             << QStringList(left.values()).join(" | ").toStdString();
        for (const qint64 pid : left.keys())
            ::kill(pid_t(pid), SIGKILL);
        if (korvu.state() != QProcess::NotRunning) {
            korvu.kill();
            korvu.waitForFinished();
        }
    }
}

} // namespace
