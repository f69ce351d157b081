#include "store/RestorePoints.h"

#include "core/AppPaths.h"
#include "store/ProjectStore.h"
#include "store/WorkspaceFiles.h"
#include "support/FileSizeLimit.h"
#include "support/LockHolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Readable failure messages for Qt strings.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QStringList labels(const QList<Checkpoint>& points) {
    QStringList result;
    for (const auto& point : points)
        result << point.label;
    return result;
}

// Runs the real git as a user (or a planted command) would, in `folder`.
void plainGit(const QString& folder, const QStringList& args) {
    QProcess git;
    git.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* key : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        environment.insert(key, "Agent");
    for (const char* key : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        environment.insert(key, "agent@example.invalid");
    git.setProcessEnvironment(environment);
    git.start("/usr/bin/git", args);
    ASSERT_TRUE(git.waitForFinished(-1));
}

// Makes `repo`'s configuration name programs in every way git could run one for a restore
// point, each leaving a trace in `trace` (a file outside the workspace) when it runs.
void plantPrograms(const QString& repo, const QString& trace) {
    const QString run = "touch '" + trace + "'; cat";
    plainGit(repo, {"config", "filter.evil.clean", run});
    plainGit(repo, {"config", "filter.evil.smudge", run});
    plainGit(repo, {"config", "filter.evil.required", "true"});
    plainGit(repo, {"config", "diff.evil.textconv", "touch '" + trace + "'; cat"});
    plainGit(repo, {"config", "core.fsmonitor", "touch '" + trace + "'; true"});
    plainGit(repo, {"config", "commit.gpgSign", "true"});
    plainGit(repo, {"config", "gpg.program", "touch '" + trace + "'; false"});
    writeFile(repo + "/.gitattributes", "* filter=evil diff=evil\n");
    writeFile(repo + "/.git/hooks/pre-commit", "#!/bin/sh\ntouch '" + trace.toUtf8() + "'\n");
    QFile::setPermissions(repo + "/.git/hooks/pre-commit",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The restore points on their own, over a store and workspace files of their own.
class RestorePointsTest : public testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(ProjectStore::rootDir());
        project = store.createProject("Points", "")->id;
        workspace = files.workspaceURL(project);
    }

    ProjectStore store;
    WorkspaceFiles files{store};
    RestorePoints points{store, files};
    QString project;
    QString workspace;
};

TEST_F(RestorePointsTest, EventLoopKeepsTurningDuringARestorePointOnTwentyThousandFiles) {
    for (int folder = 0; folder < 200; ++folder) {
        const QString dir = QString("%1/module%2").arg(workspace).arg(folder);
        QDir().mkpath(dir);
        for (int file = 0; file < 100; ++file) {
            QFile out(QString("%1/file%2.js").arg(dir).arg(file));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QString("export const v%1 = %2;\n").arg(file).arg(folder).toUtf8());
        }
    }

    QElapsedTimer clock;
    QList<qint64> ticks;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks << clock.elapsed(); });
    clock.start();
    timer.start();
    QCoro::waitFor(points.checkpoint(project, "avant : vingt mille fichiers"));
    const qint64 duration = clock.elapsed();
    timer.stop();

    EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(project))),
              QStringList{"avant : vingt mille fichiers"});
    // Blocking would show as one gap spanning the whole run; a loaded machine may delay
    // single ticks, never by half of a run that long.
    ticks.prepend(0);
    ticks.append(duration);
    qint64 longestGap = 0;
    for (qsizetype i = 1; i < ticks.size(); ++i)
        longestGap = std::max(longestGap, ticks[i] - ticks[i - 1]);
    EXPECT_GE(ticks.size() - 2, 3) << "the restore point took " << duration << " ms";
    EXPECT_LT(longestGap, std::max<qint64>(duration / 2, 1000))
        << "the restore point took " << duration << " ms";
}

TEST_F(RestorePointsTest, OperationsOfOneProjectRunOneAtATimeInOrder) {
    writeFile(workspace + "/a.txt", "un");
    // Started together, not awaited in turn: the listing must wait for the point before it.
    auto first = points.checkpoint(project, "premier");
    auto listed = points.checkpoints(project);
    auto head = points.checkpointHead(project);
    QCoro::waitFor(first);
    const QList<Checkpoint> list = QCoro::waitFor(listed);
    EXPECT_EQ(labels(list), QStringList{"premier"});
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(QCoro::waitFor(head), list[0].id);
}

TEST_F(RestorePointsTest, ProjectsDoNotWaitForEachOther) {
    const QString other = store.createProject("Autre", "")->id;
    writeFile(workspace + "/a.txt", "un");
    writeFile(files.workspaceURL(other) + "/b.txt", "deux");
    auto mine = points.checkpoint(project, "le mien");
    auto theirs = points.checkpoint(other, "le leur");
    QCoro::waitFor(mine);
    QCoro::waitFor(theirs);
    EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(project))), QStringList{"le mien"});
    EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(other))), QStringList{"le leur"});
}

TEST_F(RestorePointsTest, RestoresAFileLargerThanAnOutputCapWhole) {
    QByteArray big(5'000'000, 'x');
    for (qsizetype i = 0; i < big.size(); i += 97)
        big[i] = char('a' + i % 26);
    writeFile(workspace + "/big.bin", big);
    QCoro::waitFor(points.checkpoint(project, "grand"));
    const QString id = *QCoro::waitFor(points.checkpointHead(project));
    writeFile(workspace + "/big.bin", "petit");

    EXPECT_TRUE(QCoro::waitFor(points.restoreFile(project, "big.bin", id)));
    QFile restored(workspace + "/big.bin");
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(restored.readAll() == big);
}

class PlantedPrograms : public RestorePointsTest {
protected:
    void SetUp() override {
        RestorePointsTest::SetUp();
        trace = QDir::homePath() + "/program-ran";
    }
    QString trace;
};

