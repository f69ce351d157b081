// "--selftest" on the real program: its lines, its totals and exit status, and that a run
// leaves the user's data, temporary folder and keyring as they were.

#include "app/KorvuProgram.h"
#include "core/AppPaths.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/KeychainStore.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList lines(const QString& out) {
    QStringList split = out.split('\n');
    if (!split.isEmpty() && split.last().isEmpty()) split.removeLast();
    return split;
}

struct Group {
    QString header;
    QStringList checks;
};

// The output cut into its groups: a header follows each blank line.
QList<Group> groupsOf(const QStringList& printed) {
    QList<Group> groups;
    for (qsizetype i = 1; i < printed.size(); ++i) {
        if (printed[i - 1].isEmpty() && !printed[i].startsWith(' ') &&
            !printed[i].endsWith(QLatin1String(" verifications passees.")))
            groups.append({printed[i], {}});
        else if (!groups.isEmpty() && printed[i].startsWith(' '))
            groups.last().checks.append(printed[i]);
    }
    return groups;
}

// Every file under `root` with a digest of its bytes.
QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QByteArray digest = "dir";
        if (it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        files.insert(QDir(root).relativeFilePath(path), digest);
    }
    return files;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The run's own temporary folder, to see what it leaves there.
QProcessEnvironment
withTemporaryFolder(const QTemporaryDir& folder,
                    QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) {
    base.insert("TMPDIR", folder.path());
    return base;
}

// The processes whose working folder lies under `root`: what a run started there and left.
QStringList processesWorkingUnder(const QString& root) {
    QStringList found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString cwd = QFileInfo("/proc/" + pid + "/cwd").symLinkTarget();
        if (!cwd.isEmpty() && cwd.startsWith(root)) found.append(pid + " " + cwd);
    }
    return found;
}

// A folder with a stand-in of one program, put first on the PATH of a run.
QProcessEnvironment withFailingProgram(const QTemporaryDir& folder, const QString& program,
                                       QProcessEnvironment base) {
    const QString path = folder.filePath(program);
    writeFile(path, "#!/bin/sh\nexit 1\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    base.insert("PATH", folder.path() + ":" + base.value("PATH"));
    return base;
}

const QStringList groupHeaders{
    "Analyse des appels d'outils",
    "Routage cloud (compte puis cle BYOK)",
    "Workspace et outils",
    "Connecteurs (code d'appareil, reponses MCP distantes, mcp.json url)",
};

} // namespace

TEST(SelfTestTest, EveryCheckPassesAndTheRunEndsWithItsTotals) {
    const KorvuRun run = runKorvu({"--selftest"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QStringList printed = lines(run.out);
    ASSERT_GE(printed.size(), 4);
    // The banner, then exactly one blank line before the first header.
    EXPECT_EQ(printed[0], "Korvu \u2014 auto-test");
    EXPECT_EQ(printed[1], "");
    EXPECT_EQ(printed[2], groupHeaders[0]);

    const QList<Group> groups = groupsOf(printed);
    ASSERT_EQ(groups.size(), groupHeaders.size()) << run.out.toStdString();
    // The number of checks each group prints when all pass (the connector guards are silent).
    const QList<int> sizes{29, 40, 84, 6};
    int total = 0;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].header, groupHeaders[i]);
        EXPECT_EQ(groups[i].checks.size(), sizes[i]) << groups[i].header.toStdString();
        for (const QString& line : groups[i].checks)
            EXPECT_TRUE(line.startsWith("  ok   ")) << line.toStdString();
        total += sizes[i];
    }
    EXPECT_EQ(printed.last(), QString("%1/%1 verifications passees.").arg(total));
    EXPECT_EQ(printed[printed.size() - 2], "");
}

TEST(SelfTestTest, ChecksCarryTheirOwnLabels) {
    const QStringList printed = lines(runKorvu({"--selftest"}).out);
    for (const char* label : {
             "  ok   JSON dans un bloc ```json",
             "  ok   contenu brut copie tel quel, accolades et guillemets compris",
             "  ok   un antislash de fin de ligne ne se retrouve pas dans le fichier",
             "  ok   compte prioritaire sur la cle BYOK",
             "  ok   choixCloud : les modeles cloud tiers du daemon n'apparaissent jamais",
             "  ok   suppression d'un secret du Trousseau",
             "  ok   le code d'appareil GitHub se lit",
             "  ok   mcp.json accepte les serveurs distants url + auth",
             "  ok   le serveur github integre n'apparait qu'avec un jeton",
             "  ok   execute encaisse une grosse sortie sans bloquer",
             "  ok   TIRVA.md est relu comme memoire du projet",
             "  ok   un canvas qui ne dessine rien est signale",
             "  ok   la charge est un WAV valide",
             "  ok   renommer pose un titre nettoy\u00e9",
             "  ok   le vrai fichier revient a son etat d'origine",
         })
        EXPECT_TRUE(printed.contains(QString::fromUtf8(label))) << label;
}

