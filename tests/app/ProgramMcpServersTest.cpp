// The MCP servers of the real program: the agent's prompt lists the declared servers' tools,
// and the servers the program started end with it, in the window as on the command line. The
// servers are the ones of the npm registry that the test set-up installs, run with node.

#include "KorvuProgram.h"
#include "backends/mcp/MCPRegistry.h"
#include "missions/MissionQueue.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QCoroTask>
#include <QDir>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString everything =
    QStringLiteral(KORVU_MCP_NPM_DIR "/node_modules/@modelcontextprotocol/server-everything/"
                                     "dist/index.js");

QString node() {
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

QJsonObject script(const QJsonArray& chats) {
    return {
        {"models", QJsonArray{QJsonObject{{"name", "gemma4:12b"},
                                          {"capabilities", QJsonArray{"completion", "tools"}}}}},
        {"chats", chats}};
}

QJsonObject answer(const QString& text, int delayMs = 0) {
    return {{"lines", QJsonArray{chatLine({{"role", "assistant"}, {"content", text}}, true)}},
            {"delayMs", delayMs}};
}

class ProgramMcpServersTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(node().isEmpty());
        ASSERT_TRUE(QFile::exists(everything)) << "installed by the McpServersInstall set-up";
    }

    // Declares the reference server under the name "tout" in the program's own mcp.json,
    // behind a launcher that keeps the server's input open long after the program has gone (as
    // a proxy of the standard streams may): only the program's own stop ends it. Each start
    // writes the server's process id to the start log.
    void declareEverything() const {
        const QString start =
            QStringLiteral(
                "{ cat; sleep 600; } | /bin/sh -c 'echo $$ >> \"%3\"; exec \"%1\" \"%2\" stdio'")
                .arg(node(), everything, startLog());
        writeDeclaration(QJsonObject{{"command", "/bin/sh"}, {"args", QJsonArray{"-c", start}}});
    }

    // The same server, whose launcher first starts a helper that ignores the request to end (as
    // a wrapper's watchdog may) and writes the helper's process id to the start log; the server
    // itself ends on the request.
    void declareEverythingBesideAStubbornHelper() const {
        const QString start =
            QStringLiteral(
                "(trap '' TERM; exec sleep 600) & echo $! >> \"%3\"; exec \"%1\" \"%2\" stdio")
                .arg(node(), everything, startLog());
        writeDeclaration(QJsonObject{{"command", "/bin/sh"}, {"args", QJsonArray{"-c", start}}});
    }

    static void writeDeclaration(const QJsonObject& server) {
        writeFile(MCPRegistry::defaultConfigPath(),
                  QJsonDocument(QJsonObject{{"serveurs", QJsonObject{{"tout", server}}}}).toJson());
    }

    [[nodiscard]] QString startLog() const { return m_folder.filePath("starts.txt"); }

    // Whether the process ends before the test's limit: what the program stopped may still be
    // on its way out when the program itself has ended, and without the stop it would live on
    // far longer than the limit.
    static bool endsSoon(qint64 pid) {
        if (TestWait::until([pid] { return TestWait::processGone(pid); })) return true;
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        return false;
    }

    [[nodiscard]] QList<qint64> serverStarts() const {
        QList<qint64> pids;
        for (const QByteArray& line : contentOf(startLog()).split('\n'))
            if (!line.trimmed().isEmpty()) pids.append(line.trimmed().toLongLong());
        return pids;
    }

    // Waits until the program has started the server and its turn has asked the model.
    bool serverStartedAndModelAsked(const ModelServerProcess& models, QProcess& korvu) const {
        return TestWait::until([&] {
                   return korvu.state() == QProcess::NotRunning ||
                          (!serverStarts().isEmpty() && !models.requests("/api/chat").isEmpty());
               }) &&
               korvu.state() == QProcess::Running;
    }

    // Ends the program as the system would and waits for it; its exit code.
    static int terminate(QProcess& korvu) {
        ::kill(static_cast<pid_t>(korvu.processId()), SIGTERM);
        if (!TestWait::until([&] { return korvu.state() == QProcess::NotRunning; })) {
            korvu.kill();
            korvu.waitForFinished();
            ADD_FAILURE() << "korvu did not end on SIGTERM";
        }
        return korvu.exitStatus() == QProcess::NormalExit ? korvu.exitCode() : -1;
    }

    QTemporaryDir m_folder;
};

