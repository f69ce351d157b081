// The headless modes end to end: the real `korvu` program started as a process, with the
// stand-in model server and media made by ffmpeg.

#include "KorvuProgram.h"
#include "core/AppPaths.h"
#include "fixtures/StandinServer.h"
#include "store/ProjectManager.h"
#include "support/LoopbackPorts.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <array>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>

namespace {

QStringList lines(const QString& out) {
    QStringList split = out.split('\n');
    if (!split.isEmpty() && split.last().isEmpty()) split.removeLast();
    return split;
}

// The value of the first printed line starting with `prefix`.
QString valueAfter(const QString& out, const QString& prefix) {
    for (const QString& line : lines(out)) {
        if (line.startsWith(prefix)) return line.mid(prefix.size());
    }
    return {};
}

QStringList projectIds() {
    ProjectManager::shared().loadProjects();
    QStringList ids;
    for (const Project& project : ProjectManager::shared().projects())
        ids.append(project.id);
    return ids;
}

// Makes a clip of `seconds` with a test picture and a tone.
bool makeClip(const QString& path, int seconds) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            QString("testsrc=duration=%1:size=320x240:rate=10").arg(seconds), "-f",
                            "lavfi", "-i", QString("sine=frequency=440:duration=%1").arg(seconds),
                            "-shortest", "-c:v", "mpeg4", "-c:a", "aac", path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// A temporary folder of the program's own, empty at start, to see what a run leaves there.
class OwnTemporaryFolder {
public:
    [[nodiscard]] QProcessEnvironment
    environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const {
        base.insert("TMPDIR", m_root.path());
        return base;
    }
    [[nodiscard]] QStringList left() const {
        return QDir(m_root.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir m_root;
};

// The flag table

TEST(HeadlessModesTest, SelfTestsPrintTheBannerAndTheTotals) {
    const KorvuRun run = runKorvu({"--selftest"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("Korvu \u2014 auto-test\n\nAnalyse des appels d'outils\n"))
        << run.out.toStdString();
    // Every check passed: the totals give the same number twice.
    EXPECT_TRUE(
        QRegularExpression("\n\n(\\d+)/\\1 verifications passees\\.\n$").match(run.out).hasMatch())
        << run.out.toStdString();
}

TEST(HeadlessModesTest, EarlierFlagOfTheTableWinsWhateverTheOrder) {
    // "--chrono" comes before "--selftest" in the table, so the unknown project is reported.
    const KorvuRun run = runKorvu({"--selftest", "--chrono", "absent", "clip.mp4"});
    EXPECT_EQ(run.out, "Projet inconnu.\n");
    EXPECT_EQ(run.exitCode, 1);
}

struct UnknownProjectCase {
    const char* name;
    QStringList arguments;
    bool listsProjects;
};

void PrintTo(const UnknownProjectCase& c, std::ostream* os) {
    *os << c.name;
}

class UnknownProjectTest : public ::testing::TestWithParam<UnknownProjectCase> {};

TEST_P(UnknownProjectTest, IsReportedWithExitCodeOne) {
    EXPECT_TRUE(ProjectManager::shared().createProject("alpha", "").ok());
    EXPECT_TRUE(ProjectManager::shared().createProject("beta", "").ok());

    const KorvuRun run = runKorvu(GetParam().arguments);

    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QString expected = GetParam().listsProjects
                                 ? "Projet inconnu. Disponibles : " + projectIds().join(", ")
                                 : QString("Projet inconnu.");
    EXPECT_EQ(run.out, expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnknownProjectTest,
    ::testing::Values(
        UnknownProjectCase{"CheckWithoutArguments", {"--check"}, true},
        UnknownProjectCase{"CheckOfAnotherCase", {"--check", "Alpha", "index.html"}, true},
        UnknownProjectCase{"CheckTakesAFollowingFlagAsItsProject", {"--check", "--lire"}, true},
        UnknownProjectCase{"Lire", {"--lire", "gamma", "photo.png"}, true},
        UnknownProjectCase{"ChronoSaysItAlone", {"--chrono", "gamma", "clip.mp4"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Media reading

class LireModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        project = *ProjectManager::shared().createProject("lecture", "");
        workspace = ProjectManager::shared().workspaceURL(project.id);
        QDir().mkpath(workspace);
    }

    Project project;
    QString workspace;
};

TEST_F(LireModeTest, VideoGivesItsFramesAndSoundAsFiles) {
    ASSERT_TRUE(makeClip(QDir(workspace).filePath("clip.mp4"), 3));

    OwnTemporaryFolder temporary;
    const KorvuRun run = runKorvu({"--lire", project.id, "clip.mp4"}, temporary.environment());

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList printed = lines(run.out);
    ASSERT_GE(printed.size(), 5) << run.out.toStdString();
    EXPECT_EQ(printed.first(), "OK :");
    EXPECT_EQ(valueAfter(run.out, "images transmises : "), "3");
    EXPECT_TRUE(valueAfter(run.out, "bande-son transmise : ").startsWith("oui ("));
    const QDir folder(valueAfter(run.out, "Dossier : "));
    EXPECT_EQ(folder.dirName(), "lomik_lire");
    EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name),
              QStringList({"audio.wav", "frame00.jpg", "frame01.jpg", "frame02.jpg"}));
    // The run's folder stays, said so; nothing else is left behind.
    const QString kept = valueAfter(run.out, "Conserve apres la sortie : ");
    EXPECT_EQ(kept, QFileInfo(folder.path()).absolutePath());
    EXPECT_EQ(temporary.left(), QStringList({QFileInfo(kept).fileName()}));
}

TEST_F(LireModeTest, PlainTextGivesNoPictureNoSoundAndAnEmptyFolder) {
    writeFile(QDir(workspace).filePath("notes.txt"), "Bonjour\n");
    // Where an earlier version kept its files: a link planted there must not be followed.
    QTemporaryDir victim;
    writeFile(victim.filePath("garde.txt"), "x");
    QFile::link(victim.path(), QDir(QDir::tempPath()).filePath("lomik_lire"));

    const KorvuRun run = runKorvu({"--lire", project.id, "notes.txt"});

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("OK :\nBonjour\n")) << run.out.toStdString();
    EXPECT_EQ(valueAfter(run.out, "images transmises : "), "0");
    EXPECT_EQ(valueAfter(run.out, "bande-son transmise : "), "non");
    const QString folder = valueAfter(run.out, "Dossier : ");
    EXPECT_TRUE(QDir(folder).exists() && QDir(folder).isEmpty());
    EXPECT_EQ(contentOf(victim.filePath("garde.txt")), "x");
}

// A TMPDIR that names no folder: the files go to the system's temporary folder, not the
// current one.
TEST_F(LireModeTest, ATemporaryFolderThatIsMissingGivesWayToTheSystemOne) {
    writeFile(QDir(workspace).filePath("notes.txt"), "Bonjour\n");
    QTemporaryDir current;
    ASSERT_TRUE(current.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", current.filePath("absent"));
    QProcess korvu;
    korvu.setProcessEnvironment(environment);
    korvu.setWorkingDirectory(current.path());
    korvu.start(KORVU_PATH, {"--lire", project.id, "notes.txt"});
    ASSERT_TRUE(TestWait::until([&] { return korvu.state() == QProcess::NotRunning; },
                                std::chrono::minutes(2)));
    const QString out = QString::fromUtf8(korvu.readAllStandardOutput());
    EXPECT_EQ(korvu.exitCode(), 0) << out.toStdString();
    const QString folder = valueAfter(out, "Dossier : ");
    ASSERT_FALSE(folder.isEmpty()) << out.toStdString();
    EXPECT_TRUE(folder.startsWith("/tmp/")) << folder.toStdString();
    EXPECT_TRUE(QDir(current.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_FALSE(QFileInfo::exists(current.filePath("absent")));
    // The private folder the run kept, under the system's temporary folder.
    const QString kept = QFileInfo(folder).absolutePath();
    if (kept.startsWith("/tmp/") && kept != "/tmp") QDir(kept).removeRecursively();
}

TEST_F(LireModeTest, MissingFileIsAnError) {
    const KorvuRun run = runKorvu({"--lire", project.id, "absent.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.startsWith("ERREUR :\n")) << run.out.toStdString();
}

// Timed outline

TEST(ChronoModeTest, OutlineOfAClipWithoutAudioModel) {
    const Project project = *ProjectManager::shared().createProject("chrono", "");
    const QString workspace = ProjectManager::shared().workspaceURL(project.id);
    QDir().mkpath(workspace);
    ASSERT_TRUE(makeClip(QDir(workspace).filePath("clip.mp4"), 5));
    ModelServerProcess server(
        {{"models", QJsonArray{QJsonObject{{"name", "gemma4:12b"},
                                           {"capabilities", QJsonArray{"completion"}}}}}});
    ASSERT_FALSE(server.host().isEmpty());

    OwnTemporaryFolder temporary;
    const KorvuRun run =
        runKorvu({"--chrono", project.id, "clip.mp4"}, temporary.environment(server.environment()));

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(temporary.left(), QStringList()) << "a mode that prints no folder leaves none";
    EXPECT_TRUE(run.out.startsWith("CHRONOLOGIE \u2014 clip.mp4 (")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("(aucun modele audio installe : sons non analyses)"));
}

// Page check

TEST(CheckModeTest, PageWithAScriptErrorPrintsItAndExitsOne) {
    const Project project = *ProjectManager::shared().createProject("page", "");
    writeFile(QDir(ProjectManager::shared().workspaceURL(project.id)).filePath("index.html"),
              "<!doctype html><html><body><h1>Titre</h1>"
              "<script>throw new Error('panne-du-script-42');</script></body></html>");

    OwnTemporaryFolder temporary;
    const KorvuRun run = runKorvu({"--check", project.id}, temporary.environment());

    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("panne-du-script-42")) << run.out.toStdString();
    const QString capture = valueAfter(run.out, "Capture : ");
    ASSERT_FALSE(capture.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(capture.endsWith("/lomik_check.png"));
    EXPECT_TRUE(contentOf(capture).startsWith("\x89PNG"));
    const QString kept = valueAfter(run.out, "Conserve apres la sortie : ");
    EXPECT_EQ(kept, QFileInfo(capture).absolutePath());
    EXPECT_EQ(temporary.left(), QStringList({QFileInfo(kept).fileName()}));
    // The web engine starts quietly: neither its graphics set-up nor its own Qt's warnings
    // about its types come between the command and its output.
    for (const char* noise : {"qt.webenginecontext", "Init Parameters", "GL Type",
                              "You should not use it as a QML type"})
        EXPECT_FALSE(run.err.contains(noise)) << run.err.toStdString();
}

// Node and npm trial, against a package registry on loopback

TEST(NpmTestModeTest, SixCommandsAgainstALoopbackRegistry) {
    // A registry that knows one package, "three", with a build folder.
    QTemporaryDir package;
    writeFile(package.filePath("package/package.json"),
              R"({"name": "three", "version": "0.160.0", "main": "build/three.cjs"})");
    for (const char* file : {"three.cjs", "three.module.js", "three.module.min.js"})
        writeFile(package.filePath(QString("package/build/") + file), "// three\n");
    QProcess tar;
    tar.setWorkingDirectory(package.path());
    tar.start("tar", {"czf", "three.tgz", "package"});
    ASSERT_TRUE(tar.waitForFinished() && tar.exitCode() == 0);
    StandinServer registry;
    ASSERT_TRUE(registry.listen());
    const QString tarball = registry.baseUrl().toString() + "three/-/three-0.160.0.tgz";
    registry.route(
        "GET", "/three",
        StandinResponse::json(
            200, {{"name", "three"},
                  {"dist-tags", QJsonObject{{"latest", "0.160.0"}}},
                  {"versions",
                   QJsonObject{
                       {"0.160.0", QJsonObject{{"name", "three"},
                                               {"version", "0.160.0"},
                                               {"main", "build/three.cjs"},
                                               {"dist", QJsonObject{{"tarball", tarball}}}}}}}}));
    registry.route("GET", "/three/-/three-0.160.0.tgz",
                   StandinResponse::text(200, contentOf(package.filePath("three.tgz")),
                                         "application/octet-stream"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("npm_config_registry", registry.baseUrl().toString());

    const KorvuRun run = runKorvu({"--npmtest"}, environment);

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList printed = lines(run.out);
    ASSERT_EQ(printed.size(), 12) << run.out.toStdString();
    EXPECT_EQ(printed.at(0), "$ node --version");
    EXPECT_TRUE(printed.at(1).startsWith("  -> ok | v"));
    EXPECT_EQ(printed.at(6), "$ npm install three --no-audit --no-fund");
    EXPECT_EQ(printed.at(9), "  -> ok | three.cjs / three.module.js");
    EXPECT_EQ(printed.at(10), "$ node -e \"const t=require('three/package.json'); "
                              "console.log('three', t.version)\"");
    EXPECT_EQ(printed.at(11), "  -> ok | three 0.160.0");
    EXPECT_FALSE(projectIds().contains("__npmtest__")) << "the trial project is deleted";
}

// Escalation choice

TEST(EscaladeModeTest, OnlyInstalledModelsArePrinted) {
    ModelServerProcess server({{"models", QJsonArray{QJsonObject{{"name", "gemma4:26b"}},
                                                     QJsonObject{{"name", "qwen3:32b"}}}}});
    ASSERT_FALSE(server.host().isEmpty());

    const KorvuRun run = runKorvu({"--escalade"}, server.environment());

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList printed = lines(run.out);
    ASSERT_EQ(printed.size(), 1) << run.out.toStdString();
    EXPECT_TRUE(printed.first().startsWith("bloque sur gemma4:26b  ->  "));
}

// One agent request on the real program: the model's scripted tool calls are carried out by
// the agent's turn.

TEST(MissionRunTest, ScriptedRunWritesTheFileAndExitsZero) {
    const QJsonObject write{
        {"role", "assistant"},
        {"content", ""},
        {"tool_calls",
         QJsonArray{QJsonObject{
             {"function", QJsonObject{{"name", "write"},
                                      {"arguments", QJsonObject{{"path", "bonjour.txt"},
                                                                {"content", "Bonjour"}}}}}}}}};
    const QJsonObject answer{{"role", "assistant"},
                             {"content", "C'est fait : bonjour.txt contient Bonjour."}};
    ModelServerProcess server(
        {{"models", QJsonArray{QJsonObject{{"name", "gemma4:12b"},
                                           {"capabilities", QJsonArray{"completion", "tools"}}}}},
         {"chats",
          QJsonArray{QJsonObject{{"lines", QJsonArray{chatLine(write, false),
                                                      chatLine(QJsonObject{{"role", "assistant"},
                                                                           {"content", ""}},
                                                               true)}}},
                     QJsonObject{{"lines", QJsonArray{chatLine(answer, true)}}}}}});
    ASSERT_FALSE(server.host().isEmpty());

    OwnTemporaryFolder temporary;
    const KorvuRun run = runKorvu({"--mission", "demo", "Ecris bonjour.txt"},
                                  temporary.environment(server.environment()));

    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(temporary.left(), QStringList());
    EXPECT_TRUE(run.out.startsWith("=== OUTILS APPELES ===\n[write] "));
    EXPECT_TRUE(run.out.contains("\n=== ARBORESCENCE ===\n"));
    EXPECT_TRUE(run.out.contains("\n=== FIN DE CONVERSATION ===\n[user] Ecris bonjour.txt\n"));
    EXPECT_EQ(
        contentOf(QDir(ProjectManager::shared().workspaceURL("demo")).filePath("bonjour.txt")),
        "Bonjour");
}

// A model server that asks for one tool call, then answers "Fait.".
QJsonObject oneCallScript(const QString& tool, const QJsonObject& arguments) {
    const QJsonObject call{
        {"role", "assistant"},
        {"content", ""},
        {"tool_calls", QJsonArray{QJsonObject{
                           {"function", QJsonObject{{"name", tool}, {"arguments", arguments}}}}}}};
    return {
        {"models", QJsonArray{QJsonObject{{"name", "gemma4:12b"},
                                          {"capabilities", QJsonArray{"completion", "tools"}}}}},
        {"chats",
         QJsonArray{
             QJsonObject{
                 {"lines",
                  QJsonArray{chatLine(call, false),
                             chatLine(QJsonObject{{"role", "assistant"}, {"content", ""}}, true)}}},
             QJsonObject{{"lines",
                          QJsonArray{chatLine(
                              QJsonObject{{"role", "assistant"}, {"content", "Fait."}}, true)}}}}}};
}

// A model server that answers one request with a write of `file`, then "Fait.".
QJsonObject writeScript(const QString& file) {
    return oneCallScript("write", {{"path", file}, {"content", "contenu"}});
}

// The disk cannot take the conversation (a file-size limit on the program, its signal
// ignored): the run says so and fails, whatever the answer.
TEST(MissionRunTest, ConversationThatCannotBeSavedIsReportedAndExitsOne) {
    ModelServerProcess server(writeScript("a.txt"));
    ASSERT_FALSE(server.host().isEmpty());
    const QString request = "Ecris a.txt. " + QString(12'000, u'x');

    const KorvuRun run =
        runKorvu({"--mission", "demo", request}, server.environment(), KORVU_PATH, [] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{8192, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });

    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("\nConversation non enregistree : File too large\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("[write] "));
}

// Missions started together on one project keep each other's work: both conversations with
// their titles, every usage line, the workspace's files in its restore points. Two pairs here;
// bench/ runs fifty.
// Each pair is two whole program runs (about 15 s on a loaded machine): over 10 s in all.
TEST(MissionRunTest, PairsStartedTogetherOnOneProjectKeepBothRuns) {
    ProjectManager::shared().loadProjects();
    EXPECT_TRUE(ProjectManager::shared().createProject("commun", QString()).ok());
    constexpr int pairs = 2;
    for (int pair = 0; pair < pairs; ++pair) {
        std::array<std::unique_ptr<ModelServerProcess>, 2> servers;
        std::array<QProcess, 2> runs;
        for (int side = 0; side < 2; ++side) {
            const QString file = QString("%1%2.txt").arg(side ? 'b' : 'a').arg(pair);
            servers[side] = std::make_unique<ModelServerProcess>(writeScript(file));
            ASSERT_FALSE(servers[side]->host().isEmpty());
            runs[side].setProcessEnvironment(servers[side]->environment());
        }
        for (int side = 0; side < 2; ++side)
            runs[side].start(
                KORVU_PATH,
                {"--mission", "commun", QString("Ecris %1%2.txt").arg(side ? 'b' : 'a').arg(pair)});
        for (QProcess& run : runs) {
            ASSERT_TRUE(TestWait::until([&] { return run.state() == QProcess::NotRunning; },
                                        std::chrono::minutes(5)));
            EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardOutput().toStdString();
        }
    }

    QMap<QString, int> finished;
    QStringList untitled;
    for (const Conversation& c : ProjectManager::shared().loadConversations("commun")) {
        if (c.messages.isEmpty()) continue;
        if (c.messages.last().content == "Fait.") ++finished[c.messages.first().content];
        // Its title is asked of the model as the turn closes: on disk before the run exits.
        if (!c.titre || c.titre->isEmpty()) untitled.append(c.messages.first().content);
    }
    EXPECT_EQ(untitled, QStringList());
    EXPECT_EQ(finished.size(), 2 * pairs) << QStringList(finished.keys()).join(", ").toStdString();
    for (int count : finished)
        EXPECT_EQ(count, 1);

    // Two answered steps each: the write, then the answer.
    QFile usage(AppPaths::dataDir() + "/usage.jsonl");
    ASSERT_TRUE(usage.open(QIODevice::ReadOnly));
    EXPECT_EQ(usage.readAll().count("\"project\":\"commun\""), 2 * 2 * pairs);

    QProcess git;
    git.setWorkingDirectory(ProjectManager::shared().workspaceURL("commun"));
    git.start("git", {"ls-tree", "--name-only", "HEAD"});
    ASSERT_TRUE(git.waitForFinished());
    QStringList tracked =
        QString::fromUtf8(git.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    tracked.sort();
    QStringList written;
    for (int pair = 0; pair < pairs; ++pair)
        written << QString("a%1.txt").arg(pair) << QString("b%1.txt").arg(pair);
    written.sort();
    EXPECT_EQ(tracked, written);
}

TEST(MissionRunTest, FailingModelServerGivesANonZeroExit) {
    QJsonArray failures;
    for (int i = 0; i < 20; ++i)
        failures.append(QJsonObject{{"status", 500}, {"body", R"({"error": "panne"})"}});
    ModelServerProcess server(
        {{"models", QJsonArray{QJsonObject{{"name", "gemma4:12b"}}}}, {"chats", failures}});
    ASSERT_FALSE(server.host().isEmpty());

    const KorvuRun run = runKorvu({"--mission", "demo", "Dis bonjour."}, server.environment());

    EXPECT_NE(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.startsWith("=== OUTILS APPELES ===\n"));
}

// The plan-first run with no model server at all: its report ends with the cause, not with
// the plan's header alone, and the exit code says it failed.
TEST(MissionRunTest, PlanRunWithTheModelServerDownSaysWhy) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("OLLAMA_HOST", "127.0.0.1:" + QString::number(LoopbackPorts::unused()));

    const KorvuRun run =
        runKorvu({"--mission-plan", "plan_sans_serveur", "Dis bonjour."}, environment);

    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    const QStringList printed = run.out.split('\n', Qt::SkipEmptyParts);
    const qsizetype pending = printed.indexOf("plan en attente de validation : false");
    ASSERT_GE(pending, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Le moteur local ne repond pas sur cet ordinateur"))
        << run.out.toStdString();
}

// What the program mapped, as the dynamic loader logs it (LD_DEBUG=files): each process the
// run started writes its own log; the program's is the one that loaded its own library.
class LoaderLog {
public:
    [[nodiscard]] QProcessEnvironment environment(QProcessEnvironment base) const {
        base.insert("LD_DEBUG", "files");
        base.insert("LD_DEBUG_OUTPUT", m_folder.filePath("ld"));
        return base;
    }
    [[nodiscard]] QString program() const { return only("libkorvu_app.so", "the program"); }
    // The web worker's: the loader names it as what needs its libraries.
    [[nodiscard]] QString worker() const { return only("/korvu-web-worker", "the web worker"); }

private:
    [[nodiscard]] QString only(const QString& mark, const std::string& what) const {
        QString found;
        for (const QString& name : QDir(m_folder.path()).entryList(QDir::Files)) {
            const QString log = contentOf(m_folder.filePath(name));
            if (!log.contains(mark)) continue;
            EXPECT_TRUE(found.isEmpty()) << "two logs of " << what;
            found = log;
        }
        return found;
    }

    QTemporaryDir m_folder;
};

// The web engine, Qt Quick and the PDF reader are big and slow to map: a run maps each only
// when one of its tools needs it, and that tool then works as in the window. About 15 s: four
// runs of the program, one of which starts the web engine.
TEST(MissionRunTest, MapsTheWebEngineAndThePdfReaderOnlyForTheToolsThatNeedThem) {
    const QStringList web{"libQt6WebEngineCore.so", "libQt6Quick.so"};
    // The platform plugins a graphical application object opens.
    const QStringList graphical{"libqoffscreen.so", "libqxcb.so", "libqwayland"};
    const QString pdf = "libpoppler.so";

    {
        SCOPED_TRACE("a run that only writes");
        ModelServerProcess server(writeScript("seul.txt"));
        ASSERT_FALSE(server.host().isEmpty());
        LoaderLog loader;
        const KorvuRun run = runKorvu({"--mission", "sans-web", "Ecris seul.txt"},
                                      loader.environment(server.environment()));
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        const QString log = loader.program();
        ASSERT_FALSE(log.isEmpty());
        for (const QString& library : web + QStringList{pdf})
            EXPECT_FALSE(log.contains(library)) << library.toStdString();
    }
    {
        // The keychain's client (libsecret, GIO, GObject, libgcrypt...) is opened on the first
        // access that has a bus to reach; without one, the run never maps it.
        SCOPED_TRACE("a run without a session bus");
        ModelServerProcess server(writeScript("sans-bus.txt"));
        ASSERT_FALSE(server.host().isEmpty());
        QTemporaryDir runtime;
        QProcessEnvironment environment = server.environment();
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        LoaderLog loader;
        const KorvuRun run = runKorvu({"--mission", "sans-bus", "Ecris sans-bus.txt"},
                                      loader.environment(environment));
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        const QString log = loader.program();
        ASSERT_FALSE(log.isEmpty());
        for (const QString& library : {"libkorvu_secrets.so", "libsecret-1.so", "libgio-2.0.so"})
            EXPECT_FALSE(log.contains(library)) << library.toStdString();
    }
    {
        SCOPED_TRACE("a run that reads a PDF");
        const Project project = *ProjectManager::shared().createProject("lecture-pdf", "");
        const QString path =
            QDir(ProjectManager::shared().workspaceURL(project.id)).filePath("note.pdf");
        {
            QPdfWriter writer(path);
            QPainter painter(&writer);
            painter.setFont(QFont("DejaVu Sans", 12));
            painter.drawText(QRect(200, 200, 8000, 3000), Qt::AlignLeft, "texte-du-pdf-17");
        }
        ModelServerProcess server(oneCallScript("read", {{"path", "note.pdf"}}));
        ASSERT_FALSE(server.host().isEmpty());
        LoaderLog loader;
        const KorvuRun run = runKorvu({"--mission", project.id, "Lis note.pdf"},
                                      loader.environment(server.environment()));
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        // The page's text went back to the model.
        bool sent = false;
        for (const QJsonObject& request : server.requests("/api/chat"))
            sent = sent || QJsonDocument(request).toJson().contains("texte-du-pdf-17");
        EXPECT_TRUE(sent);
        const QString log = loader.program();
        EXPECT_TRUE(log.contains(pdf));
        for (const QString& library : web)
            EXPECT_FALSE(log.contains(library)) << library.toStdString();
    }
    {
        // The page check runs in the web worker: the program itself maps neither the web
        // engine nor a graphical platform.
        SCOPED_TRACE("a page check");
        const Project project = *ProjectManager::shared().createProject("page-en-panne", "");
        writeFile(QDir(ProjectManager::shared().workspaceURL(project.id)).filePath("index.html"),
                  "<!doctype html><html><body><h1>Titre</h1>"
                  "<script>throw new Error('panne-du-script-43');</script></body></html>");
        LoaderLog loader;
        const KorvuRun run = runKorvu({"--check", project.id},
                                      loader.environment(QProcessEnvironment::systemEnvironment()));
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("panne-du-script-43")) << run.out.toStdString();
        const QString log = loader.program();
        ASSERT_FALSE(log.isEmpty());
        for (const QString& library : web + graphical + QStringList{pdf})
            EXPECT_FALSE(log.contains(library)) << library.toStdString();
        const QString worker = loader.worker();
        ASSERT_FALSE(worker.isEmpty());
        for (const QString& library : web + QStringList{"libqoffscreen.so"})
            EXPECT_TRUE(worker.contains(library)) << library.toStdString();
    }
}

// What the tools answered, as the model was sent it: the tool messages of the fullest request.
QStringList toolAnswers(const ModelServerProcess& server) {
    QStringList answers;
    for (const QJsonObject& request : server.requests("/api/chat")) {
        QStringList these;
        const QJsonObject body =
            QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
        for (const QJsonValue& message : body.value("messages").toArray()) {
            if (message.toObject().value("role").toString() == "tool")
                these.append(message.toObject().value("content").toString());
        }
        if (these.size() > answers.size()) answers = these;
    }
    return answers;
}

// The web workers that `parent` started and that run now.
std::set<qint64> webWorkersOf(qint64 parent) {
    std::set<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromLatin1(stat.readAll());
        // pid (comm) state ppid ...; the name is cut to 15 characters.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || !line.mid(0, close).endsWith("(korvu-web-worke")) continue;
        const QStringList rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest.at(0) != "Z" && rest.at(1).toLongLong() == parent)
            found.insert(pid);
    }
    return found;
}

bool processRuns(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QString line = QString::fromLatin1(stat.readAll());
    return !line.mid(line.lastIndexOf(')') + 2).startsWith('Z');
}

// A run of the program whose web workers are watched while it runs; `onWorker` is called once
// for each new one.
struct WatchedRun {
    KorvuRun run;
    std::set<qint64> workers;
};

WatchedRun runWatchingWorkers(const QStringList& arguments, const QProcessEnvironment& environment,
                              const std::function<void(qint64)>& onWorker = {}) {
    QProcess korvu;
    korvu.setProcessEnvironment(environment);
    korvu.start(KORVU_PATH, arguments);
    WatchedRun watched;
    const bool ended = TestWait::until(
        [&] {
            for (const qint64 pid : webWorkersOf(korvu.processId())) {
                if (watched.workers.insert(pid).second && onWorker) onWorker(pid);
            }
            return korvu.state() == QProcess::NotRunning;
        },
        std::chrono::minutes(5));
    if (!ended) {
        korvu.kill();
        korvu.waitForFinished();
        ADD_FAILURE() << "korvu did not end";
    }
    watched.run.out = QString::fromUtf8(korvu.readAllStandardOutput());
    watched.run.err = QString::fromUtf8(korvu.readAllStandardError());
    watched.run.exitCode = korvu.exitStatus() == QProcess::NormalExit ? korvu.exitCode() : -1;
    return watched;
}

const char* const brokenPage = "<!doctype html><html><head><title>Panne</title></head><body>"
                               "<button>Envoyer-71</button>"
                               "<script>throw new Error('panne-du-script-43');</script>"
                               "</body></html>";

// The modes that draw, where no display is named and where the one named cannot be opened (a
// stale one over ssh): each falls back to drawing off screen, never Qt's abort. A whole
// self-test and two starts of the web engine: a few minutes on a loaded machine.
struct DisplayCase {
    const char* name;
    const char* display; // DISPLAY, unset when null
    const char* fallbackLine;
};

void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class ModesWithoutADisplayTest : public testing::TestWithParam<DisplayCase> {
protected:
    QProcessEnvironment environment(QProcessEnvironment base) const {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            base.remove(name);
        if (GetParam().display) base.insert("DISPLAY", GetParam().display);
        return base;
    }
    // The errors a mode printed: Qt's abort message never, the fallback's line when one is due.
    void expectFallbackSaid(const KorvuRun& run, const char* mode) const {
        EXPECT_FALSE(run.err.contains("einstalling")) << mode << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("Could not load the Qt platform plugin"))
            << mode << run.err.toStdString();
        if (GetParam().fallbackLine)
            EXPECT_TRUE(run.err.contains(GetParam().fallbackLine)) << mode << run.err.toStdString();
        else
            EXPECT_FALSE(run.err.contains("hors ecran")) << mode << run.err.toStdString();
    }
};

TEST_P(ModesWithoutADisplayTest, SelfTestCheckAndMissionDrawOffScreen) {
    const KorvuRun selftest =
        runKorvu({"--live", "--selftest"}, environment(QProcessEnvironment::systemEnvironment()));
    EXPECT_EQ(selftest.exitCode, 0) << selftest.out.toStdString() << selftest.err.toStdString();
    EXPECT_TRUE(selftest.out.startsWith("Korvu \u2014 auto-test\n"));
    EXPECT_TRUE(
        selftest.out.contains("  ok   une page HTML se convertit en PDF via le moteur de rendu"))
        << selftest.out.toStdString();
    expectFallbackSaid(selftest, "--selftest: ");

    const Project project = *ProjectManager::shared().createProject("sans-ecran", "");
    writeFile(QDir(ProjectManager::shared().workspaceURL(project.id)).filePath("index.html"),
              brokenPage);
    OwnTemporaryFolder temporary;
    const KorvuRun check = runKorvu({"--check", project.id}, environment(temporary.environment()));
    // The page was drawn and checked: its script's error is the check's failure.
    EXPECT_EQ(check.exitCode, 1) << check.err.toStdString();
    EXPECT_TRUE(check.out.contains("panne-du-script-43")) << check.out.toStdString();
    EXPECT_TRUE(contentOf(valueAfter(check.out, "Capture : ")).startsWith("\x89PNG"));
    expectFallbackSaid(check, "--check: ");

    ModelServerProcess server(callsScript({{"check", {{"path", "index.html"}}}}));
    ASSERT_FALSE(server.host().isEmpty());
    const KorvuRun mission =
        runKorvu({"--mission", project.id, "Verifie la page."}, environment(server.environment()));
    EXPECT_NE(mission.exitCode, -1) << mission.err.toStdString();
    const QStringList answers = toolAnswers(server);
    ASSERT_EQ(answers.size(), 1) << mission.out.toStdString() << mission.err.toStdString();
    EXPECT_TRUE(answers.at(0).contains("panne-du-script-43")) << answers.at(0).toStdString();
    expectFallbackSaid(mission, "--mission: ");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModesWithoutADisplayTest,
    testing::Values(DisplayCase{"NoDisplay", nullptr, nullptr},
                    // A display number no X server listens on (xvfb-run picks from 99 down).
                    DisplayCase{"DisplayThatCannotBeOpened", ":987",
                                "korvu : l'affichage :987 ne s'ouvre pas, le rendu se fait hors "
                                "ecran."}),
    [](const auto& info) { return std::string(info.param.name); });

// A mission runs the page check, the browser pilot and the PDF export in the web worker and
// gets their usual answers; the worker ends with the run. Starting the web engine takes a few
// seconds on a loaded machine, and the pilot waits for the page's own scripts: about 10 to 15 s.
TEST(MissionRunTest, PageCheckAndPilotRunInTheWebWorkerAndEndWithTheRun) {
    const Project project = *ProjectManager::shared().createProject("pages-du-worker", "");
    writeFile(QDir(ProjectManager::shared().workspaceURL(project.id)).filePath("index.html"),
              brokenPage);
    ModelServerProcess server(callsScript({{"check", {{"path", "index.html"}}},
                                           {"naviguer", {{"url", "index.html"}}},
                                           {"document", {{"path", "index.html"}}}}));
    ASSERT_FALSE(server.host().isEmpty());

    const WatchedRun watched = runWatchingWorkers(
        {"--mission", project.id, "Verifie la page puis ouvre-la."}, server.environment());

    // The page's error stays unfixed, which ends the run as a failure: but not a crash.
    EXPECT_EQ(watched.run.exitCode, 1) << watched.run.out.toStdString();
    const QStringList answers = toolAnswers(server);
    ASSERT_EQ(answers.size(), 3) << answers.join("\n---\n").toStdString();
    EXPECT_TRUE(answers.at(0).startsWith("URL testee : http://")) << answers.at(0).toStdString();
    EXPECT_TRUE(answers.at(0).contains("Titre : Panne")) << answers.at(0).toStdString();
    EXPECT_TRUE(answers.at(0).contains("PROBLEMES A CORRIGER :"));
    EXPECT_TRUE(answers.at(0).contains("panne-du-script-43"));
    // Under the preview server's secret, the address's first part.
    EXPECT_TRUE(QRegularExpression("^Page chargee : http://(localhost|127\\.0\\.0\\.1):\\d+/"
                                   "[A-Za-z0-9_-]+/index\\.html\\nPage : http://")
                    .match(answers.at(1))
                    .hasMatch())
        << answers.at(1).toStdString();
    EXPECT_TRUE(answers.at(1).contains("ELEMENTS INTERACTIFS :"));
    EXPECT_TRUE(answers.at(1).contains("Envoyer-71")) << answers.at(1).toStdString();
    EXPECT_TRUE(answers.at(2).startsWith("Document cree : index.pdf ("))
        << answers.at(2).toStdString();
    const QString pdf =
        QDir(ProjectManager::shared().workspaceURL(project.id)).filePath("index.pdf");
    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.read(5) == "%PDF-");

    // One worker served both tools, and did not outlive the run.
    EXPECT_EQ(watched.workers.size(), 1u) << watched.run.err.toStdString();
    for (const qint64 pid : watched.workers)
        EXPECT_TRUE(TestWait::until([&] { return !processRuns(pid); }, std::chrono::seconds(30)))
            << pid;
}

// A worker that dies during a check fails that check, never passes it; the next check starts
// a new worker. Two starts of the web engine: about 10 to 15 s on a loaded machine.
TEST(MissionRunTest, WorkerKilledMidCheckFailsItAndTheNextCheckStartsANewOne) {
    const Project project = *ProjectManager::shared().createProject("worker-tue", "");
    writeFile(QDir(ProjectManager::shared().workspaceURL(project.id)).filePath("index.html"),
              brokenPage);
    ModelServerProcess server(
        callsScript({{"check", {{"path", "index.html"}}}, {"check", {{"path", "index.html"}}}}));
    ASSERT_FALSE(server.host().isEmpty());

    int killed = 0;
    // The first worker is killed as soon as it is seen: its check was sent with its start.
    const WatchedRun watched =
        runWatchingWorkers({"--mission", project.id, "Verifie la page deux fois."},
                           server.environment(), [&](qint64 pid) {
                               if (killed++ == 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
                           });

    // Both checks fail: a failed run, but no crash.
    EXPECT_EQ(watched.run.exitCode, 1) << watched.run.out.toStdString();
    const QStringList answers = toolAnswers(server);
    ASSERT_EQ(answers.size(), 2) << answers.join("\n---\n").toStdString();
    EXPECT_TRUE(answers.at(0).contains("PROBLEMES A CORRIGER :")) << answers.at(0).toStdString();
    EXPECT_TRUE(answers.at(0).contains("Moteur web indisponible : "))
        << answers.at(0).toStdString();
    EXPECT_FALSE(answers.at(0).contains("panne-du-script-43"));
    EXPECT_TRUE(answers.at(1).contains("panne-du-script-43")) << answers.at(1).toStdString();
    EXPECT_EQ(watched.workers.size(), 2u);
    EXPECT_TRUE(watched.run.out.contains("[check] ") && watched.run.out.contains("-> ERREUR"))
        << watched.run.out.toStdString();
}

// A program killed outright takes its web worker with it: nothing is left to hold the web
// engine's memory.
TEST(MissionRunTest, WorkerDiesWithAProgramKilledMidCheck) {
    const Project project = *ProjectManager::shared().createProject("programme-tue", "");
    writeFile(QDir(ProjectManager::shared().workspaceURL(project.id)).filePath("index.html"),
              brokenPage);
    ModelServerProcess server(callsScript({{"check", {{"path", "index.html"}}}}));
    ASSERT_FALSE(server.host().isEmpty());

    const WatchedRun watched = runWatchingWorkers(
        {"--mission", project.id, "Verifie la page."}, server.environment(), [](qint64 pid) {
            QFile stat(QString("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) return;
            const QString line = QString::fromLatin1(stat.readAll());
            const qint64 parent =
                line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
            if (parent > 1) ::kill(static_cast<pid_t>(parent), SIGKILL);
        });

    EXPECT_EQ(watched.run.exitCode, -1);
    ASSERT_EQ(watched.workers.size(), 1u);
    const qint64 worker = *watched.workers.begin();
    EXPECT_TRUE(TestWait::until([&] { return !processRuns(worker); }, std::chrono::seconds(30)));
}

// Killed mid-turn, a run keeps in its conversation file the request and every step whose
// result was fed back to the model, and the files those steps wrote, whether or not they had
// reached the disk yet; what the killed step was doing is lost, as is the restore point that the
// turn's end would have made.
TEST(MissionRunTest, KillMidTurnKeepsEveryFinishedStep) {
    QJsonArray chats;
    for (int step = 1; step <= 3; ++step) {
        const QJsonObject call{
            {"function",
             QJsonObject{{"name", "write"},
                         {"arguments",
                          QJsonObject{{"path", QString("f%1.txt").arg(step)}, {"content", "x"}}}}}};
        const QJsonObject message{
            {"role", "assistant"}, {"content", ""}, {"tool_calls", QJsonArray{call}}};
        chats.append(QJsonObject{
            {"lines",
             QJsonArray{chatLine(message, false),
                        chatLine(QJsonObject{{"role", "assistant"}, {"content", ""}}, true)}}});
    }
    // The fourth request is answered long after the kill.
    chats.append(QJsonObject{
        {"lines",
         QJsonArray{chatLine(QJsonObject{{"role", "assistant"}, {"content", "Fini."}}, true)}},
        {"delayMs", 600'000}});
    ModelServerProcess server(
        {{"models", QJsonArray{QJsonObject{{"name", "gemma4:12b"},
                                           {"capabilities", QJsonArray{"completion", "tools"}}}}},
         {"chats", chats}});
    ASSERT_FALSE(server.host().isEmpty());

    QProcess korvu;
    korvu.setProcessEnvironment(server.environment());
    korvu.start(KORVU_PATH, {"--mission", "coupe", "Ecris trois fichiers."});
    ASSERT_TRUE(TestWait::until([&] { return server.requests("/api/chat").size() >= 4; },
                                std::chrono::minutes(5)));
    ::kill(static_cast<pid_t>(korvu.processId()), SIGKILL);
    ASSERT_TRUE(korvu.waitForFinished());

    const QList<Conversation> conversations = ProjectManager::shared().loadConversations("coupe");
    ASSERT_EQ(conversations.size(), 1);
    QStringList kept;
    for (const ChatMessage& message : conversations.first().messages) {
        if (message.role == "user") kept << "user: " + message.content;
        for (const ToolInvocation& tool : message.tools.value_or(QList<ToolInvocation>()))
            kept << tool.tool + ": " + tool.label + (tool.isError ? " (erreur)" : "");
    }
    EXPECT_EQ(kept.size(), 4) << kept.join('\n').toStdString();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(kept.first(), "user: Ecris trois fichiers.");
    for (const QString& line : kept.mid(1))
        EXPECT_TRUE(line.startsWith("write: ") && !line.endsWith("(erreur)")) << line.toStdString();
    // The files those steps wrote are all there, whole, though none had been synced yet.
    const QDir workspace(ProjectManager::shared().workspaceURL("coupe"));
    for (int step = 1; step <= 3; ++step) {
        QFile file(workspace.filePath(QString("f%1.txt").arg(step)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_EQ(file.readAll(), "x");
    }
}

// A run ends cleanly after its report: what owns a thread (the model client's HTTP thread) is
// gone before the application object. A crash there was seen about once in 180 runs, so the
// runs are many: 50 short ones take 30 s to a minute on a loaded machine. bench/mission-exits.sh
// makes the same check with as many runs as asked.
TEST(MissionRunTest, ManyShortRunsAllExitZero) {
    // With no script, the stand-in answers every chat with "ok": one step, then the title.
    ModelServerProcess server(
        {{"models", QJsonArray{QJsonObject{{"name", "gemma4:12b"},
                                           {"capabilities", QJsonArray{"completion", "tools"}}}}}});
    ASSERT_FALSE(server.host().isEmpty());
    QStringList failures;
    for (int run = 1; run <= 50; ++run) {
        const KorvuRun ended = runKorvu({"--mission", "court", "Dis ok."}, server.environment());
        if (ended.exitCode != 0)
            failures
                << QString("run %1 ended with %2:\n%3").arg(run).arg(ended.exitCode).arg(ended.err);
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
}

} // namespace