TEST(SelfTestTest, ASecondRunPrintsTheSameLines) {
    const KorvuRun first = runKorvu({"--selftest"});
    const KorvuRun second = runKorvu({"--selftest"});
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(first.exitCode, second.exitCode);
}

TEST(SelfTestTest, FailedChecksPrintTheirLabelAndEndTheRunWithOne) {
    // Without a session bus the keyring refuses: the write, read and replace checks fail,
    // and the delete check still passes since no item is left.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    const KorvuRun run = runKorvu({"--selftest"}, environment);
    EXPECT_EQ(run.exitCode, 1);
    const QStringList printed = lines(run.out);
    // A failing check without a detail prints its label alone, no dash, no trailing space.
    EXPECT_TRUE(printed.contains("  FAIL ecriture d'un secret dans le Trousseau"));
    EXPECT_TRUE(printed.contains("  FAIL lecture du secret dans le Trousseau"));
    EXPECT_TRUE(printed.contains("  FAIL remplacement d'un secret existant"));
    EXPECT_TRUE(printed.contains("  ok   suppression d'un secret du Trousseau"));
    // The run goes on to the next group after a failure.
    EXPECT_TRUE(printed.contains(groupHeaders[2]));
    EXPECT_EQ(printed.last(), "156/159 verifications passees.");
}