TEST_F(PlantedPrograms, NestedRepositoryOfTheWorkspaceNeverRunsItsPrograms) {
    writeFile(workspace + "/page.html", "<p>un</p>");
    QCoro::waitFor(points.checkpoint(project, "avant"));
    const QString first = *QCoro::waitFor(points.checkpointHead(project));

    // A command makes a repository of its own inside the workspace.
    const QString nested = workspace + "/outil";
    QDir().mkpath(nested);
    plainGit(nested, {"init", "-q"});
    writeFile(nested + "/code.txt", "un");
    plainGit(nested, {"add", "-A"});
    plainGit(nested, {"-c", "commit.gpgSign=false", "commit", "-q", "-m", "x"});
    plantPrograms(nested, trace);
    QCoro::waitFor(points.checkpoint(project, "apres : outil"));
    writeFile(nested + "/code.txt", "deux");
    writeFile(workspace + "/page.html", "<p>deux</p>");
    QCoro::waitFor(points.checkpoint(project, "apres : encore"));
    EXPECT_TRUE(QCoro::waitFor(points.restore(project, first)));

    EXPECT_FALSE(QFileInfo::exists(trace));
    EXPECT_GE(QCoro::waitFor(points.checkpoints(project)).size(), 3);
}

TEST_F(PlantedPrograms, NestedRepositoryIsNeverAskedForItsStatus) {
    writeFile(workspace + "/page.html", "<p>un</p>");
    QCoro::waitFor(points.checkpoint(project, "avant"));
    const QString first = *QCoro::waitFor(points.checkpointHead(project));
    const QString nested = workspace + "/outil";
    QDir().mkpath(nested);
    plainGit(nested, {"init", "-q"});
    writeFile(nested + "/code.txt", "un");
    plainGit(nested, {"add", "-A"});
    plainGit(nested, {"-c", "commit.gpgSign=false", "commit", "-q", "-m", "x"});
    plantPrograms(nested, trace);
    QCoro::waitFor(points.checkpoint(project, "outil"));

    // Rewritten with as many bytes, the file can be told unchanged only by its content, which
    // the nested repository's status reads through its clean filter.
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Step> steps{
        {"restore point", [&] { QCoro::waitFor(points.checkpoint(project, "encore")); }},
        {"one-file restore",
         [&] { EXPECT_TRUE(QCoro::waitFor(points.restoreFile(project, "page.html", first))); }},
        {"whole restore", [&] { EXPECT_TRUE(QCoro::waitFor(points.restore(project, first))); }},
    };
    for (const Step& step : steps) {
        writeFile(nested + "/code.txt", "do");
        writeFile(workspace + "/page.html", "<p>deux</p>");
        step.run();
        EXPECT_FALSE(QFileInfo::exists(trace)) << step.name;
        QFile::remove(trace);
    }
    // The nested repository's files were left alone.
    QFile code(nested + "/code.txt");
    ASSERT_TRUE(code.open(QIODevice::ReadOnly));
    EXPECT_EQ(code.readAll(), "do");
    EXPECT_TRUE(QFileInfo::exists(nested + "/.git/HEAD"));
}

TEST_F(PlantedPrograms, ConfigurationWrittenIntoTheApplicationsRepositoryNeverRuns) {
    writeFile(workspace + "/a.txt", "un");
    QCoro::waitFor(points.checkpoint(project, "avant"));
    const QString first = *QCoro::waitFor(points.checkpointHead(project));
    // Written outside any sandbox (the setting is off, or a process older than the
    // repository): hooks, filters, drivers, monitor and signer of the repository's own.
    plantPrograms(workspace, trace);
    plainGit(workspace, {"config", "core.worktree", QDir::homePath()});
    writeFile(workspace + "/a.txt", "deux");
    QCoro::waitFor(points.checkpoint(project, "apres"));
    EXPECT_TRUE(QCoro::waitFor(points.restoreFile(project, "a.txt", first)));
    EXPECT_TRUE(QCoro::waitFor(points.restore(project, first)));
    EXPECT_EQ(QCoro::waitFor(points.fileContent(project, "a.txt", first)), "un");

    EXPECT_FALSE(QFileInfo::exists(trace));
    EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(project))).value(0),
              "retour au point " + first.left(7));
    QFile restored(workspace + "/a.txt");
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), "un");
}

TEST_F(PlantedPrograms, AttributesRewrittenInTheApplicationsRepositoryAreMadeNeutralAgain) {
    writeFile(workspace + "/a.txt", "un");
    QCoro::waitFor(points.checkpoint(project, "avant"));
    const QString first = *QCoro::waitFor(points.checkpointHead(project));
    plantPrograms(workspace, trace);
    // The repository's own attributes outrank the neutral ones it was given.
    writeFile(workspace + "/.git/info/attributes", "* filter=evil diff=evil\n");
    writeFile(workspace + "/a.txt", "deux");
    QCoro::waitFor(points.checkpoint(project, "apres"));
    EXPECT_TRUE(QCoro::waitFor(points.restoreFile(project, "a.txt", first)));

    EXPECT_FALSE(QFileInfo::exists(trace));
    EXPECT_EQ(QCoro::waitFor(points.fileContent(project, "a.txt", first)), "un");
    QFile restored(workspace + "/a.txt");
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), "un");
}

TEST_F(PlantedPrograms, RepositoryPlantedWithTheMarkerRunsNoneOfItsPrograms) {
    // Before the project's first restore point, a command plants a repository that looks
    // like the application's own: its marker makes it one, but nothing it names runs.
    writeFile(workspace + "/a.txt", "un");
    plainGit(workspace, {"init", "-q", "-b", "principal"});
    writeFile(workspace + "/.git/lomik-agent-repo", "1");
    plantPrograms(workspace, trace);

    EXPECT_TRUE(QCoro::waitFor(points.checkpoint(project, "avant")));
    writeFile(workspace + "/a.txt", "deux");
    EXPECT_TRUE(QCoro::waitFor(points.checkpoint(project, "apres")));
    EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(project))), QStringList({"apres", "avant"}));
    QCoro::waitFor(points.maintain(project));
    EXPECT_FALSE(QFileInfo::exists(trace));
}

