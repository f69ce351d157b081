/*
 * Exercises the restore points that ProjectManager keeps in git for each project, and its parsing
 * of git logs, its check of typed repository addresses and its cloning. The usual path is to write
 * files, take a checkpoint, keep the id from checkpointHead, change the files, then restore or
 * query by that id and compare contents and labels, which are listed newest first. The real git,
 * run through userGit, builds the user's own repositories and inspects the results from outside.
 * The fixtures share one ProjectManager, and the clone tests redirect https addresses to local
 * ones through environment variables, which belong to the whole process and must be removed after
 * each test.
 */
#include "AwaitedRestorePoints.h"
#include "store/KeychainStore.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

// Runs the real git as a user would, in `folder`.
QString userGit(const QString& folder, const QStringList& args) {
    QProcess git;
    git.setWorkingDirectory(folder);
    // Starting from the process environment keeps HOME and PATH; setProcessEnvironment replaces
    // the whole set, so a fresh one would lose them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // git will not commit without an identity. Giving both author and committer here makes the
    // commits independent of any configuration on the machine.
    for (const char* key : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        environment.insert(key, "User");
    for (const char* key : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        environment.insert(key, "user@example.invalid");
    git.setProcessEnvironment(environment);
    git.start("/usr/bin/git", args);
    git.waitForFinished();
    // Only standard output comes back, trimmed. Error text and the exit code are dropped, so a
    // failed command is noticed through the comparison a test makes on the result.
    return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
}

// A repository of the user's in `folder`, on `branch`, with one commit of one file.
void makeUserRepo(const QString& folder, const QString& branch, const QString& name,
                  const QByteArray& content, const QString& message = "user commit") {
    // The folder has to exist first: userGit uses it as the working directory of the process.
    QDir().mkpath(folder);
    // Naming the branch with -b keeps the tests independent of the machine's init.defaultBranch
    // setting.
    userGit(folder, {"init", "-q", "-b", branch});
    writeFile(folder + "/" + name, content);
    userGit(folder, {"add", name});
    userGit(folder, {"commit", "-q", "-m", message});
}

// Keeps the order of the points, so the expected lists in the tests read from the newest point to
// the oldest.
QStringList labels(const QList<Checkpoint>& points) {
    QStringList result;
    for (const auto& point : points)
        result << point.label;
    return result;
}

// Gives each test a project created in SetUp and the path of its workspace. Calls on restore
// points go through `saved`, whose results can be compared at once, while plain queries go to `pm`
// directly.
class CheckpointsTest : public testing::Test {
protected:
    void SetUp() override {
        project = pm.createProject("Points", "")->id;
        // Only the path is computed here. Tests that need the folder before any file is written
        // create it with mkpath.
        workspace = ProjectManager::rootDir() + "/" + project + "/workspace";
    }

    QString file(const QString& path) const { return workspace + "/" + path; }

    ProjectManager& pm = ProjectManager::shared();
    // Built from `pm`, so it must stay declared after it: members are initialized in the order of
    // their declaration.
    AwaitedRestorePoints saved{pm};
    QString project;
    QString workspace;
};

TEST_F(CheckpointsTest, RepositoryIsCreatedOnFirstUseAndMarkedAsOurs) {
    // Listing the points of a project without a repository gives an empty list and creates
    // nothing. Asking for the head is what creates the repository, with its marker file, and the
    // answer is still empty because there is no commit yet. The order of these four checks
    // therefore matters.
    EXPECT_TRUE(saved.checkpoints(project).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file(".git")));
    EXPECT_FALSE(saved.checkpointHead(project));
    EXPECT_EQ(contentOf(file(".git/lomik-agent-repo")), "1");

    writeFile(file("index.html"), "<p>un</p>");
    saved.checkpoint(project, "avant : page");
    const auto points = saved.checkpoints(project);
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points[0].label, "avant : page");
    EXPECT_EQ(saved.checkpointHead(project), points[0].id);
    // Ids are full hashes of 40 hexadecimal digits, not abbreviations.
    EXPECT_EQ(points[0].id.size(), 40);
    // The date is compared within a minute either way, since the commit and this check do not
    // happen at the same instant.
    EXPECT_LE(qAbs(points[0].date.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(userGit(workspace, {"rev-parse", "--abbrev-ref", "HEAD"}), "principal");
    // The commit carries the application's own identity, as author and as committer, and not that
    // of the user's git configuration.
    EXPECT_EQ(userGit(workspace, {"log", "-1", "--format=%an <%ae> %cn"}),
              "Korvu <agent@korvu.invalid> Korvu");
    EXPECT_FALSE(pm.hasForeignRepo(project));
}

// The second checkpoint finds the same content as the head and is dropped along with its label, so
// "deux" never appears.
TEST_F(CheckpointsTest, UnchangedWorkspaceAddsNoPoint) {
    writeFile(file("a.txt"), "a");
    saved.checkpoint(project, "un");
    saved.checkpoint(project, "deux");
    EXPECT_EQ(labels(saved.checkpoints(project)), QStringList{"un"});
}

// A new project's first turn starts from an empty workspace: that state is its first point.
TEST_F(CheckpointsTest, AnEmptyWorkspaceGetsItsFirstPointAndNoOtherUnchanged) {
    QDir().mkpath(workspace);
    saved.checkpoint(project, "avant : nouveau projet");
    EXPECT_EQ(labels(saved.checkpoints(project)), QStringList{"avant : nouveau projet"});
    // Only the very first point may be taken of an empty workspace. With that point as head, a
    // second call sees no change and adds nothing.
    saved.checkpoint(project, "apres : nouveau projet");
    EXPECT_EQ(labels(saved.checkpoints(project)), QStringList{"avant : nouveau projet"});
    writeFile(file("a.txt"), "a");
    saved.checkpoint(project, "deux");
    EXPECT_EQ(labels(saved.checkpoints(project)), (QStringList{"deux", "avant : nouveau projet"}));
}

// The label handed to checkpoint and the subject expected back from the list of points.
struct LabelCase {
    const char* name;
    QString label;
    QString subject;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside the
// type. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, which CheckpointsTest already derives from.
class LabelCases : public CheckpointsTest, public testing::WithParamInterface<LabelCase> {};

TEST_P(LabelCases, BecomesTheSubject) {
    writeFile(file("a.txt"), "a");
    saved.checkpoint(project, GetParam().label);
    EXPECT_EQ(labels(saved.checkpoints(project)), QStringList{GetParam().subject});
}

// The limit of 72 counts characters as a reader sees them, not code units. In the last case 71
// plain letters and one accented letter with its combining mark make 72, so the mark stays with
// its letter and "tude" is cut, although the result is longer than 72 code units. A label that is
// empty or only blanks takes the default text.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelCases,
    testing::Values(LabelCase{"Plain", "apres : style", "apres : style"},
                    LabelCase{"LongIsCutTo72", QString(100, 'x'), QString(72, 'x')},
                    LabelCase{"LineFeedsBecomeSpaces", "avant : un\ndeux", "avant : un deux"},
                    LabelCase{"EmptyGetsTheDefault", "", "point de restauration"},
                    LabelCase{"BlanksGetTheDefault", " \n ", "point de restauration"},
                    LabelCase{"AccentsCountAsOneCharacter",
                              QString(71, 'e') + QString::fromUtf8("é\u0301tude"),
                              QString(71, 'e') + QString::fromUtf8("é\u0301")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckpointsTest, RestoreBringsTheWorkspaceBackAndCanBeUndone) {
    writeFile(file("a.txt"), "version 1");
    saved.checkpoint(project, "premier");
    const QString first = *saved.checkpointHead(project);
    writeFile(file("a.txt"), "version 2");
    writeFile(file("b/new.txt"), "nouveau");
    saved.checkpoint(project, "second");
    // These two changes are in no point yet: one edits a known file, the other adds a new one. The
    // restore has to save both before it replaces anything.
    writeFile(file("a.txt"), "version 3, pas sauvee");
    writeFile(file("untracked.txt"), "brouillon");

    // The restore runs in three steps: it saves the present state as "avant retour arriere", makes
    // the workspace match the point, then records the result as "retour au point" with the first
    // seven digits of the id.
    ASSERT_TRUE(saved.restore(project, first));
    EXPECT_EQ(contentOf(file("a.txt")), "version 1");
    // Matching the point also means removing what it did not hold. This file came with "second",
    // and the untracked one was held only by the safety point.
    EXPECT_FALSE(QFile::exists(file("b/new.txt")));
    EXPECT_FALSE(QFile::exists(file("untracked.txt")));
    EXPECT_EQ(labels(saved.checkpoints(project)),
              (QStringList{"retour au point " + first.left(7), "avant retour arriere", "second",
                           "premier"}));

    // The unsaved state went into "avant retour arriere": it can be restored in turn.
    const QString before = saved.checkpoints(project)[1].id;
    // The safety point sits at index 1, just below the return point, and is restored like any
    // other.
    ASSERT_TRUE(saved.restore(project, before));
    EXPECT_EQ(contentOf(file("a.txt")), "version 3, pas sauvee");
    EXPECT_EQ(contentOf(file("untracked.txt")), "brouillon");
}

TEST_F(CheckpointsTest, RestoreWithoutChangesAddsOnlyTheReturnPoint) {
    writeFile(file("a.txt"), "1");
    saved.checkpoint(project, "premier");
    const QString first = *saved.checkpointHead(project);
    writeFile(file("a.txt"), "2");
    saved.checkpoint(project, "second");
    // The workspace equals "second", the head, so there is nothing to save first. Going back adds
    // a point on top and never shortens the history, which is why "second" remains in the list.
    ASSERT_TRUE(saved.restore(project, first));
    EXPECT_EQ(labels(saved.checkpoints(project)),
              (QStringList{"retour au point " + first.left(7), "second", "premier"}));
}

TEST_F(CheckpointsTest, RestoreToThePresentStateAddsNoReturnPoint) {
    writeFile(file("a.txt"), "1");
    saved.checkpoint(project, "premier");
    const QString first = *saved.checkpointHead(project);
    writeFile(file("a.txt"), "2");
    saved.checkpoint(project, "second");
    const QString second = *saved.checkpointHead(project);

    // Nothing changed since the point: neither a safety point nor a return point.
    ASSERT_TRUE(saved.restore(project, second));
    EXPECT_EQ(labels(saved.checkpoints(project)), (QStringList{"second", "premier"}));
    // Changed back by hand to the point's state: the safety point only.
    writeFile(file("a.txt"), "1");
    // The edit differs from the head "second", so it is saved first. The head then already has the
    // content of the point asked for, and a return point would record no change.
    ASSERT_TRUE(saved.restore(project, first));
    EXPECT_EQ(labels(saved.checkpoints(project)),
              (QStringList{"avant retour arriere", "second", "premier"}));
    EXPECT_EQ(contentOf(file("a.txt")), "1");
}

TEST_F(CheckpointsTest, RestoreRefusesWhenThePresentStateCannotBeSaved) {
    writeFile(file("a.txt"), "1");
    saved.checkpoint(project, "premier");
    const QString first = *saved.checkpointHead(project);
    writeFile(file("a.txt"), "travail en cours");
    // The branch is locked, as by a git that crashed mid-commit: the safety point cannot be
    // taken, while the restore itself could run.
    writeFile(file(".git/refs/heads/principal.lock"), "");

    // Both kinds of restore must give up before touching a file. The edited text is in no point,
    // so overwriting it here would lose it for good.
    EXPECT_FALSE(saved.restore(project, first));
    EXPECT_FALSE(saved.restoreFile(project, "a.txt", first));
    EXPECT_EQ(contentOf(file("a.txt")), "travail en cours");
}

struct NameCase {
    const char* name;
    QString pointName;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs each name through every call that takes a point, on a project with two real points.
class RejectedNames : public CheckpointsTest, public testing::WithParamInterface<NameCase> {};

TEST_P(RejectedNames, AreNeverPassedToGit) {
    writeFile(file("a.txt"), "1");
    // Two points are needed for the cases to mean something: with them, HEAD, HEAD~1 and the
    // branch name would all resolve if they reached git, and HEAD~1 would bring back "1".
    saved.checkpoint(project, "premier");
    writeFile(file("a.txt"), "2");
    saved.checkpoint(project, "second");
    const QString name = GetParam().pointName;

    EXPECT_FALSE(saved.restore(project, name));
    EXPECT_FALSE(saved.restoreFile(project, "a.txt", name));
    EXPECT_FALSE(saved.fileContent(project, "a.txt", name));
    // This call has no failure value of its own: a rejected name gives an empty list, just as two
    // identical points would.
    EXPECT_TRUE(saved.changedFiles(project, name, *saved.checkpointHead(project)).isEmpty());
    EXPECT_EQ(contentOf(file("a.txt")), "2");
    EXPECT_EQ(saved.checkpoints(project).size(), 2);
}

// The names fail for different reasons: some would be read by git as options, some are valid git
// expressions but not hashes, "abc" is hexadecimal but too short, and "deadbeefdeadbeef" has the
// right form but matches no commit. The last case starts like a hash and goes on with git's syntax
// for a path inside a commit.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedNames,
    testing::Values(NameCase{"Option", "--output=/tmp/x"}, NameCase{"ShortOption", "-q"},
                    NameCase{"SymbolicName", "HEAD"}, NameCase{"Expression", "HEAD~1"},
                    NameCase{"BranchName", "principal"}, NameCase{"TooShort", "abc"},
                    NameCase{"HexButNoCommit", "deadbeefdeadbeef"}, NameCase{"Empty", ""},
                    NameCase{"HexWithPath", "0123abcd:a.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ids may be shortened as long as they name a real commit: seven digits serve for reading a file
// and ten for a restore.
TEST_F(CheckpointsTest, ShortHashOfARealPointIsAccepted) {
    writeFile(file("a.txt"), "1");
    saved.checkpoint(project, "premier");
    const QString first = *saved.checkpointHead(project);
    writeFile(file("a.txt"), "2");
    saved.checkpoint(project, "second");
    EXPECT_EQ(saved.fileContent(project, "a.txt", first.left(7)), "1");
    EXPECT_TRUE(saved.restore(project, first.left(10)));
    EXPECT_EQ(contentOf(file("a.txt")), "1");
}

TEST_F(CheckpointsTest, OneFileComesBackByteForByte) {
    // The length is explicit because the data holds zero bytes, at which a plain C string would
    // end. The literal has 19 bytes, and 20 takes in its closing zero too. Bytes such as 0xff are
    // not valid UTF-8, so passing the content through text anywhere on the way would change it.
    QByteArray image("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\xc3", 20);
    writeFile(file("assets/logo.png"), image);
    writeFile(file("notes.txt"), "garde\n");
    saved.checkpoint(project, "avec logo");
    const QString point = *saved.checkpointHead(project);
    writeFile(file("assets/logo.png"), "abime");
    writeFile(file("notes.txt"), "garde aussi\n");

    ASSERT_TRUE(saved.restoreFile(project, "assets/logo.png", point));
    EXPECT_EQ(contentOf(file("assets/logo.png")), image);
    // The other file keeps its later edit: only the named path is brought back.
    EXPECT_EQ(contentOf(file("notes.txt")), "garde aussi\n");
    // Restoring one file also makes two points, the state before and the state after, each
    // labelled with the path. Only the two newest labels are compared; "avec logo" lies below
    // them.
    EXPECT_EQ(labels(saved.checkpoints(project)).mid(0, 2),
              (QStringList{"assets/logo.png : version du " + point.left(7),
                           "avant retour de assets/logo.png"}));
}

TEST_F(CheckpointsTest, FileDeletedSinceThePointComesBackAndIsRecorded) {
    writeFile(file("docs/guide.md"), "# Guide\n");
    writeFile(file("notes.txt"), "garde\n");
    saved.checkpoint(project, "avec guide");
    const QString point = *saved.checkpointHead(project);
    // The whole folder goes, not just the file, so the restore has to create the folder again
    // before it can write.
    QDir(file("docs")).removeRecursively();

    ASSERT_TRUE(saved.restoreFile(project, "docs/guide.md", point));
    EXPECT_EQ(contentOf(file("docs/guide.md")), "# Guide\n");
    const auto points = saved.checkpoints(project);
    EXPECT_EQ(labels(points).mid(0, 2), (QStringList{"docs/guide.md : version du " + point.left(7),
                                                     "avant retour de docs/guide.md"}));
    // The point after holds the file again; the one before, its absence.
    ASSERT_GE(points.size(), 2);
    EXPECT_EQ(saved.fileContent(project, "docs/guide.md", points[0].id), "# Guide\n");
    // A file absent at a point gives no value, which differs from an empty file.
    EXPECT_FALSE(saved.fileContent(project, "docs/guide.md", points[1].id));
}

TEST_F(CheckpointsTest, RestoresResetWhatTheAgentHasRead) {
    writeFile(file("a.txt"), "1");
    writeFile(file("b.txt"), "1");
    saved.checkpoint(project, "un");
    const QString point = *saved.checkpointHead(project);
    writeFile(file("a.txt"), "2");
    // Only b.txt is noted as seen by hand. When a.txt turns up as seen below, that can only come
    // from restoreFile.
    pm.noteFileSeen(project, "b.txt");

    ASSERT_TRUE(saved.restoreFile(project, "a.txt", point));
    // Putting one file back counts as writing it.
    EXPECT_TRUE(pm.hasSeenFile(project, "a.txt"));
    EXPECT_TRUE(pm.hasSeenFile(project, "b.txt"));

    // The workspace already matches the point here, since a.txt was put back and b.txt never
    // changed. The record of seen files is cleared all the same, so the reset does not depend on
    // any file being rewritten.
    ASSERT_TRUE(saved.restore(project, point));
    EXPECT_FALSE(pm.hasSeenFile(project, "a.txt"));
    EXPECT_FALSE(pm.hasSeenFile(project, "b.txt"));
}

TEST_F(CheckpointsTest, RestoredFileNeverLandsOutsideTheWorkspace) {
    writeFile(file("out/a.txt"), "1");
    saved.checkpoint(project, "un");
    const QString point = *saved.checkpointHead(project);
    // The folder became a link to a place outside the workspace.
    const QString elsewhere = QDir::homePath() + "/elsewhere";
    QDir().mkpath(elsewhere);
    // The folder must be gone before the link can take its name.
    QDir(file("out")).removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere, file("out")));

    // The path is plain and exists at the point, so nothing but the link can make this fail.
    // Judging the path by its text alone would let the write go through the link into the other
    // folder.
    EXPECT_FALSE(saved.restoreFile(project, "out/a.txt", point));
    EXPECT_FALSE(QFile::exists(elsewhere + "/a.txt"));
}

TEST_F(CheckpointsTest, MissingFileAtThePointWritesNothing) {
    writeFile(file("a.txt"), "1");
    saved.checkpoint(project, "premier");
    const QString point = *saved.checkpointHead(project);
    writeFile(file("later.txt"), "contenu");
    // A point that lacks the file is a failure, not an order to delete it: the present file stays
    // as it is.
    EXPECT_FALSE(saved.restoreFile(project, "later.txt", point));
    EXPECT_EQ(contentOf(file("later.txt")), "contenu");
    EXPECT_FALSE(saved.fileContent(project, "later.txt", point));
    // A path that climbs out of the workspace is refused as well.
    EXPECT_FALSE(saved.restoreFile(project, "../../evil.txt", point));
}

TEST_F(CheckpointsTest, FolderAtThePointIsNotAFile) {
    writeFile(file("docs/a.txt"), "1");
    saved.checkpoint(project, "un");
    const QString point = *saved.checkpointHead(project);
    // With the folder gone, the last check would notice if the refused restore created anything
    // under that name.
    QDir(file("docs")).removeRecursively();

    // git would list the folder; that listing is no file's content.
    EXPECT_FALSE(saved.fileContent(project, "docs", point));
    EXPECT_FALSE(saved.restoreFile(project, "docs", point));
    EXPECT_FALSE(QFileInfo::exists(file("docs")));
}

// By default git prints such names in quotes, with octal escapes for bytes outside ASCII and a
// backslash before a quote. The list must hold the real names, since callers may pass them back as
// paths.
TEST_F(CheckpointsTest, ChangedFilesKeepTheirNamesAsTheyAre) {
    writeFile(file("a.txt"), "1");
    saved.checkpoint(project, "un");
    const QString one = *saved.checkpointHead(project);
    writeFile(file("r\u00e9sum\u00e9.md"), "2");
    writeFile(file("with \"quote\".txt"), "2");
    saved.checkpoint(project, "deux");
    const QString two = *saved.checkpointHead(project);

    EXPECT_EQ(saved.changedFiles(project, one, two),
              (QStringList{QString::fromUtf8("r\u00e9sum\u00e9.md"), "with \"quote\".txt"}));
}

TEST_F(CheckpointsTest, HistoryAndChangedFiles) {
    writeFile(file("a.txt"), "1");
    writeFile(file("b.txt"), "1");
    saved.checkpoint(project, "un");
    const QString one = *saved.checkpointHead(project);
    writeFile(file("b.txt"), "2");
    saved.checkpoint(project, "deux");
    writeFile(file("a.txt"), "3");
    writeFile(file("c.txt"), "3");
    saved.checkpoint(project, "trois");
    const QString three = *saved.checkpointHead(project);

    // The history of a file lists only the points that changed it: a.txt was left alone in "deux",
    // and b.txt in "trois".
    EXPECT_EQ(labels(saved.fileHistory(project, "a.txt")), (QStringList{"trois", "un"}));
    EXPECT_EQ(labels(saved.fileHistory(project, "b.txt")), (QStringList{"deux", "un"}));
    // The two ends are compared directly, so b.txt is listed although it changed only in the point
    // between them, and c.txt although it did not exist at the first.
    EXPECT_EQ(saved.changedFiles(project, one, three), (QStringList{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(saved.fileContent(project, "b.txt", one), "1");
}

TEST_F(CheckpointsTest, RepositoryAroundTheWorkspaceIsNotUsed) {
    // The user keeps the whole home folder under git.
    userGit(QDir::homePath(), {"init", "-q"});
    writeFile(QDir::homePath() + "/.profile", "x");
    userGit(QDir::homePath(), {"add", ".profile"});
    userGit(QDir::homePath(), {"commit", "-q", "-m", "dotfiles"});
    // The workspace now exists without a repository of its own. Run there, git searches the parent
    // folders and would find the one in the home folder.
    QDir().mkpath(workspace);

    // Taking the surrounding repository for the project's own would show "dotfiles" here, and the
    // history of .profile below.
    EXPECT_TRUE(saved.checkpoints(project).isEmpty());
    EXPECT_TRUE(saved.fileHistory(project, ".profile").isEmpty());
    writeFile(file("a.txt"), "1");
    saved.checkpoint(project, "un");
    EXPECT_EQ(labels(saved.checkpoints(project)), QStringList{"un"});
    // The home repository has gained no commit: the point went into a repository inside the
    // workspace.
    EXPECT_EQ(userGit(QDir::homePath(), {"log", "--format=%s"}), "dotfiles");
}

// A repository without the marker file belongs to the user. No point is taken or listed, every
// restore is refused, and the only thing reported is the branch.
TEST_F(CheckpointsTest, ForeignRepositoryIsLeftToTheUser) {
    QDir().mkpath(workspace);
    makeUserRepo(workspace, "feature", "a.txt", "1");
    const QString userHead = userGit(workspace, {"rev-parse", "HEAD"});
    writeFile(file("a.txt"), "2");

    EXPECT_TRUE(pm.hasForeignRepo(project));
    saved.checkpoint(project, "avant : rien");
    EXPECT_EQ(userGit(workspace, {"rev-parse", "HEAD"}), userHead);
    EXPECT_TRUE(saved.checkpoints(project).isEmpty());
    EXPECT_TRUE(saved.fileHistory(project, "a.txt").isEmpty());
    EXPECT_FALSE(saved.checkpointHead(project));
    // This id names a real commit of that very repository, so the refusal comes from its being the
    // user's and not from a bad name.
    EXPECT_FALSE(saved.restore(project, userHead));
    EXPECT_FALSE(saved.restoreFile(project, "a.txt", userHead));
    EXPECT_FALSE(saved.fileContent(project, "a.txt", userHead));
    EXPECT_EQ(contentOf(file("a.txt")), "2");
    // The marker must not be added either, or later calls would take the repository for the
    // application's own.
    EXPECT_FALSE(QFile::exists(file(".git/lomik-agent-repo")));
    EXPECT_EQ(saved.currentBranch(project), "feature");
}

TEST_F(CheckpointsTest, LinkedWorktreeIsForeignToo) {
    // The workspace is a linked worktree of a user's repository: its ".git" is a file.
    const QString main = QDir::homePath() + "/main-repo";
    makeUserRepo(main, "main", "a.txt", "1");
    // git worktree add refuses a target folder that already has content.
    QDir(workspace).removeRecursively();
    userGit(main, {"worktree", "add", "-q", "-b", "essai", workspace});
    ASSERT_TRUE(QFileInfo(file(".git")).isFile());
    writeFile(file("a.txt"), "2");

    EXPECT_TRUE(pm.hasForeignRepo(project));
    saved.checkpoint(project, "avant : rien");
    // With --all the log covers every branch, so a commit made on "essai" from the workspace would
    // show up here as well.
    EXPECT_EQ(userGit(main, {"log", "--all", "--format=%s"}), "user commit");
    EXPECT_TRUE(saved.checkpoints(project).isEmpty());
    EXPECT_EQ(saved.currentBranch(project), "essai");
}

// The repository is on its "principal" branch, but that is internal, so no branch is reported.
TEST_F(CheckpointsTest, OwnRepositoryHasNoCurrentBranch) {
    writeFile(file("a.txt"), "1");
    saved.checkpoint(project, "un");
    EXPECT_FALSE(saved.currentBranch(project));
}

TEST_F(CheckpointsTest, CustomWorkspaceUsesAShadowRepository) {
    const QString folder = QDir::homePath() + "/code/app";
    makeUserRepo(folder, "main", "README.md", "user");
    const QString userHead = userGit(folder, {"rev-parse", "HEAD"});
    const QString id =
        pm.createProject("App", "", ProjectManager::defaultModel(), std::nullopt, folder)->id;
    writeFile(folder + "/src/main.js", "console.log(1)");
    writeFile(folder + "/node_modules/dep/index.js", "dep");
    writeFile(folder + "/dist/bundle.js", "bundle");
    // Taken after the new files and before the first point, so that the later comparison shows
    // only what the checkpoint itself did to the user's repository.
    const QString userStatus = userGit(folder, {"status", "--porcelain"});

    // The folder does hold a user's repository, but it is no obstacle here, because the points do
    // not go into it.
    EXPECT_FALSE(pm.hasForeignRepo(id));
    saved.checkpoint(id, "avant : tache");
    const QString projectDir = ProjectManager::rootDir() + "/" + id;
    EXPECT_TRUE(QFileInfo(projectDir + "/shadow.git").isDir());
    const QString excludes = QString::fromUtf8(contentOf(projectDir + "/shadow-excludes"));
    // In git's ignore rules the last matching pattern decides, so no line above can bring .git/
    // back in.
    EXPECT_TRUE(excludes.endsWith("\n.git/\n"));
    for (const char* name : {"node_modules/", "__pycache__/", ".git/", ".build/", "dist/", ".next/",
                             "venv/", ".venv/"})
        EXPECT_TRUE(excludes.split('\n').contains(name)) << name;

    // The user's repository is untouched.
    EXPECT_EQ(userGit(folder, {"rev-parse", "HEAD"}), userHead);
    EXPECT_EQ(userGit(folder, {"status", "--porcelain"}), userStatus);
    // Unlike a project with its own repository, this one has a branch to report: the user's.
    EXPECT_EQ(saved.currentBranch(id), "main");

    const QString point = *saved.checkpointHead(id);
    // Reads the shadow repository directly, through --git-dir, to see what the point really holds.
    // The files in node_modules and dist are on disk but excluded, which leaves two names.
    const QString files = userGit(
        folder, {"--git-dir", projectDir + "/shadow.git", "ls-tree", "-r", "--name-only", point});
    EXPECT_EQ(files.split('\n'), (QStringList{"README.md", "src/main.js"}));

    writeFile(folder + "/src/main.js", "console.log(2)");
    saved.checkpoint(id, "apres : tache");
    ASSERT_TRUE(saved.restore(id, point));
    EXPECT_EQ(contentOf(folder + "/src/main.js"), "console.log(1)");
    // Excluded files are in no point, yet the restore must not remove them as it does other files
    // the point lacks.
    EXPECT_EQ(contentOf(folder + "/node_modules/dep/index.js"), "dep");
    EXPECT_EQ(userGit(folder, {"rev-parse", "HEAD"}), userHead);
    EXPECT_EQ(userGit(folder, {"log", "--format=%s"}), "user commit");
}

// A piece of log text and the points expected from it; an empty list means that the line is
// skipped.
struct LogCase {
    const char* name;
    QString text;
    QList<Checkpoint> points;
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class LogCases : public testing::TestWithParam<LogCase> {};

TEST_P(LogCases, Parses) {
    EXPECT_EQ(ProjectManager::parseLog(GetParam().text), GetParam().points);
}

// ASCII's unit separator, which stands between the id, the subject and the time on each line.
const QChar us(31);

// A line counts only if it splits into exactly three parts with a number last. "aaa", nothing and
// "5" are three parts, so an empty subject is kept, while a separator inside the subject makes
// four and drops the line. The blank line between the two entries of the first case is passed
// over, and the time is in seconds since the epoch.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogCases,
    testing::Values(
        LogCase{"TwoLines",
                "aaa" + QString(us) + "deux" + us + "200\n\nbbb" + us + "un" + us + "100\n",
                {{"aaa", "deux", QDateTime::fromSecsSinceEpoch(200)},
                 {"bbb", "un", QDateTime::fromSecsSinceEpoch(100)}}},
        LogCase{"EmptySubjectKept",
                "aaa" + QString(us) + us + "5",
                {{"aaa", "", QDateTime::fromSecsSinceEpoch(5)}}},
        LogCase{"SeparatorInSubjectSkipped", "aaa" + QString(us) + "a" + us + "b" + us + "5", {}},
        LogCase{"TimeNotANumberSkipped", "aaa" + QString(us) + "x" + us + "demain", {}},
        LogCase{"TooFewParts", "aaa" + QString(us) + "x", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// What the user types and the address handed to git; no value means that the input is refused.
struct AddressCase {
    const char* name;
    QString typed;
    std::optional<QString> url;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressCases : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressCases, Normalizes) {
    EXPECT_EQ(ProjectManager::normalizedGitURL(GetParam().typed), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressCases,
    testing::Values(
        AddressCase{"Empty", "  \n", std::nullopt},
        AddressCase{"OwnerRepo", " owner/repo\n", "https://github.com/owner/repo.git"},
        AddressCase{"OwnerRepoGit", "owner/repo.git", "https://github.com/owner/repo.git.git"},
        AddressCase{"PairThenWord", "owner/repo extra", std::nullopt},
        AddressCase{"SingleWord", "repo", std::nullopt},
        AddressCase{"ThreeParts", "a/b/c", std::nullopt},
        AddressCase{"Https", "https://gitlab.test/g/p.git", "https://gitlab.test/g/p.git"},
        AddressCase{"Ssh", "ssh://git@host.test/p.git", "ssh://git@host.test/p.git"},
        AddressCase{"ScpLike", "git@github.com:owner/repo.git", "git@github.com:owner/repo.git"},
        AddressCase{"PlainHttp", "http://host.test/p.git", std::nullopt},
        AddressCase{"LocalFile", "file:///etc/repo", std::nullopt},
        AddressCase{"ExtTransport", "ext::sh -c touch% /tmp/pwned", std::nullopt},
        AddressCase{"ExtWithoutSpace", "ext::touch%/tmp/x://", std::nullopt},
        AddressCase{"OptionLike", "--upload-pack=touch://x", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Clones through the public call while git quietly reads from a bare repository on disk, so no
// network is needed.
class CloneTest : public testing::Test {
protected:
    void SetUp() override {
        // A bare repository on disk stands for the remote; git's own URL rewriting maps a
        // reserved https host to it, the way a user's configuration could.
        remotes = QDir::homePath() + "/remotes";
        // Both user repositories are made before the variables below are set, so these git runs do
        // not see the rewriting.
        makeUserRepo(remotes + "/work", "main", "README.md", "bonjour", "first");
        userGit(remotes, {"clone", "-q", "--bare", "work", "site.git"});
        // git reads GIT_CONFIG_COUNT pairs of key and value from its environment as extra
        // settings. Child processes inherit them, so they reach the git that ProjectManager
        // starts.
        qputenv("GIT_CONFIG_COUNT", "1");
        qputenv("GIT_CONFIG_KEY_0", QString("url.file://%1/.insteadOf").arg(remotes).toUtf8());
        qputenv("GIT_CONFIG_VALUE_0", "https://example.invalid/");
    }
    void TearDown() override {
        // The variables belong to the process, not to the fixture, and would otherwise act on the
        // git runs of later tests.
        qunsetenv("GIT_CONFIG_COUNT");
        qunsetenv("GIT_CONFIG_KEY_0");
        qunsetenv("GIT_CONFIG_VALUE_0");
    }

    ProjectManager& pm = ProjectManager::shared();
    AwaitedRestorePoints saved{pm};
    QString remotes;
};

TEST_F(CloneTest, ClonesIntoANewProject) {
    // The spaces around the address are part of the check: they must be cut before it is used.
    const auto result = QCoro::waitFor(pm.cloneRepository(" https://example.invalid/site.git "));
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QString::fromUtf8("Depot clone dans le projet « site »."));
    // The project takes the last part of the address without ".git", as its id and as its name.
    ASSERT_EQ(result.projectId, "site");
    const auto project = pm.project("site");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->name, "site");
    EXPECT_EQ(project->model, ProjectManager::defaultModel());
    const QString workspace = ProjectManager::rootDir() + "/site/workspace";
    EXPECT_EQ(contentOf(workspace + "/README.md"), "bonjour");
    // A clone brings the remote's own repository, which has no marker, so it counts as the user's
    // and gets no restore points.
    EXPECT_TRUE(pm.hasForeignRepo("site"));
    EXPECT_EQ(saved.currentBranch("site"), "main");

    // A second clone of the same name gets its own folder; the message keeps the name.
    const auto again = QCoro::waitFor(pm.cloneRepository("https://example.invalid/site.git"));
    ASSERT_TRUE(again.ok);
    // The id must be unique because it is also the folder name, so a number is added.
    EXPECT_EQ(again.projectId, "site_2");
    EXPECT_EQ(again.message, QString::fromUtf8("Depot clone dans le projet « site »."));
}

TEST_F(CloneTest, FailedCloneLeavesNoProject) {
    const qsizetype before = pm.projects().size();
    // This address is well formed and passes the check; the failure comes only from git, which
    // finds no such repository.
    const auto result = QCoro::waitFor(pm.cloneRepository("https://example.invalid/absent.git"));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.projectId);
    EXPECT_TRUE(result.message.startsWith("Echec du clonage :\n"));
    EXPECT_TRUE(result.message.contains("absent.git")) << result.message.toStdString();
    // Two wordings are accepted because git does not describe a missing repository the same way in
    // every case.
    EXPECT_TRUE(result.message.contains("does not appear to be a git repository") ||
                result.message.contains("not found"))
        << result.message.toStdString();
    EXPECT_EQ(pm.projects().size(), before);
    EXPECT_FALSE(pm.project("absent"));
    // Neither the entry nor the folder may remain, or the next try with this name would find it
    // taken.
    EXPECT_FALSE(QFileInfo::exists(ProjectManager::rootDir() + "/absent"));
}

TEST_F(CloneTest, InvalidAddressCreatesNothing) {
    const qsizetype before = pm.projects().size();
    // The file address points to a repository that does exist on disk, so only the check of the
    // address can turn it down.
    for (const QString address : {QString("repo"), QString("file:///%1/site.git").arg(remotes),
                                  QString("ext::sh -c touch% pwned")}) {
        const auto result = QCoro::waitFor(pm.cloneRepository(address));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(
            result.message,
            QString::fromUtf8("Adresse invalide. Donne une URL https, git@…, ou owner/repo."));
    }
    EXPECT_EQ(pm.projects().size(), before);
}

// A GitHub stand-in on loopback: a repository served over plain HTTP that answers only to the
// token's Basic credentials, as GitHub does for private repositories.
const char* authServer = R"(
import base64, http.server, sys
root, token = sys.argv[1], sys.argv[2]
expected = 'Basic ' + base64.b64encode(('x-access-token:' + token).encode()).decode()
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)
    def do_GET(self):
        if self.headers.get('Authorization') != expected:
            self.send_response(401)
            self.send_header('WWW-Authenticate', 'Basic realm="git"')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        super().do_GET()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// The token stored before the clone, if there is one, and whether the clone should then succeed.
struct TokenCase {
    const char* name;
    std::optional<QString> storedToken;
    bool ok;
};

void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.name;
}

// Starts the small server for each case and sends GitHub addresses to it, so the credentials that
// git really presents decide the outcome.
class GithubTokenCases : public testing::TestWithParam<TokenCase> {
protected:
    void SetUp() override {
        const QString served = QDir::homePath() + "/served";
        makeUserRepo(served + "/work", "main", "README.md", "prive", "first");
        QDir().mkpath(served + "/owner");
        userGit(served, {"clone", "-q", "--bare", "work", "owner/private.git"});
        // The server only hands out files. git can clone from such a server only if the repository
        // holds the listing of refs and packs that this command writes.
        userGit(served + "/owner/private.git", {"update-server-info"});
        writeFile(QDir::homePath() + "/server.py", authServer);
        // The arguments are the folder to serve and the expected token, read by the script as
        // argv[1] and argv[2]. The token holds a single quote, which a shell command line would
        // have to escape.
        server.start("python3", {QDir::homePath() + "/server.py", served, "s3cr3t'tok"});
        // The script binds to port 0, lets the system choose a free port and prints it once the
        // socket is listening. Waiting for that line gives the port and also ensures that the
        // server accepts connections.
        const auto announced = TestWait::firstLine(server);
        ASSERT_TRUE(announced);
        const QString port = QString::fromUtf8(*announced);
        qputenv("GIT_CONFIG_COUNT", "1");
        qputenv("GIT_CONFIG_KEY_0",
                QString("url.http://127.0.0.1:%1/.insteadOf").arg(port).toUtf8());
        qputenv("GIT_CONFIG_VALUE_0", "https://github.com/");
    }
    void TearDown() override {
        // The server loops forever and has to be killed. TearDown runs even when an assertion in
        // SetUp failed, so the process does not outlive its test.
        server.kill();
        server.waitForFinished();
        qunsetenv("GIT_CONFIG_COUNT");
        qunsetenv("GIT_CONFIG_KEY_0");
        qunsetenv("GIT_CONFIG_VALUE_0");
    }

    QProcess server;
};

TEST_P(GithubTokenCases, StoredTokenOpensPrivateRepositories) {
    const TokenCase& c = GetParam();
    // The token is stored before the clone starts. Without one the step is skipped, and the clone
    // goes out with nothing stored by this test.
    if (c.storedToken) ASSERT_TRUE(KeychainStore::set(*c.storedToken, "com.korvu.github"));
    ProjectManager& pm = ProjectManager::shared();
    AwaitedRestorePoints saved{pm};
    const auto result = QCoro::waitFor(pm.cloneRepository("owner/private"));
    EXPECT_EQ(result.ok, c.ok) << result.message.toStdString();
    // Checked for success and failure alike, since the message is meant for display and may quote
    // git's own output.
    EXPECT_FALSE(result.message.contains("s3cr3t"));
    if (c.ok) {
        ASSERT_EQ(result.projectId, "private");
        EXPECT_EQ(contentOf(ProjectManager::rootDir() + "/private/workspace/README.md"), "prive");
        // The token is not left behind in the clone's configuration.
        EXPECT_FALSE(contentOf(ProjectManager::rootDir() + "/private/workspace/.git/config")
                         .contains("s3cr3t"));
    } else {
        // A refused clone must leave no project behind, as with a missing repository.
        EXPECT_FALSE(pm.project("private"));
    }
}

// Only the exact token gets past the server's 401 answer; a wrong one and none at all must both
// end in a failed clone.
INSTANTIATE_TEST_SUITE_P(Cases, GithubTokenCases,
                         testing::Values(TokenCase{"RightToken", "s3cr3t'tok", true},
                                         TokenCase{"WrongToken", "autre", false},
                                         TokenCase{"NoToken", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