TEST_F(ProgramMcpServersTest, TheAgentsPromptListsTheDeclaredServersTools) {
    writeDeclaration(QJsonObject{{"command", node()}, {"args", QJsonArray{everything, "stdio"}}});
    // What the registry says of those servers, asked here the same way.
    MCPRegistry registry;
    const QString catalogue = QCoro::waitFor(registry.catalogue());
    registry.stopAllAndWait();
    ASSERT_TRUE(catalogue.split('\n').contains("- tout/echo : Echoes back the input string"))
        << catalogue.toStdString();
    ModelServerProcess models(script({answer("Bonjour !")}));
    ASSERT_FALSE(models.host().isEmpty());

    const KorvuRun run = runKorvu({"--mission", "demo", "Dis bonjour."}, models.environment());

    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QList<QJsonObject> chats = models.requests("/api/chat");
    ASSERT_FALSE(chats.isEmpty());
    const QJsonArray messages =
        QJsonDocument::fromJson(chats.first().value("body").toString().toUtf8())
            .object()
            .value("messages")
            .toArray();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.first()["role"].toString(), "system");
    EXPECT_TRUE(messages.first()["content"].toString().contains(catalogue));
}

// What the mission's server started ends with the run: the server itself, and a helper of its
// launcher that ignored the request to end (the launcher ended on it, but the helper belongs to
// the server too: the program's last moments end the whole group).
TEST_F(ProgramMcpServersTest, WhatTheMissionsServerStartedEndsWithTheRun) {
    const std::pair<const char*, bool> cases[] = {{"the server", false},
                                                  {"a stubborn helper", true}};
    for (const auto& [name, stubbornHelper] : cases) {
        QFile::remove(startLog());
        if (stubbornHelper)
            declareEverythingBesideAStubbornHelper();
        else
            declareEverything();
        ModelServerProcess models(script({answer("Bonjour !")}));
        ASSERT_FALSE(models.host().isEmpty());

        const KorvuRun run = runKorvu({"--mission", "demo", "Dis bonjour."}, models.environment());

        EXPECT_EQ(run.exitCode, 0) << name << run.out.toStdString() << run.err.toStdString();
        const QList<qint64> starts = serverStarts();
        ASSERT_EQ(starts.size(), 1) << name;
        EXPECT_TRUE(endsSoon(starts.first())) << name;
    }
}

TEST_F(ProgramMcpServersTest, AServerEndsWithAMissionStoppedBySignal) {
    declareEverything();
    // An answer slow enough for the program to be stopped while it waits for it.
    ModelServerProcess models(script({answer("Bonjour !", 60'000)}));
    ASSERT_FALSE(models.host().isEmpty());
    QProcess korvu;
    korvu.setProcessEnvironment(models.environment());
    korvu.start(QStringLiteral(KORVU_PATH), {"--mission", "demo", "Dis bonjour."});
    ASSERT_TRUE(serverStartedAndModelAsked(models, korvu)) << korvu.readAll().toStdString();

    EXPECT_EQ(terminate(korvu), 1) << "a run ended by a signal did not succeed";

    const QList<qint64> starts = serverStarts();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_TRUE(endsSoon(starts.first()));
}

TEST_F(ProgramMcpServersTest, AServerAMissionOfTheWindowStartedEndsWithTheWindow) {
    declareEverything();
    const Project project = *ProjectManager::shared().createProject("demo", "", "gemma4:12b");
    // A mission waiting in the queue: the window's periodic work runs it, which makes this test
    // last the work's period (20 s).
    EXPECT_FALSE(MissionQueue(std::nullopt, false).enqueue(project.id, "Dis bonjour."));
    ModelServerProcess models(script({answer("Bonjour !")}));
    ASSERT_FALSE(models.host().isEmpty());
    QProcess korvu;
    korvu.setProcessEnvironment(models.environment());
    korvu.start(QStringLiteral(KORVU_PATH), QStringList());
    ASSERT_TRUE(serverStartedAndModelAsked(models, korvu)) << korvu.readAll().toStdString();

    EXPECT_EQ(terminate(korvu), 0);

    const QList<qint64> starts = serverStarts();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_TRUE(endsSoon(starts.first()));
}

} // namespace