// Runs `command` through the shell in `folder`, as a user restoring a backup would.
void shell(const QString& folder, const QString& command) {
    QProcess run;
    run.setWorkingDirectory(folder);
    run.start("/bin/sh", {"-c", command});
    ASSERT_TRUE(run.waitForFinished(-1));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
}

struct RepositoryCase {
    const char* name;
    // What happens to the repository after its first restore point, in the workspace.
    std::function<void(const QString& workspace)> change;
    bool ours;
};

class RepositoryKnown : public RestorePointsTest,
                        public testing::WithParamInterface<RepositoryCase> {};

// The application's repository is the one holding its marker file, however the folder came
// back; the record kept outside the workspace never disowns it.
TEST_P(RepositoryKnown, ByItsMarkerFile) {
    writeFile(workspace + "/a.txt", "un");
    ASSERT_TRUE(QCoro::waitFor(points.checkpoint(project, "avant")));
    GetParam().change(workspace);

    EXPECT_EQ(RestorePoints::holdsAppOwnedRepo(workspace), GetParam().ours);
    EXPECT_EQ(points.hasForeignRepo(project), !GetParam().ours);
    writeFile(workspace + "/a.txt", "deux");
    const CheckpointOutcome next = QCoro::waitFor(points.checkpoint(project, "apres"));
    EXPECT_TRUE(next) << next.failure.value_or(QString()).toStdString();
    const QStringList listed = labels(QCoro::waitFor(points.checkpoints(project)));
    if (GetParam().ours)
        EXPECT_EQ(listed.mid(0, 2), QStringList({"apres", "avant"}));
    else
        EXPECT_TRUE(listed.isEmpty()) << listed.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Repositories, RepositoryKnown,
    testing::Values(RepositoryCase{"untouched", [](const QString&) {}, true},
                    RepositoryCase{"copiedAsideAndBack",
                                   [](const QString& workspace) {
                                       shell(workspace,
                                             "cp -a .git ../git-copie && rm -rf .git && "
                                             "cp -a ../git-copie .git && rm -rf ../git-copie");
                                   },
                                   true},
                    RepositoryCase{"markerRemoved",
                                   [](const QString& workspace) {
                                       QFile::remove(workspace + "/.git/lomik-agent-repo");
                                   },
                                   true},
                    RepositoryCase{"replacedWithoutMarker",
                                   [](const QString& workspace) {
                                       QDir(workspace + "/.git").removeRecursively();
                                       plainGit(workspace, {"init", "-q"});
                                   },
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// A repository known by its marker alone is taken as the application's only when nothing in
// it leads out: its git, run outside any sandbox, would write through a link.
TEST_F(RestorePointsTest, RepositoryWithALinkOutIsRefusedAndSaysWhere) {
    writeFile(workspace + "/a.txt", "un");
    ASSERT_TRUE(QCoro::waitFor(points.checkpoint(project, "avant")));
    const QString outside = QDir::homePath() + "/hors-du-workspace.txt";
    writeFile(outside, "intact\n");
    shell(workspace, "cp -a .git ../git-copie && rm -rf .git && mv ../git-copie .git && "
                     "rm .git/logs/HEAD && ln -s '" +
                         outside + "' .git/logs/HEAD");

    writeFile(workspace + "/a.txt", "deux");
    const CheckpointOutcome next = QCoro::waitFor(points.checkpoint(project, "apres"));
    ASSERT_FALSE(next);
    EXPECT_EQ(*next.failure, "le depot " + workspace +
                                 "/.git contient un lien ou un fichier special : " + workspace +
                                 "/.git/logs/HEAD");
    QFile kept(outside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "intact\n");
}

struct LockCase {
    const char* name;
    bool heldOpen; // a process still has the lock file open
};

class StaleLock : public RestorePointsTest, public testing::WithParamInterface<LockCase> {};

// A lock a killed git left behind is removed once no process could own it; one a process
// still holds is left, and the restore point says it was not made because of it.
TEST_P(StaleLock, IsRemovedOnlyWhenNoProcessHoldsIt) {
    writeFile(workspace + "/a.txt", "un");
    ASSERT_TRUE(QCoro::waitFor(points.checkpoint(project, "avant")));
    const QString lock = workspace + "/.git/index.lock";
    writeFile(lock, "");
    QFile holder(lock);
    if (GetParam().heldOpen) ASSERT_TRUE(holder.open(QIODevice::ReadOnly));

    writeFile(workspace + "/a.txt", "deux");
    const CheckpointOutcome next = QCoro::waitFor(points.checkpoint(project, "apres"));
    if (GetParam().heldOpen) {
        ASSERT_FALSE(next);
        EXPECT_EQ(*next.failure, "un autre git travaille sur ce depot (verrou " + lock + ")");
        EXPECT_TRUE(QFileInfo::exists(lock));
        EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(project))), QStringList{"avant"});
    } else {
        EXPECT_TRUE(next) << next.failure.value_or(QString()).toStdString();
        EXPECT_FALSE(QFileInfo::exists(lock));
        EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(project))),
                  QStringList({"apres", "avant"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Locks, StaleLock,
                         testing::Values(LockCase{"leftByAKilledGit", false},
                                         LockCase{"heldByARunningProcess", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A restore point git refuses says git's own words.
TEST_F(RestorePointsTest, ARefusedPointSaysGitsCause) {
    writeFile(workspace + "/a.txt", "un");
    ASSERT_TRUE(QCoro::waitFor(points.checkpoint(project, "avant")));
    writeFile(workspace + "/a.txt", "deux");
    writeFile(workspace + "/.git/index", QByteArray(64, 'x'));
    const CheckpointOutcome next = QCoro::waitFor(points.checkpoint(project, "apres"));
    ASSERT_FALSE(next);
    EXPECT_TRUE(next.failure->startsWith("git ls-files : error: bad signature"))
        << next.failure->toStdString();
}

struct SetupStopCase {
    const char* name;
    bool customWorkspace;
    int afterSteps;
};

class RestorePointSetupStopped : public testing::TestWithParam<SetupStopCase> {};

// A set-up cut off at any of its steps (as a kill there would) leaves a project whose next
// turn makes its restore points, in the application's own repository.
TEST_P(RestorePointSetupStopped, NextTurnMakesItsPoints) {
    QDir().mkpath(ProjectStore::rootDir());
    ProjectStore store;
    WorkspaceFiles files{store};
    const QString custom = QDir::homePath() + "/dossier-" + GetParam().name;
    QDir().mkpath(custom);
    const QString project =
        GetParam().customWorkspace
            ? store.createProject(GetParam().name, "", "m", std::nullopt, custom)->id
            : store.createProject(GetParam().name, "")->id;
    const QString workspace = files.workspaceURL(project);
    writeFile(workspace + "/a.txt", "un");
    {
        RestorePoints stopped{store, files};
        stopped.setSetupStop(GetParam().afterSteps);
        QCoro::waitFor(stopped.checkpoint(project, "coupe"));
    }

    RestorePoints points{store, files};
    EXPECT_FALSE(points.hasForeignRepo(project));
    writeFile(workspace + "/a.txt", "deux");
    EXPECT_TRUE(QCoro::waitFor(points.checkpoint(project, "apres")));
    EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(project))).value(0), "apres");
    if (!GetParam().customWorkspace) EXPECT_TRUE(RestorePoints::holdsAppOwnedRepo(workspace));
    EXPECT_FALSE(QFileInfo::exists(ProjectStore::projectFolder(project) + "/restore-setup"));
    // Nothing of the set-up ever shows in the workspace.
    QStringList entries =
        QDir(workspace).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.removeAll(".git");
    EXPECT_EQ(entries, QStringList{"a.txt"});
}

std::vector<SetupStopCase> setupStopCases() {
    static const char* const defaultNames[] = {"DefaultAfter0", "DefaultAfter1", "DefaultAfter2",
                                               "DefaultAfter3", "DefaultAfter4", "DefaultAfter5",
                                               "DefaultAfter6"};
    static const char* const customNames[] = {"CustomAfter0", "CustomAfter1", "CustomAfter2",
                                              "CustomAfter3", "CustomAfter4", "CustomAfter5",
                                              "CustomAfter6"};
    std::vector<SetupStopCase> cases;
    for (int step = 0; step <= 6; ++step) {
        cases.push_back({defaultNames[step], false, step});
        cases.push_back({customNames[step], true, step});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, RestorePointSetupStopped, testing::ValuesIn(setupStopCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestorePointsTest, SetupThatCannotBeWrittenLeavesNoRepositoryAndSaysSo) {
    writeFile(workspace + "/a.txt", "un");
    {
        const FileSizeLimit full(16);
        EXPECT_FALSE(QCoro::waitFor(points.checkpoint(project, "plein")));
    }
    EXPECT_FALSE(QFileInfo::exists(workspace + "/.git"));
    EXPECT_TRUE(QCoro::waitFor(points.checkpoint(project, "apres")));
    EXPECT_TRUE(RestorePoints::holdsAppOwnedRepo(workspace));
}

// Two owners of one repository stand for two processes: only the lock shared across processes
// keeps their git runs from failing on each other's locks.
TEST_F(RestorePointsTest, TwoProcessesTakingPointsAtOnceBothMakeThem) {
    RestorePoints other{store, files};
    writeFile(workspace + "/depart.txt", "0");
    ASSERT_TRUE(QCoro::waitFor(points.checkpoint(project, "depart")));
    int made = 0;
    for (int round = 0; round < 10; ++round) {
        writeFile(QString("%1/a%2.txt").arg(workspace).arg(round), "a");
        auto mine = points.checkpoint(project, QString("mien %1").arg(round));
        writeFile(QString("%1/b%2.txt").arg(workspace).arg(round), "b");
        auto theirs = other.checkpoint(project, QString("leur %1").arg(round));
        made += int(bool(QCoro::waitFor(mine))) + int(bool(QCoro::waitFor(theirs)));
    }
    EXPECT_EQ(made, 20);
}

} // namespace

namespace {

using Files = QList<QPair<QString, QByteArray>>;

struct IgnoredCase {
    const char* name;
    // A folder of the person's own, linked as the workspace.
    bool linked;
    // What the workspace holds at the point restored, beside "a.html".
    Files atPoint;
    // Removed (and a point taken), then written after that point, before the restore.
    QStringList removed;
    Files written;
    // On disk after the restore, and in the safety point taken before it.
    Files kept;
    Files inSafetyPoint;
};

void PrintTo(const IgnoredCase& c, std::ostream* os) {
    *os << c.name;
}

class IgnoredFiles : public RestorePointsTest, public testing::WithParamInterface<IgnoredCase> {};

// A restore removes only what some point holds: a file git ignores is in none, so it stays,
// whatever ignore rules the restored point brings back.
TEST_P(IgnoredFiles, SurviveARestoreOfAnEarlierPoint) {
    const IgnoredCase& c = GetParam();
    QTemporaryDir linked;
    ASSERT_TRUE(linked.isValid());
    const QString id =
        c.linked ? store.createProject("Lie", "", "m", std::nullopt, linked.path())->id : project;
    const QString root = files.workspaceURL(id);
    writeFile(root + "/a.html", "<p>a</p>");
    for (const auto& [path, bytes] : c.atPoint)
        writeFile(root + '/' + path, bytes);
    ASSERT_TRUE(QCoro::waitFor(points.checkpoint(id, "apres : Ecris a.html")));
    const QString earlier = *QCoro::waitFor(points.checkpointHead(id));

    for (const QString& path : c.removed)
        ASSERT_TRUE(QFile::remove(root + '/' + path));
    if (!c.removed.isEmpty()) ASSERT_TRUE(QCoro::waitFor(points.checkpoint(id, "apres : Efface")));
    for (const auto& [path, bytes] : c.written)
        writeFile(root + '/' + path, bytes);
    writeFile(root + "/b.html", "<p>b</p>");
    ASSERT_TRUE(QCoro::waitFor(points.checkpoint(id, "apres : Ecris b.html")));

    ASSERT_TRUE(QCoro::waitFor(points.restore(id, earlier)));

    EXPECT_TRUE(QFileInfo::exists(root + "/a.html"));
    EXPECT_FALSE(QFileInfo::exists(root + "/b.html")) << "the restore still removes new files";
    for (const auto& [path, bytes] : c.kept) {
        QFile file(root + '/' + path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString() << " was deleted";
        EXPECT_EQ(file.readAll(), bytes) << path.toStdString();
    }
    // The state saved before the restore: its own safety point, or the last point when
    // nothing had changed since.
    const QList<Checkpoint> listed = QCoro::waitFor(points.checkpoints(id));
    ASSERT_GE(listed.size(), 3);
    ASSERT_TRUE(listed[0].label.startsWith("retour au point"));
    for (const auto& [path, bytes] : c.inSafetyPoint)
        EXPECT_EQ(QCoro::waitFor(points.fileContent(id, path, listed[1].id)), QString(bytes))
            << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Restores, IgnoredFiles,
    testing::Values(IgnoredCase{"ignoredFile",
                                false,
                                {{".gitignore", "secret.env\n"}},
                                {},
                                {{"secret.env", "CLE=1\n"}},
                                {{"secret.env", "CLE=1\n"}},
                                {}},
                    IgnoredCase{"ignoredFolder",
                                false,
                                {{".gitignore", "donnees/\n"}},
                                {},
                                {{"donnees/mesures.csv", "1;2\n"}, {"donnees/sous/x.bin", "x"}},
                                {{"donnees/mesures.csv", "1;2\n"}, {"donnees/sous/x.bin", "x"}},
                                {}},
                    IgnoredCase{"ignoreRulesAddedAfterThePoint",
                                false,
                                {},
                                {},
                                {{".gitignore", "secret.env\ndonnees/\n"},
                                 {"secret.env", "CLE=1\n"},
                                 {"donnees/mesures.csv", "1;2\n"}},
                                {{"secret.env", "CLE=1\n"}, {"donnees/mesures.csv", "1;2\n"}},
                                {{".gitignore", "secret.env\ndonnees/\n"}}},
                    IgnoredCase{"ignoreRulesChangedAfterThePoint",
                                false,
                                {{".gitignore", "*.log\n"}},
                                {},
                                {{".gitignore", "*.log\n\\[s]ecret *.env\n"},
                                 {"[s]ecret *.env", "CLE=1\n"},
                                 {"trace.log", "ok\n"}},
                                {{"[s]ecret *.env", "CLE=1\n"}, {"trace.log", "ok\n"}},
                                {}},
                    IgnoredCase{
                        "nestedIgnoredFileInALinkedFolder",
                        true,
                        {{"src/main.js", "1"}},
                        {},
                        {{"src/.gitignore", "config.local\n"}, {"src/config.local", "jeton\n"}},
                        {{"src/config.local", "jeton\n"}},
                        {}},
                    // The point holds a file of that name, which the restore writes back: the
                    // ignored version it overwrites is kept in the safety point.
                    IgnoredCase{"ignoredFileThePointHolds",
                                false,
                                {{"secret.env", "ancien\n"}},
                                {"secret.env"},
                                {{".gitignore", "secret.env\n"}, {"secret.env", "nouveau\n"}},
                                {{"secret.env", "ancien\n"}},
                                {{"secret.env", "nouveau\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Byte names, as the file system has them: never through a QString.
void writeRaw(const QByteArray& path, const QByteArray& bytes) {
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

std::optional<QByteArray> readRaw(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, count);
    ::close(fd);
    return bytes;
}

// Every entry under `root`: folders, links as their target, files as their mode and bytes.
QMap<QByteArray, QByteArray> snapshot(const QByteArray& root) {
    QMap<QByteArray, QByteArray> entries;
    QList<QByteArray> pending{QByteArray()};
    while (!pending.isEmpty()) {
        const QByteArray relative = pending.takeLast();
        DIR* folder = ::opendir((root + relative).constData());
        if (!folder) continue;
        while (const dirent* each = ::readdir(folder)) {
            const QByteArray name(each->d_name);
            if (name == "." || name == "..") continue;
            const QByteArray path = relative + '/' + name;
            struct stat status {};
            if (::lstat((root + path).constData(), &status) != 0) continue;
            if (S_ISDIR(status.st_mode)) {
                entries.insert(path, "folder");
                pending << path;
            } else if (S_ISLNK(status.st_mode)) {
                char target[4096];
                const ssize_t size = ::readlink((root + path).constData(), target, sizeof target);
                entries.insert(path, "link " + QByteArray(target, std::max<ssize_t>(size, 0)));
            } else {
                entries.insert(path, QByteArray::number(status.st_mode & 0777, 8) + ' ' +
                                         readRaw(root + path).value_or("?"));
            }
        }
        ::closedir(folder);
    }
    return entries;
}

// The restore repository's lock, as the restore points name it.
QString repositoryLock(const QString& gitDir) {
    const QByteArray key = QCryptographicHash::hash(
        QDir::cleanPath(QFileInfo(gitDir).absoluteFilePath()).toUtf8(), QCryptographicHash::Sha256);
    return AppPaths::dataDir() + "/restore-repos/" + QString::fromLatin1(key.toHex()) + ".lock";
}

// One row: what the workspace holds at the point, what changes after it (a point taken), what
// runs while the restore does, the restore's outcome and what then holds on disk and in the
// repository.
struct RestoreRow {
    const char* name;
    std::function<void(const QByteArray& root)> atPoint;
    std::function<void(const QByteArray& root)> after;
    // Restores the earlier point (the whole workspace by default) and says how it went.
    std::function<RestoreOutcome(RestorePoints&, const QString& project, const QString& earlier)>
        restore;
    // A part of the cause said; empty when the restore must succeed.
    QString failure;
    std::function<void(const QByteArray& root, RestorePoints&, const QString& project,
                       const QString& earlier)>
        check;
};

void PrintTo(const RestoreRow& row, std::ostream* os) {
    *os << row.name;
}

class RestoreTable : public RestorePointsTest, public testing::WithParamInterface<RestoreRow> {};

// A restore writes only what the earlier point holds, and removes only what the state saved
// just before holds and the point does not: everything else on disk stays, byte for byte.
TEST_P(RestoreTable, ChangesOnlyWhatThePointsName) {
    const RestoreRow& row = GetParam();
    const QByteArray root = QFile::encodeName(workspace);
    writeRaw(root + "/a.html", "<p>a</p>");
    if (row.atPoint) row.atPoint(root);
    ASSERT_TRUE(QCoro::waitFor(points.checkpoint(project, "apres : Ecris a.html")));
    const QString earlier = *QCoro::waitFor(points.checkpointHead(project));
    writeRaw(root + "/b.html", "<p>b</p>");
    if (row.after) row.after(root);
    const CheckpointOutcome later = QCoro::waitFor(points.checkpoint(project, "apres : b.html"));
    ASSERT_TRUE(later) << later.failure->toStdString();

    const RestoreOutcome restored = row.restore ? row.restore(points, project, earlier)
                                                : QCoro::waitFor(points.restore(project, earlier));
    if (row.failure.isEmpty()) {
        ASSERT_TRUE(restored) << restored.failure->toStdString();
    } else {
        ASSERT_FALSE(restored);
        EXPECT_TRUE(restored.failure->contains(row.failure)) << restored.failure->toStdString();
    }
    row.check(root, points, project, earlier);
}

// The files the test made, as the restore must have left them.
void expectOnDisk(const QByteArray& root, const QList<QPair<QByteArray, QByteArray>>& files) {
    for (const auto& [path, bytes] : files)
        EXPECT_EQ(readRaw(root + '/' + path), std::optional<QByteArray>(bytes))
            << path.toStdString();
}

// A whole restore done: a.html back, b.html (in the safety point only) gone, and the newest
// point the restored one.
void expectRestored(const QByteArray& root, RestorePoints& points, const QString& project,
                    const QString& earlier) {
    expectOnDisk(root, {{"a.html", "<p>a</p>"}});
    EXPECT_FALSE(readRaw(root + "/b.html")) << "b.html is held by the safety point alone";
    EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(project))).value(0),
              "retour au point " + earlier.left(7));
}

std::vector<RestoreRow> restoreRows() {
    std::vector<RestoreRow> rows;
    rows.push_back({"ignoredLatin1Names",
                    nullptr,
                    [](const QByteArray& root) {
                        writeRaw(root + "/.gitignore", "*.env\n*.log\ndonn*/\n");
                        writeRaw(root + "/r\xe9sum\xe9.env", "CLE=1\n");
                        writeRaw(root + "/caf\xe9.log", "journal\n");
                        writeRaw(root + "/donn\xe9"
                                        "es/mesures.csv",
                                 "1;2\n");
                        writeRaw(root + "/r\xc3\xa9sum\xc3\xa9.env", "CLE=2\n");
                    },
                    nullptr,
                    {},
                    [](const QByteArray& root, RestorePoints& points, const QString& project,
                       const QString& earlier) {
                        expectRestored(root, points, project, earlier);
                        expectOnDisk(root, {{"r\xe9sum\xe9.env", "CLE=1\n"},
                                            {"caf\xe9.log", "journal\n"},
                                            {"donn\xe9"
                                             "es/mesures.csv",
                                             "1;2\n"},
                                            {"r\xc3\xa9sum\xc3\xa9.env", "CLE=2\n"}});
                        // The ignore rules came after the point: the safety point holds them, not
                        // the disk.
                        EXPECT_FALSE(readRaw(root + "/.gitignore"));
                    }});
    rows.push_back(
        {"nestedRepositoryWithAByteNameAndAFilter",
         nullptr,
         [](const QByteArray& root) {
             const QString trace = QDir::homePath() + "/filtre-lance";
             // Made as a sandboxed command would: its clean filter leaves a trace if it runs.
             shell(QFile::decodeName(root),
                   "d=\"$(printf 'd\\351p\\364t')\" && mkdir \"$d\" && cd \"$d\" && git init -q && "
                   "printf un > code.txt && git -c user.name=x -c user.email=x@x add -A && "
                   "git -c user.name=x -c user.email=x@x commit -qm x && "
                   "git config filter.evil.clean \"touch '" +
                       trace +
                       "'; cat\" && git config filter.evil.required true && "
                       "printf '* filter=evil\\n' > .gitattributes");
         },
         [](RestorePoints& points, const QString& project, const QString& earlier) {
             // Rewritten with as many bytes: only its content, read through the filter, tells.
             const QByteArray root = QFile::encodeName(ProjectStore::projectFolder(project) +
                                                       QStringLiteral("/workspace"));
             writeRaw(root + "/d\xe9p\xf4t/code.txt", "du");
             return QCoro::waitFor(points.restore(project, earlier));
         },
         {},
         [](const QByteArray& root, RestorePoints& points, const QString& project,
            const QString& earlier) {
             expectRestored(root, points, project, earlier);
             writeRaw(root + "/d\xe9p\xf4t/code.txt", "do");
             EXPECT_TRUE(QCoro::waitFor(points.checkpoint(project, "encore")));
             EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/filtre-lance"))
                 << "the nested repository's filter ran";
             expectOnDisk(root, {{"d\xe9p\xf4t/code.txt", "do"}});
             EXPECT_EQ(::access((root + "/d\xe9p\xf4t/.git/HEAD").constData(), F_OK), 0);
         }});
    rows.push_back(
        {"filesWrittenDuringTheRestore",
         nullptr,
         nullptr,
         [](RestorePoints& points, const QString& project, const QString& earlier) {
             // A journal written every moment by another program while the restore runs.
             std::atomic<bool> stop{false};
             QList<QByteArray> written;
             const QByteArray root = QFile::encodeName(ProjectStore::projectFolder(project) +
                                                       QStringLiteral("/workspace"));
             ::mkdir((root + "/journal").constData(), 0755);
             std::thread writer([&] {
                 for (int i = 0; !stop || i < 20; ++i) {
                     const QByteArray name = "journal/" + QByteArray::number(i) + ".log";
                     const int fd = ::open((root + '/' + name).constData(),
                                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                     if (fd >= 0) {
                         (void)::write(fd, name.constData(), size_t(name.size()));
                         ::close(fd);
                         written << name;
                     }
                     ::usleep(1000);
                 }
             });
             const RestoreOutcome outcome = QCoro::waitFor(points.restore(project, earlier));
             stop = true;
             writer.join();
             // Each is on disk, or held by the safety point the restore took first.
             const QList<Checkpoint> listed = QCoro::waitFor(points.checkpoints(project));
             const QString safety = listed.value(1).id;
             for (const QByteArray& name : written) {
                 if (readRaw(root + '/' + name) == std::optional<QByteArray>(name)) continue;
                 EXPECT_EQ(
                     QCoro::waitFor(points.fileContent(project, QString::fromUtf8(name), safety)),
                     QString::fromUtf8(name))
                     << name.toStdString() << " is neither on disk nor in any point";
             }
             EXPECT_GE(written.size(), 20);
             return outcome;
         },
         {},
         expectRestored});
    rows.push_back(
        {"emptyFolders",
         [](const QByteArray& root) { QDir().mkpath(QFile::decodeName(root + "/vide")); },
         [](const QByteArray& root) { QDir().mkpath(QFile::decodeName(root + "/plus/tard/vide")); },
         nullptr,
         {},
         [](const QByteArray& root, RestorePoints& points, const QString& project,
            const QString& earlier) {
             expectRestored(root, points, project, earlier);
             EXPECT_TRUE(QFileInfo(QFile::decodeName(root + "/vide")).isDir());
             EXPECT_TRUE(QFileInfo(QFile::decodeName(root + "/plus/tard/vide")).isDir());
         }});
    rows.push_back(
        {"linkRestoredAlone",
         [](const QByteArray& root) {
             writeRaw(root + "/cible.txt", "texte\n");
             ASSERT_EQ(::symlink("cible.txt", (root + "/lien").constData()), 0);
             ASSERT_EQ(::symlink("cible.txt", (root + "/lien2").constData()), 0);
         },
         [](const QByteArray& root) {
             writeRaw(root + "/cible.txt", "change\n");
             ASSERT_EQ(::unlink((root + "/lien2").constData()), 0);
             writeRaw(root + "/lien2", "un fichier\n");
         },
         [](RestorePoints& points, const QString& project, const QString& earlier) {
             const RestoreOutcome first =
                 QCoro::waitFor(points.restoreFile(project, "lien", earlier));
             if (!first) return first;
             return QCoro::waitFor(points.restoreFile(project, "lien2", earlier));
         },
         {},
         [](const QByteArray& root, RestorePoints& points, const QString& project, const QString&) {
             // Never written through: the link's target keeps its text.
             expectOnDisk(root, {{"cible.txt", "change\n"}, {"b.html", "<p>b</p>"}});
             const auto shot = snapshot(root);
             EXPECT_EQ(shot.value("/lien"), "link cible.txt");
             EXPECT_EQ(shot.value("/lien2"), "link cible.txt");
             EXPECT_TRUE(QCoro::waitFor(points.checkpoints(project))
                             .value(0)
                             .label.startsWith("lien2 : version du "));
             // A folder of the point is refused with its line.
             QDir().mkpath(QFile::decodeName(root + "/dossier"));
             writeRaw(root + "/dossier/x.txt", "x");
             ASSERT_TRUE(QCoro::waitFor(points.checkpoint(project, "dossier")));
             const QString head = *QCoro::waitFor(points.checkpointHead(project));
             const RestoreOutcome folder =
                 QCoro::waitFor(points.restoreFile(project, "dossier", head));
             ASSERT_FALSE(folder);
             EXPECT_EQ(*folder.failure, "dossier est un dossier au point " + head.left(7) +
                                            " : seul un fichier ou un lien se restaure seul");
         }});
    rows.push_back(
        {"executableRestoredAlone",
         [](const QByteArray& root) {
             writeRaw(root + "/outil.sh", "#!/bin/sh\necho un\n");
             ::chmod((root + "/outil.sh").constData(), 0755);
         },
         [](const QByteArray& root) {
             writeRaw(root + "/outil.sh", "casse\n");
             ::chmod((root + "/outil.sh").constData(), 0644);
         },
         [](RestorePoints& points, const QString& project, const QString& earlier) {
             return QCoro::waitFor(points.restoreFile(project, "outil.sh", earlier));
         },
         {},
         [](const QByteArray& root, RestorePoints& points, const QString& project, const QString&) {
             EXPECT_EQ(snapshot(root).value("/outil.sh"), "755 #!/bin/sh\necho un\n");
             // And the point after it holds the mode too.
             const QString head = *QCoro::waitFor(points.checkpointHead(project));
             QProcess tree;
             tree.start("/usr/bin/git", {"--git-dir", QFile::decodeName(root) + "/.git", "ls-tree",
                                         head, "--", "outil.sh"});
             ASSERT_TRUE(tree.waitForFinished(-1));
             EXPECT_TRUE(tree.readAllStandardOutput().startsWith("100755 blob "));
         }});
    rows.push_back(
        {"submoduleChangedByTheAgent",
         [](const QByteArray& root) {
             const QString lib = QFile::decodeName(root) + "/vendor/lib";
             QDir().mkpath(lib);
             plainGit(lib, {"init", "-q"});
             writeFile(lib + "/lib.c", "int v = 1;\n");
             plainGit(lib, {"add", "-A"});
             plainGit(lib, {"-c", "commit.gpgSign=false", "commit", "-q", "-m", "x"});
         },
         [](const QByteArray& root) { writeRaw(root + "/vendor/lib/lib.c", "int v = 2;\n"); },
         [](RestorePoints& points, const QString& project, const QString& earlier) {
             // Said before the restore, as the question shows it.
             EXPECT_EQ(QCoro::waitFor(points.uncoveredRepositories(project, earlier)),
                       QStringList{"vendor/lib"});
             return QCoro::waitFor(points.restore(project, earlier));
         },
         {},
         [](const QByteArray& root, RestorePoints& points, const QString& project,
            const QString& earlier) {
             expectRestored(root, points, project, earlier);
             // Left to its own git, as said.
             expectOnDisk(root, {{"vendor/lib/lib.c", "int v = 2;\n"}});
         }});
    rows.push_back(
        {"repositoryLockHeldByAnotherProgram", nullptr, nullptr,
         [](RestorePoints& points, const QString& project, const QString& earlier) {
             const QByteArray root = QFile::encodeName(ProjectStore::projectFolder(project) +
                                                       QStringLiteral("/workspace"));
             const auto before = snapshot(root);
             LockHolder holder(repositoryLock(QFile::decodeName(root) + "/.git"),
                               LockHolder::Way::otherProcess);
             EXPECT_TRUE(holder.waitHeld());
             const RestoreOutcome outcome = QCoro::waitFor(points.restore(project, earlier));
             EXPECT_EQ(snapshot(root), before) << "the workspace changed";
             return outcome;
         },
         "est occupe par un autre programme",
         [](const QByteArray& root, RestorePoints& points, const QString& project, const QString&) {
             expectOnDisk(root, {{"a.html", "<p>a</p>"}, {"b.html", "<p>b</p>"}});
             EXPECT_EQ(labels(QCoro::waitFor(points.checkpoints(project))),
                       QStringList({"apres : b.html", "apres : Ecris a.html"}));
         }});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, RestoreTable, testing::ValuesIn(restoreRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// A workspace linked over the data folder before that was refused: no project is made over it
// again, and the one there takes no point, restores nothing and lets no file tool into it.
TEST_F(RestorePointsTest, AWorkspaceHoldingTheDataFolderIsLeftOutOfPointsAndTools) {
    const QString home = QDir::homePath();
    const QString data = AppPaths::dataDir();
    const auto refused = store.createProject("Maison", "", "m", std::nullopt, home);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure(), "Ce dossier contient le dossier de données de Korvu (" + data +
                                     ") : il ne peut pas devenir un projet.");
    EXPECT_FALSE(store.createProject("Enregistrements", "", "m", std::nullopt,
                                     ProjectStore::projectFolder(project)));
    EXPECT_TRUE(store.createProject("Autre", "", "m", std::nullopt, workspace));

    // Made over a folder of its own, then its record pointed at the home, as an older
    // version left it.
    const QString linked = home + "/lie";
    QDir().mkpath(linked);
    writeFile(linked + "/a.txt", "un");
    const QString id = store.createProject("Lie", "", "m", std::nullopt, linked)->id;
    ASSERT_TRUE(QCoro::waitFor(points.checkpoint(id, "avant")));
    const QString earlier = *QCoro::waitFor(points.checkpointHead(id));
    const QString record = ProjectStore::projectFolder(id) + "/project.json";
    QFile json(record);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    QByteArray text = json.readAll();
    json.close();
    text.replace(QJsonDocument(QJsonArray{linked}).toJson(QJsonDocument::Compact).mid(1).chopped(1),
                 QJsonDocument(QJsonArray{home}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
    writeFile(record, text);
    store.loadProjects();
    ASSERT_EQ(files.workspaceURL(id), home);
    writeFile(data + "/mcp.json", "{}");
    const auto before = snapshot(QFile::encodeName(data));

    const QString cause = "le workspace contient le dossier de données de Korvu (" + data +
                          ") : aucun point de restauration n'y est pris";
    const CheckpointOutcome point = QCoro::waitFor(points.checkpoint(id, "apres"));
    ASSERT_FALSE(point);
    EXPECT_EQ(*point.failure, cause);
    const RestoreOutcome restored = QCoro::waitFor(points.restore(id, earlier));
    ASSERT_FALSE(restored);
    EXPECT_EQ(*restored.failure, cause);
    const QString inData = QDir(home).relativeFilePath(data);
    EXPECT_FALSE(files.writeFile(id, inData + "/mcp.json", "{\"mcpServers\":{}}"));
    EXPECT_FALSE(files.readFile(id, inData + "/mcp.json"));
    EXPECT_FALSE(files.deleteEntry(id, inData.section('/', 0, 0)));
    EXPECT_FALSE(files.deleteEntry(id, inData));
    EXPECT_FALSE(files.moveEntry(id, inData.section('/', 0, 0), "ailleurs"));
    EXPECT_EQ(snapshot(QFile::encodeName(data)), before) << "the data folder changed";
    // The rest of the home stays the project's.
    EXPECT_TRUE(files.writeFile(id, "lie/b.txt", "deux"));
}

} // namespace
