#include "store/RestorePoints.h"

#include "store/ProjectStore.h"
#include "store/WorkspaceFiles.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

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