TEST(SelfTestTest, TheUsersDataTemporaryFolderAndKeyringAreLeftAsTheyWere) {
    // The user's own project, registry, settings and a keyring item of the checks' service.
    const QString data = AppPaths::dataDir();
    ASSERT_TRUE(writeFile(AppPaths::projectsDir() + "/p1/project.json",
                          R"({"id":"p1","name":"Mon projet"})"));
    ASSERT_TRUE(writeFile(data + "/mcp.json",
                          R"({"serveurs":{"cartes":{"url":"https://ailleurs.example/mcp/"}}})"));
    ASSERT_TRUE(writeFile(data + "/missions.json", "[]"));
    {
        QSettings settings;
        settings.setValue("defaultModel", "qwen:7b");
        settings.setValue("korvuServerURL", "https://localhost:9/");
    }
    ASSERT_TRUE(KeychainStore::set("a moi", "com.korvu.selftest.tmp"));
    const QMap<QString, QByteArray> dataBefore = snapshot(data);
    const QString config = QFileInfo(QSettings().fileName()).absolutePath();
    const QMap<QString, QByteArray> configBefore = snapshot(config);

    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const KorvuRun run = runKorvu({"--selftest"}, withTemporaryFolder(temporary));
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();

    EXPECT_EQ(snapshot(data), dataBefore);
    EXPECT_EQ(snapshot(config), configBefore);
    // No server, shell or helper the checks started outlives the run.
    EXPECT_EQ(processesWorkingUnder(temporary.path()), QStringList());
    // The private root and the fixtures in it are gone with the run.
    EXPECT_TRUE(QDir(temporary.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_EQ(KeychainStore::get("com.korvu.selftest.tmp"), QString("a moi"));
    KeychainStore::deleteItem("com.korvu.selftest.tmp");
}

TEST(SelfTestTest, WithoutSpeechTheAudioChecksAreSkipped) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const KorvuRun run =
        runKorvu({"--selftest"},
                 withFailingProgram(bin, "espeak-ng", QProcessEnvironment::systemEnvironment()));
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QStringList printed = lines(run.out);
    EXPECT_TRUE(printed.contains("  skip audio : espeak-ng indisponible"));
    EXPECT_FALSE(printed.contains("  ok   read sur un fichier audio reussit"));
    // The file kinds are checked after the skipped audio, whatever happened to it.
    EXPECT_TRUE(printed.contains("  ok   chaque format est correctement classe"));
}

// The workspace group's fixture, in this process and the throwaway home's own store.
class WorkspaceFixtureTest : public testing::Test {
protected:
    ProjectManager& pm = ProjectManager::shared();

    QStringList workspaceEntries(const WorkspaceFixture& fx) const {
        return QDir(fx.workspacePath())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    qsizetype projectsNamedAutotest() const {
        return std::count_if(pm.projects().begin(), pm.projects().end(),
                             [](const Project& p) { return p.id.startsWith("__autotest__"); });
    }
};

TEST_F(WorkspaceFixtureTest, ALeftoverOfAnInterruptedRunIsReplacedByAnEmptyProject) {
    const QString folder = QDir(ProjectManager::rootDir()).filePath("__autotest__");
    // A listed project with work in it, and a bare folder the project list no longer knows.
    const QList<std::function<void()>> leftovers{
        [&] {
            const Project left = pm.createProject("__autotest__", "ancien");
            ASSERT_EQ(left.id, "__autotest__");
            ASSERT_TRUE(pm.writeFile(left.id, "reste.txt", "vieux").ok());
            pm.createConversation(left.id);
        },
        [&] { ASSERT_TRUE(writeFile(folder + "/workspace/reste.txt", "vieux")); },
    };
    for (const auto& leaveBehind : leftovers) {
        leaveBehind();
        WorkspaceFixture fx(pm);
        EXPECT_EQ(fx.projectId(), "__autotest__");
        EXPECT_EQ(projectsNamedAutotest(), 1);
        EXPECT_EQ(fx.project().description, "test");
        EXPECT_EQ(fx.project().model, "gemma4:12b");
        EXPECT_EQ(QDir(fx.workspacePath()).dirName(), "workspace");
        EXPECT_EQ(workspaceEntries(fx), QStringList());
        EXPECT_TRUE(pm.conversations().value(fx.projectId()).isEmpty());

        // The clean-up takes the ledger files of the run and the project, nothing else.
        const QDir temporary(QDir::tempPath());
        ASSERT_TRUE(writeFile(temporary.filePath("usage_test_1765000000000.jsonl"), "{}\n"));
        ASSERT_TRUE(writeFile(temporary.filePath("usage_autre.jsonl"), "{}\n"));
        fx.cleanUp();
        EXPECT_FALSE(QFileInfo::exists(temporary.filePath("usage_test_1765000000000.jsonl")));
        EXPECT_TRUE(QFile::remove(temporary.filePath("usage_autre.jsonl")));
        EXPECT_EQ(projectsNamedAutotest(), 0);
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

TEST_F(WorkspaceFixtureTest, CallsRunOnTheProjectAndTheProbeIsRefusedAsNested) {
    WorkspaceFixture fx(pm);
    ToolCall write;
    write.tool = "write";
    write.path = "a/b.txt";
    write.content = "x\n";
    const ToolResult written = QCoro::waitFor(fx.call(write));
    EXPECT_FALSE(written.isError) << written.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(fx.workspacePath() + "/a/b.txt"));

    // No model is ever asked: a sub-agent cannot start another one.
    const ToolResult probe = QCoro::waitFor(fx.subAgentProbe());
    EXPECT_TRUE(probe.isError);
    EXPECT_TRUE(probe.output.contains("toi-meme")) << probe.output.toStdString();
    fx.cleanUp();
}

TEST_F(WorkspaceFixtureTest, AFailedCheckPrintsItsDetailAndTheStretchGoesOn) {
    WorkspaceFixture fx(pm);
    // A file where the checks want a folder: the first check fails with the tool's answer.
    ASSERT_TRUE(writeFile(fx.workspacePath() + "/src", "pas un dossier"));
    testing::internal::CaptureStdout();
    QCoro::waitFor(WorkspaceChecks::fileTools(fx));
    const QStringList printed = lines(QString::fromUtf8(testing::internal::GetCapturedStdout()));
    fx.cleanUp();

    ASSERT_EQ(printed.size(), 16) << printed.join('\n').toStdString();
    EXPECT_TRUE(printed[0].startsWith("  FAIL mkdir cree une arborescence \u2014 "))
        << printed[0].toStdString();
    EXPECT_GT(printed[0].size(), QString("  FAIL mkdir cree une arborescence \u2014 ").size());
    // The shell checks do not need the files and still pass.
    EXPECT_EQ(printed[12], "  ok   execute renvoie stdout");
    EXPECT_EQ(printed[15], "  ok   execute encaisse une grosse sortie sans bloquer");
}
