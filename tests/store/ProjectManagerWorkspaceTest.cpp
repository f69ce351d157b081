/*
 * Exercises the file operations that the store offers inside a project's workspace, from reads and
 * edits to moves, listings and preview addresses. The base fixture gives a case its own project
 * and a folder outside it; a derived one adds links leading in, out, in a circle and to a sibling
 * folder, and passes an operation through run() so that tables can compare failures. One guard
 * table is run twice, with path resolution by the kernel and with a walk over the components,
 * using a static switch that has to be put back afterwards. Later cases race operations against a
 * folder being swapped, make writes fail part way and check syncs left for later.
 */
#include "platform/DeferredSyncs.h"
#include "platform/HeldDirectory.h"
#include "platform/PreviewServer.h"
#include "store/ProjectManager.h"
#include "support/TestFiles.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Kind = WorkspaceError::Kind;

// Writes straight to disk, creating parent folders, without going through the store. The file
// therefore does not count as read, which the edit cases depend on. A failed ASSERT leaves this
// helper only, not the test that called it.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The target is stored as given, so a relative one is resolved from the folder holding the link.
// No parent folder is created for the link; it has to exist.
void link(const QString& target, const QString& at) {
    ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
}

// Looks at the entry itself, so it is true even for a link whose target does not exist, where
// QFileInfo::exists() answers false.
bool isLink(const QString& path) {
    return QFileInfo(path).isSymLink();
}

class Workspace : public testing::Test {
protected:
    // The project is not deleted at the end of a case. When its folder is still there, the next
    // creation under the same name gets another id, so the path has to be taken from the store and
    // not assumed.
    void SetUp() override {
        id = pm.createProject(QStringLiteral("Atelier"), QString())->id;
        ws = pm.workspaceURL(id);
        outside = QDir::homePath() + QStringLiteral("/outside");
        QDir().mkpath(ws);
        QDir().mkpath(outside);
    }

    // A plain join that resolves neither ".." nor links, so expectations name the exact entry on
    // disk.
    QString at(const QString& relative) const { return ws + u'/' + relative; }

    ProjectManager& pm = ProjectManager::shared();
    QString id;
    QString ws;
    // Lies under the home, not under the project, and is kept from one case to the next.
    QString outside;
};

TEST_F(Workspace, FolderIsTheProjectsOwnUnlessACustomOneIsRecorded) {
    EXPECT_EQ(ws, ProjectManager::rootDir() + "/" + id + "/workspace");
    const QString custom = QDir::homePath() + QStringLiteral("/mon-dossier");
    const Project project = *pm.createProject(QStringLiteral("Perso"), QString(),
                                              ProjectManager::defaultModel(), std::nullopt, custom);
    EXPECT_EQ(pm.workspaceURL(project.id), custom);
}

// A workspace with links into and out of it, and a sibling whose name extends its own.
enum class Op {
    read,
    write,
    list,
    remove
};

class WorkspaceGuard : public Workspace {
protected:
    // Tells three results apart. Success leaves both members empty, a refusal by the workspace
    // fills both, and a failure of the file system gives a description without an error.
    struct Outcome {
        std::optional<WorkspaceError> error;
        QString description;
    };

    // Runs one workspace operation on `path` and keeps its failure, if any.
    Outcome run(Op op, const QString& path) {
        Outcome outcome;
        // Generic because the four operations return results with different value types. It copies
        // the two parts it needs, as the result is a temporary that ends with the call.
        auto take = [&](const auto& result) {
            outcome.error = result.error();
            outcome.description = result.errorDescription();
        };
        switch (op) {
        case Op::read:
            take(pm.readFile(id, path));
            break;
        case Op::write:
            // The text differs from "secret" and "sibling", so a write that got out would show in
            // the contents checked afterwards.
            take(pm.writeFile(id, path, QStringLiteral("written")));
            break;
        case Op::list:
            take(pm.listDirectory(id, path));
            break;
        case Op::remove:
            take(pm.deleteEntry(id, path));
            break;
        }
        return outcome;
    }

    void SetUp() override {
        // Must come first: it sets ws and outside, which the paths below are built from.
        Workspace::SetUp();
        // Also creates the folder "a", which has to exist before a link can be placed in it.
        put(at("a/b.txt"), "inside");
        put(outside + "/secret.txt", "secret");
        // Its path begins with the workspace's own path, so a check comparing plain text prefixes
        // would take this file for one inside.
        put(ws + "-evil/x.txt", "sibling");
        link(outside + "/secret.txt", at("out.txt"));
        link(outside, at("outdir"));
        link("a/b.txt", at("inlink.txt"));
        // The target does not exist, so a write that followed the link would create it; the tests
        // look for new.txt outside to detect this.
        link(outside + "/new.txt", at("dangling"));
        // Resolved from "a", the first ".." reaches the workspace and the second the project's
        // folder, so the target lies outside even though the link is relative.
        link("../../outside", at("a/climb"));
        // Points to itself, so following it would never arrive anywhere.
        link("loop", at("loop"));
        // An absolute target is not refused for being absolute: this one leads back inside and
        // must be accepted.
        link(at("a/b.txt"), at("absin.txt"));
        link(ws + "-evil/x.txt", at("sibling.txt"));
    }
};

// One operation on one path, with the kind of refusal expected. Both the parameterised test and
// the component walk go through these rows.
struct GuardCase {
    const char* name;
    Op op;
    QString path;
    std::optional<Kind> refusal; // nothing: accepted
};

void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkspaceGuardTable : public WorkspaceGuard, public testing::WithParamInterface<GuardCase> {};

TEST_P(WorkspaceGuardTable, RefusesEveryWayOut) {
    const GuardCase& c = GetParam();
    const auto [error, description] = run(c.op, c.path);
    if (c.refusal) {
        ASSERT_TRUE(error) << description.toStdString();
        EXPECT_EQ(error->kind, *c.refusal);
        // The error names the path as the caller gave it, not its resolved form.
        EXPECT_EQ(error->subject, c.path);
        if (*c.refusal == Kind::outsideWorkspace)
            EXPECT_EQ(description, QStringLiteral("Chemin hors du workspace: ") + c.path);
    } else {
        // Both checks are needed, because a file system failure has a description but no error.
        EXPECT_FALSE(error) << description.toStdString();
        EXPECT_TRUE(description.isEmpty()) << description.toStdString();
    }
    // Nothing outside the workspace was touched.
    EXPECT_EQ(contentOf(outside + "/secret.txt"), "secret");
    EXPECT_FALSE(QFileInfo::exists(outside + "/new.txt"));
    EXPECT_EQ(contentOf(ws + "-evil/x.txt"), "sibling");
}

// Order matters, because the component walk runs the rows one after another in a single workspace:
// the rows that delete "out.txt" and "outdir" come last, after those that need the links. A path
// is taken from the workspace root even with a leading slash, so "/etc/hosts" looks for etc/hosts
// inside and is not found, and "~" is an ordinary name. ".." is allowed while it stays inside:
// "a/../a/b.txt" is accepted, but "a/../../b" goes into a, back to the root, then above it.
const GuardCase guardCases[] = {
    GuardCase{"parent", Op::read, "../secret.txt", Kind::outsideWorkspace},
    GuardCase{"climbPastRoot", Op::read, "a/../../b", Kind::outsideWorkspace},
    GuardCase{"siblingWithSamePrefix", Op::read, "../workspace-evil/x.txt", Kind::outsideWorkspace},
    GuardCase{"linkToOutsideFile", Op::read, "out.txt", Kind::outsideWorkspace},
    GuardCase{"throughLinkToOutsideFolder", Op::read, "outdir/secret.txt", Kind::outsideWorkspace},
    GuardCase{"relativeLinkClimbingOut", Op::read, "a/climb/secret.txt", Kind::outsideWorkspace},
    GuardCase{"linkLoop", Op::read, "loop", Kind::outsideWorkspace},
    GuardCase{"absoluteLinkToSiblingWithSamePrefix", Op::read, "sibling.txt",
              Kind::outsideWorkspace},
    GuardCase{"writeThroughLink", Op::write, "out.txt", Kind::outsideWorkspace},
    GuardCase{"writeThroughDanglingLink", Op::write, "dangling", Kind::outsideWorkspace},
    GuardCase{"writeIntoLinkedFolder", Op::write, "outdir/new.txt", Kind::outsideWorkspace},
    GuardCase{"writeParent", Op::write, "../new.txt", Kind::outsideWorkspace},
    GuardCase{"listLinkedFolder", Op::list, "outdir", Kind::outsideWorkspace},
    GuardCase{"listParent", Op::list, "..", Kind::outsideWorkspace},
    GuardCase{"deleteThroughLinkedFolder", Op::remove, "outdir/secret.txt", Kind::outsideWorkspace},
    GuardCase{"deleteParent", Op::remove, "../outside", Kind::outsideWorkspace},
    GuardCase{"nested", Op::read, "a/b.txt", std::nullopt},
    GuardCase{"dotSlash", Op::read, "./a/b.txt", std::nullopt},
    GuardCase{"dotDotInside", Op::read, "a/../a/b.txt", std::nullopt},
    GuardCase{"leadingSlash", Op::read, "/a/b.txt", std::nullopt},
    GuardCase{"linkInside", Op::read, "inlink.txt", std::nullopt},
    GuardCase{"absoluteLinkInside", Op::read, "absin.txt", std::nullopt},
    GuardCase{"absoluteIsRelative", Op::read, "/etc/hosts", Kind::notFound},
    GuardCase{"tildeIsAName", Op::read, "~/notes.txt", Kind::notFound},
    GuardCase{"writeNested", Op::write, "c/d/e.txt", std::nullopt},
    GuardCase{"listRoot", Op::list, "", std::nullopt},
    GuardCase{"deleteLinkToOutsideFile", Op::remove, "out.txt", std::nullopt},
    GuardCase{"deleteLinkToOutsideFolder", Op::remove, "outdir", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, WorkspaceGuardTable, testing::ValuesIn(guardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same cases where the kernel resolves nothing: each component is opened in turn.
TEST_F(WorkspaceGuard, TheComponentWalkRefusesEveryWayOutToo) {
    // Static, so it affects every store operation in the process until it is set back.
    HeldDirectory::setKernelResolution(false);
    for (const GuardCase& c : guardCases) {
        const auto [error, description] = run(c.op, c.path);
        if (c.refusal) {
            // EXPECT and not ASSERT: leaving the function here would skip the line that turns
            // kernel resolution on again.
            EXPECT_TRUE(error && error->kind == *c.refusal) << c.name;
        } else {
            EXPECT_FALSE(error) << c.name << ": " << description.toStdString();
        }
    }
    HeldDirectory::setKernelResolution(true);
    EXPECT_EQ(contentOf(outside + "/secret.txt"), "secret");
    EXPECT_FALSE(QFileInfo::exists(outside + "/new.txt"));
}

TEST_F(WorkspaceGuard, PathsResolveInsideTheWorkspace) {
    // The file does not have to exist: none of the three named here is created, yet each resolves
    // to a path.
    EXPECT_EQ(*pm.workspaceFileURL(id, "a/../b.txt"), at("b.txt"));
    EXPECT_EQ(*pm.workspaceFileURL(id, "/etc/hosts"), at("etc/hosts"));
    EXPECT_EQ(*pm.workspaceFileURL(id, "~/notes.txt"), at("~/notes.txt"));
    // The empty path, "." and "/" are three spellings of the root, and the result has no trailing
    // slash.
    for (const QString& root : {QString(), QStringLiteral("."), QStringLiteral("/")})
        EXPECT_EQ(*pm.workspaceFileURL(id, root), ws) << root.toStdString();
}

TEST_F(Workspace, CustomWorkspaceReachedThroughALinkKeepsItsOwnPaths) {
    const QString real = QDir::homePath() + "/vrai";
    put(real + "/page.html", "page");
    ASSERT_TRUE(QFile::link(real, QDir::homePath() + "/raccourci"));
    const Project project = *pm.createProject("Lien", QString(), ProjectManager::defaultModel(),
                                              std::nullopt, QDir::homePath() + "/raccourci");
    // The address keeps the link by which the folder was chosen, and is not rewritten to the real
    // folder.
    EXPECT_EQ(*pm.workspaceFileURL(project.id, "page.html"),
              QDir::homePath() + "/raccourci/page.html");
    EXPECT_EQ(*pm.readFile(project.id, "page.html"), "page");
    // A link as the workspace root itself is followed, unlike links inside that lead out: the
    // write has to land in the real folder.
    ASSERT_TRUE(pm.writeFile(project.id, "sub/new.txt", "n"));
    EXPECT_EQ(contentOf(real + "/sub/new.txt"), "n");
    // The empty path means the root, and reaching it through a link does not make it deletable.
    EXPECT_EQ(pm.deleteEntry(project.id, "").errorDescription().isEmpty(), false);
    EXPECT_TRUE(QFileInfo(real).isDir());
}

TEST_F(WorkspaceGuard, DeletingALinkKeepsItsTarget) {
    ASSERT_TRUE(pm.deleteEntry(id, "outdir"));
    ASSERT_TRUE(pm.deleteEntry(id, "out.txt"));
    ASSERT_TRUE(pm.deleteEntry(id, "dangling"));
    // exists() follows links and would be false for one whose target is gone, so the link itself
    // is looked for as well.
    EXPECT_FALSE(QFileInfo::exists(at("outdir")) || isLink(at("outdir")));
    EXPECT_FALSE(isLink(at("out.txt")) || isLink(at("dangling")));
    EXPECT_EQ(contentOf(outside + "/secret.txt"), "secret");
}

TEST_F(WorkspaceGuard, DeletingAFolderLeavesWhatItsLinksPointTo) {
    // The folder now holds a link to a directory that has content. Removing "a" has to delete that
    // link as an entry and not go down into it.
    link(outside, at("a/more"));
    ASSERT_TRUE(pm.deleteEntry(id, "a"));
    EXPECT_FALSE(QFileInfo::exists(at("a")));
    EXPECT_EQ(contentOf(outside + "/secret.txt"), "secret");
}

TEST_F(WorkspaceGuard, WorkspaceRootIsNeverDeleted) {
    for (const QString& root :
         {QString(), QStringLiteral("/"), QStringLiteral("."), QStringLiteral("a/..")}) {
        // "a/.." names the root too, although its text is not empty. The kind of error is left
        // open; what counts is a failure with a message and an untouched file.
        const auto result = pm.deleteEntry(id, root);
        EXPECT_FALSE(result) << root.toStdString();
        EXPECT_FALSE(result.errorDescription().isEmpty());
        EXPECT_EQ(contentOf(at("a/b.txt")), "inside");
    }
}

// Paths holding a control character; the file system would cut them at a NUL.
struct ControlCase {
    const char* name;
    Op op;
    QString path;
};

// Prints the case name and not the path, which holds control characters.
void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

class ControlCharacters : public WorkspaceGuard, public testing::WithParamInterface<ControlCase> {};

TEST_P(ControlCharacters, AreRefusedBeforeTheFileSystemSeesThem) {
    const ControlCase& c = GetParam();
    const std::optional<WorkspaceError> error = run(c.op, c.path).error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Kind::outsideWorkspace);
    // The subject must be the full path, with the part after the NUL, and not the shortened form a
    // C string would give.
    EXPECT_EQ(error->subject, c.path);
    // Neither the folder the path was cut to nor the workspace itself is touched.
    EXPECT_TRUE(QFileInfo(ws).isDir());
    EXPECT_EQ(contentOf(at("a/b.txt")), "inside");
    // QDir::System is needed to list "climb", since QDir leaves out links with a missing target
    // otherwise. The exact list also shows that no new entry was written into the folder.
    EXPECT_EQ(QDir(at("a")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"b.txt", "climb"}));
}

// Spliced in as a QChar because a plain literal turned into a QString ends at its first NUL, which
// would lose the very character under test.
const QChar nul(u'\0');

// Cut at the NUL, these paths would name something real: "a/" followed by NUL and "b" becomes the
// folder "a/", a NUL alone becomes the root, and "a/b.txt" followed by NUL and ".bak" becomes the
// existing file. A line feed and an escape character are refused too, although a Unix file system
// accepts them in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlCharacters,
    testing::Values(ControlCase{"deleteNulInsideFolder", Op::remove, "a/" + QString(nul) + "b"},
                    ControlCase{"deleteNulAlone", Op::remove, QString(nul)},
                    ControlCase{"deleteSlashNul", Op::remove, "/" + QString(nul)},
                    ControlCase{"deleteNulAfterFolder", Op::remove, "a" + QString(nul)},
                    ControlCase{"deleteLineFeed", Op::remove, "a\nb"},
                    ControlCase{"writeNul", Op::write, "a/b.txt" + QString(nul) + ".bak"},
                    ControlCase{"writeEscape", Op::write, "a/\x1b[31mrouge.txt"},
                    ControlCase{"readNul", Op::read, "a/b.txt" + QString(nul) + "x"},
                    ControlCase{"listNul", Op::list, "a" + QString(nul) + "/zz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceGuard, ControlCharactersAreRefusedForMovesAndFolders) {
    const QString cut = "a/" + QString(nul) + "b";
    // The source is the bad path here and the destination in the next call; a move has to check
    // both ends.
    EXPECT_FALSE(pm.moveEntry(id, cut, "elsewhere"));
    EXPECT_FALSE(pm.moveEntry(id, "a/b.txt", "a/b.txt" + QString(nul) + "x"));
    EXPECT_FALSE(pm.createDirectory(id, "neuf" + QString(nul) + "x"));
    EXPECT_EQ(contentOf(at("a/b.txt")), "inside");
    EXPECT_FALSE(QFileInfo::exists(at("neuf")));
    EXPECT_FALSE(QFileInfo::exists(at("elsewhere")));
}

TEST_F(WorkspaceGuard, RootIsRecognisedHoweverItIsReached) {
    // A link inside the workspace that leads back to it is a link, removed as itself.
    link(ws, at("racine"));
    ASSERT_TRUE(pm.deleteEntry(id, "racine"));
    EXPECT_EQ(contentOf(at("a/b.txt")), "inside");
    // The root spelled through a folder and back is still the root.
    EXPECT_FALSE(pm.deleteEntry(id, "a/./../"));
    EXPECT_EQ(contentOf(at("a/b.txt")), "inside");
}

TEST_F(WorkspaceGuard, MovesAreRefusedOutOfOrOntoTheWorkspace) {
    const auto out = pm.moveEntry(id, "a/b.txt", "outdir/b.txt");
    ASSERT_TRUE(out.error());
    EXPECT_EQ(out.error()->kind, Kind::outsideWorkspace);
    // The subject names the end at fault: the destination here, the source in the move below.
    EXPECT_EQ(out.error()->subject, "outdir/b.txt");
    const auto in = pm.moveEntry(id, "outdir/secret.txt", "stolen.txt");
    ASSERT_TRUE(in.error());
    EXPECT_EQ(in.error()->subject, "outdir/secret.txt");
    // The root can be neither the destination nor, in the next line, the source of a move.
    EXPECT_FALSE(pm.moveEntry(id, "a", ""));
    EXPECT_FALSE(pm.moveEntry(id, "", "elsewhere"));
    EXPECT_EQ(contentOf(at("a/b.txt")), "inside");
    EXPECT_EQ(contentOf(outside + "/secret.txt"), "secret");

    // A link moves as a link.
    ASSERT_TRUE(pm.moveEntry(id, "out.txt", "moved/out.txt"));
    EXPECT_TRUE(isLink(at("moved/out.txt")));
    EXPECT_EQ(contentOf(outside + "/secret.txt"), "secret");
}

TEST_F(Workspace, ReadingMissingAndBinaryFiles) {
    // The length is given because the data ends with a NUL, which a conversion from a plain C
    // string would drop.
    put(at("image.png"), QByteArray("\x89PNG\r\n\x1a\n\xff\xfe\x00", 11));
    // Valid up to its last byte, which opens a two-byte sequence that never ends.
    put(at("cut.txt"), QByteArray("abc\xc3"));
    QDir().mkpath(at("folder"));
    ASSERT_EQ(QProcess::execute("mkfifo", {at("pipe")}), 0);
    struct Case {
        QString path;
        Kind kind;
        QString description;
    };
    for (const Case& c :
         {Case{"missing.txt", Kind::notFound, "Fichier introuvable: missing.txt"},
          Case{"image.png", Kind::notText, "Fichier binaire ou illisible: image.png"},
          Case{"cut.txt", Kind::notText, "Fichier binaire ou illisible: cut.txt"},
          Case{"folder", Kind::notText, "Fichier binaire ou illisible: folder"}}) {
        const auto result = pm.readFile(id, c.path);
        ASSERT_TRUE(result.error()) << c.path.toStdString();
        EXPECT_EQ(result.error()->kind, c.kind);
        EXPECT_EQ(result.errorDescription(), c.description);
        // A read that failed must not count as a read, or an edit of the same path would be let
        // through afterwards.
        EXPECT_FALSE(pm.hasSeenFile(id, c.path));
    }
}

TEST_F(Workspace, ReadsEveryByteUpToTheLimitWhateverTheSize) {
    // Sizes around the read step (64 KiB) and the first read (the file's size and one byte).
    for (const qsizetype size : {0, 1, 65535, 65536, 65537, 200003}) {
        QByteArray bytes(size, Qt::Uninitialized);
        // The letters would repeat every 26 bytes without the second term, which shifts the
        // sequence at each multiple of 251: byte 250 + 1 gives 'q' instead of 'p'. A block that is
        // repeated or misplaced is thus more likely to show.
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char('a' + (i * 7 + i / 251) % 26);
        const QString name = QStringLiteral("f%1.txt").arg(size);
        put(at(name), bytes);
        for (const qint64 limit :
             {qint64(-1), qint64(0), qint64(1), qint64(65536), qint64(70000)}) {
            // A negative limit reads the whole file and zero gives an empty success, not a
            // failure. With 70000, a file of 65537 bytes comes back whole and one of 200003 is cut
            // to its first 70000.
            const auto read = pm.readFileBytes(id, name, limit);
            ASSERT_TRUE(read) << size << " " << limit;
            EXPECT_EQ(*read, limit < 0 ? bytes : bytes.left(limit)) << size << " " << limit;
        }
    }
}

TEST_F(Workspace, WriteCreatesFoldersReplacesWholeAndCountsAsRead) {
    ASSERT_TRUE(pm.writeFile(id, "a/b/c.txt", QStringLiteral("première")));
    // Text is stored as UTF-8, so the accented letter takes two bytes on disk.
    EXPECT_EQ(contentOf(at("a/b/c.txt")), QStringLiteral("première").toUtf8());
    EXPECT_TRUE(pm.hasSeenFile(id, "a/b/c.txt"));
    ASSERT_TRUE(pm.writeFile(id, "a/b/c.txt", QStringLiteral("x")));
    EXPECT_EQ(contentOf(at("a/b/c.txt")), "x");
    // No read comes before this edit: the earlier write is enough to allow it. The value returned
    // is the number of replacements.
    EXPECT_EQ(*pm.editFile(id, "a/b/c.txt", "x", "y"), 1);
    EXPECT_EQ(contentOf(at("a/b/c.txt")), "y");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(at("a/b")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"c.txt"});
}

TEST_F(Workspace, FileSystemFailuresPassThroughWithTheirOwnText) {
    put(at("plain.txt"), "p");
    const auto under = pm.writeFile(id, "plain.txt/child.txt", "x");
    EXPECT_FALSE(under);
    // A parent that is a plain file is the system's failure, not a refusal by the workspace, so
    // there is no WorkspaceError and only the description explains it.
    EXPECT_FALSE(under.error());
    EXPECT_FALSE(under.errorDescription().isEmpty());
    EXPECT_FALSE(pm.hasSeenFile(id, "plain.txt/child.txt"));
}

TEST_F(Workspace, EditNeedsAPriorReadOfTheSamePath) {
    put(at("a.txt"), "un deux trois");
    const auto refused = pm.editFile(id, "a.txt", "deux", "2");
    ASSERT_TRUE(refused.error());
    EXPECT_EQ(refused.error()->kind, Kind::notReadYet);
    EXPECT_EQ(refused.errorDescription(),
              QStringLiteral("Tu dois lire a.txt avant de le modifier. Appelle "
                             "{\"tool\":\"read\",\"path\":\"a.txt\"} d'abord."));
    // The check for a prior read comes before the one for existence, so a file that does not exist
    // gives notReadYet and not notFound.
    EXPECT_EQ(pm.editFile(id, "absent.txt", "x", "y").error()->kind, Kind::notReadYet);

    // "./a.txt" and "a.txt" count as the same path, so this read allows the edit that follows.
    ASSERT_TRUE(pm.readFile(id, "./a.txt"));
    EXPECT_EQ(*pm.editFile(id, "a.txt", "deux", "2"), 1);
    EXPECT_EQ(contentOf(at("a.txt")), "un 2 trois");

    pm.forgetSeenFiles(id);
    EXPECT_EQ(pm.editFile(id, "a.txt", "un", "1").error()->kind, Kind::notReadYet);

    // With a leading slash the path reaches the same file but is remembered as a different one, so
    // the edit of "a.txt" stays refused.
    ASSERT_TRUE(pm.readFile(id, "/a.txt"));
    EXPECT_EQ(pm.editFile(id, "a.txt", "un", "1").error()->kind, Kind::notReadYet);
    // peekFile() returns the content without noting a read, as the next check confirms.
    EXPECT_FALSE(pm.peekFile(id, "a.txt").error());
    EXPECT_FALSE(pm.hasSeenFile(id, "a.txt"));
}

TEST_F(Workspace, EditPatternMustOccurExactlyOnce) {
    put(at("a.txt"), "aa x aa");
    ASSERT_TRUE(pm.readFile(id, "a.txt"));

    // The pattern occurs at both ends, and replacing one of them would be a guess. The error gives
    // the number found, and the file stays as it was.
    const auto twice = pm.editFile(id, "a.txt", "aa", "b");
    ASSERT_TRUE(twice.error());
    EXPECT_EQ(twice.error()->kind, Kind::ambiguousPattern);
    EXPECT_EQ(twice.error()->count, 2);
    // An empty pattern is treated as not found, although it could be said to match at every
    // position.
    EXPECT_EQ(pm.editFile(id, "a.txt", "", "b").error()->kind, Kind::patternNotFound);
    EXPECT_EQ(pm.editFile(id, "a.txt", "zz", "b").error()->kind, Kind::patternNotFound);
    EXPECT_EQ(contentOf(at("a.txt")), "aa x aa");

    // Occurrences are counted without overlap: "aaa" holds "aa" once.
    put(at("b.txt"), "aaa");
    ASSERT_TRUE(pm.readFile(id, "b.txt"));
    // The match at position 0 uses two letters and the search goes on from position 2, where a
    // single "a" is left. The result is "b" followed by that "a".
    EXPECT_EQ(*pm.editFile(id, "b.txt", "aa", "b"), 1);
    EXPECT_EQ(contentOf(at("b.txt")), "ba");
}

TEST_F(Workspace, MoveCreatesFoldersAndReplacesTheDestination) {
    put(at("a.txt"), "A");
    put(at("b.txt"), "B");
    ASSERT_TRUE(pm.moveEntry(id, "a.txt", "x/y/a.txt"));
    EXPECT_EQ(contentOf(at("x/y/a.txt")), "A");
    // By default a move replaces the file at its destination; the empty folders under "x" stay, as
    // the final listing shows.
    ASSERT_TRUE(pm.moveEntry(id, "x/y/a.txt", "b.txt"));
    EXPECT_EQ(contentOf(at("b.txt")), "A");
    EXPECT_FALSE(QFileInfo::exists(at("x/y/a.txt")));

    const auto missing = pm.moveEntry(id, "gone.txt", "c.txt");
    ASSERT_TRUE(missing.error());
    EXPECT_EQ(missing.error()->kind, Kind::notFound);
    EXPECT_EQ(missing.error()->subject, "gone.txt");
    // No leftovers of the replaced entry.
    EXPECT_EQ(QDir(ws).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"b.txt", "x"}));
}

TEST_F(Workspace, AMoveThatKeepsExistingEntriesReplacesNothing) {
    put(at("a.txt"), "A");
    put(at("b.txt"), "B");
    QDir().mkpath(at("dir"));
    // Both a file and a folder at the destination must stop the move when existing entries are to
    // be kept.
    for (const QString& taken : {QStringLiteral("b.txt"), QStringLiteral("dir")})
        EXPECT_FALSE(pm.moveEntry(id, "a.txt", taken, ProjectManager::Existing::keep))
            << taken.toStdString();
    // Keeping existing entries does not prevent the creation of parent folders for a free
    // destination.
    ASSERT_TRUE(pm.moveEntry(id, "a.txt", "x/c.txt", ProjectManager::Existing::keep));
    EXPECT_EQ(contentOf(at("x/c.txt")), "A");
    EXPECT_EQ(contentOf(at("b.txt")), "B");
    EXPECT_EQ(QDir(ws).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"b.txt", "dir", "x"}));
}

TEST_F(Workspace, FailedMovesLoseNothing) {
    put(at("dir/inner.txt"), "inner");
    put(at("keep.txt"), "keep");

    // Source and destination are one file spelled in two ways. A move that cleared the destination
    // first would lose it.
    EXPECT_FALSE(pm.moveEntry(id, "keep.txt", "./keep.txt"));
    EXPECT_EQ(contentOf(at("keep.txt")), "keep");

    // Onto its own folder: the destination holds the source.
    EXPECT_FALSE(pm.moveEntry(id, "dir/inner.txt", "dir"));
    // Had the folder been replaced by the file it contains, the source would have gone with it.
    EXPECT_EQ(contentOf(at("dir/inner.txt")), "inner");

    // Into itself.
    EXPECT_FALSE(pm.moveEntry(id, "dir", "dir/sub/dir"));
    EXPECT_EQ(contentOf(at("dir/inner.txt")), "inner");
    // Hidden entries are included so that a leftover temporary name would show; "dir" must not
    // have gained a visible sibling either.
    EXPECT_EQ(QDir(ws).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"dir", "keep.txt"}));
}

TEST_F(Workspace, ListingIsOneLevelSortedAndSkipsIgnoredFolders) {
    for (const char* folder : {"src/b", "src/A", "src/node_modules/pkg", "src/.git"})
        QDir().mkpath(at(folder));
    for (const char* file : {"src/c.txt", "src/B.txt", "src/dist", "src/.env", "src/b/deep.txt"})
        put(at(file), "x");

    const auto listing = pm.listDirectory(id, "./src/");
    ASSERT_TRUE(listing) << listing.errorDescription().toStdString();
    QStringList paths;
    for (const FileNode& node : *listing)
        paths.append(node.path);
    // Folders come first, then files, both without regard to case. "node_modules" and ".git" are
    // left out as folders and ".env" is absent too, while "dist" is listed because here it is a
    // plain file. "./src/" is tidied, so paths start with "src/".
    EXPECT_EQ(paths, QStringList({"src/A", "src/b", "src/B.txt", "src/c.txt", "src/dist"}));
    // The folder holds deep.txt, yet its child list is present and empty: the listing does not go
    // below one level. For a file there is no list at all.
    EXPECT_TRUE((*listing)[1].children && (*listing)[1].children->isEmpty());
    EXPECT_TRUE((*listing)[1].isDirectory);
    EXPECT_EQ((*listing)[2].size, 1);
    EXPECT_FALSE((*listing)[2].children);

    // Listing a plain file gives the same error as listing a path that does not exist.
    EXPECT_EQ(pm.listDirectory(id, "src/c.txt").error()->kind, Kind::notFound);
    EXPECT_EQ(pm.listDirectory(id, "nowhere").error()->kind, Kind::notFound);
}

// A text and the line that should be found in it as a sign of left-out content; no marker means
// that nothing must be found.
struct PlaceholderCase {
    const char* name;
    QString text;
    std::optional<QString> marker;
};

void PrintTo(const PlaceholderCase& c, std::ostream* os) {
    *os << c.name;
}

// Needs no project or folder, as the function under test is static and works on the text alone.
class TruncationPlaceholder : public testing::TestWithParam<PlaceholderCase> {};

TEST_P(TruncationPlaceholder, FindsTheFirstElisionComment) {
    EXPECT_EQ(ProjectManager::truncationPlaceholder(GetParam().text), GetParam().marker);
}

// The line found is returned without its indentation, with its own capitals, though matching
// ignores case. Dots alone are not enough: "foo(...);" is a call and not a comment. Length counts
// too: "// ... " has 7 characters, so 112 more make 119 and are accepted, while 113 make 120 and
// are not.
INSTANTIATE_TEST_SUITE_P(
    Cases, TruncationPlaceholder,
    testing::Values(
        PlaceholderCase{"indentedEnglish", "int a;\n    // ... rest of the code\n}",
                        "// ... rest of the code"},
        PlaceholderCase{"frenchHash", "x = 1\n# reste inchangé\n", "# reste inchangé"},
        PlaceholderCase{"htmlEllipsis", "<p>\n<!-- Loading... -->\n", "<!-- Loading... -->"},
        PlaceholderCase{"tabsTrimmed", "\t/* your code here */\t", "/* your code here */"},
        PlaceholderCase{"upperCaseMatches", "// REST OF FILE UNCHANGED",
                        "// REST OF FILE UNCHANGED"},
        PlaceholderCase{"etcDots", ";; etc...", ";; etc..."},
        PlaceholderCase{"firstOfTwo", "// as before\n// comme avant", "// as before"},
        PlaceholderCase{"callWithDots", "foo(...);", std::nullopt},
        PlaceholderCase{"plainComment", "// compute the total", std::nullopt},
        PlaceholderCase{"longComment", "// ... " + QString(113, 'x'), std::nullopt},
        PlaceholderCase{"justShortEnough", "// ... " + QString(112, 'x'),
                        "// ... " + QString(112, 'x')},
        PlaceholderCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Workspace, PagesThatNeedAServer) {
    struct Case {
        const char* file;
        QByteArray page;
        bool needsServer;
    };
    const Case cases[] = {
        {"module.html", R"(<script type="module" src="a.js"></script>)", true},
        {"single.html", "<script type='module'>x</script>", true},
        {"map.html", R"(<script type="importmap">{}</script>)", true},
        {"fetch.html", "<script>fetch('data.json')</script>", true},
        {"plain.html", "<p>Bonjour</p><script>alert(1)</script>", false},
        {"upper.html", R"(<script TYPE="MODULE"></script>)", false},
    };
    for (const Case& c : cases) {
        put(at(c.file), c.page);
        EXPECT_EQ(pm.pageNeedsServer(id, c.file), c.needsServer) << c.file;
    }
    // A page that does not exist answers false and raises no error.
    EXPECT_FALSE(pm.pageNeedsServer(id, "missing.html"));
}

// Runs an event loop until the reply is complete and returns the body, or nothing on a network
// error. The coroutine refers to the local network object, so waiting here before returning is
// what keeps that object alive for it.
std::optional<QByteArray> fetch(const QUrl& url) {
    QNetworkAccessManager network;
    auto task = [&]() -> QCoro::Task<std::optional<QByteArray>> {
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
        co_await reply.get();
        if (reply->error() != QNetworkReply::NoError) co_return std::nullopt;
        co_return reply->readAll();
    };
    return QCoro::waitFor(task());
}

TEST_F(WorkspaceGuard, PreviewAddressesOnlyForTheWorkspacesOwnFiles) {
    put(at("index.html"), "<h1>accueil</h1>");
    put(at("mes pages/été.html"), "ete");
    // Asked for first, because the port and the secret used below are read from the server running
    // for this project afterwards.
    const auto index = QCoro::waitFor(pm.previewURL(id, "/index.html"));
    ASSERT_TRUE(index);
    const auto base = PreviewServer::shared().running(id);
    ASSERT_TRUE(base);
    // The secret is the first segment of the path, so the expected addresses can be built only at
    // run time.
    const QString root =
        QStringLiteral("http://localhost:%1/%2/").arg(base->port).arg(base->secret);
    EXPECT_EQ(index->toString(QUrl::FullyEncoded), root + "index.html");
    EXPECT_EQ(fetch(*index), "<h1>accueil</h1>");

    struct Case {
        const char* name;
        QString path;
        std::optional<QString> address;
    };
    // Paths are percent-encoded as UTF-8, turning a space into %20 and "é" into %C3%A9, while a
    // query and a fragment keep their meaning. Text with a scheme of its own gives no address, and
    // neither does a path that leaves the workspace directly or through a link.
    const Case cases[] = {
        {"encoded", "mes pages/été.html", root + "mes%20pages/%C3%A9t%C3%A9.html"},
        {"queryAndFragment", "index.html?x=1#haut", root + "index.html?x=1#haut"},
        {"folder", "a/", root + "a/"},
        {"root", "", root},
        {"fileScheme", "file:///etc/passwd", std::nullopt},
        {"javascript", "javascript:alert(1)", std::nullopt},
        {"data", "data:text/html,<b>x</b>", std::nullopt},
        {"parent", "../outside/secret.txt", std::nullopt},
        {"linkOut", "out.txt", std::nullopt},
        {"throughLinkedFolder", "outdir/secret.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto address = QCoro::waitFor(pm.previewURL(id, c.path));
        EXPECT_EQ(address ? std::optional(address->toString(QUrl::FullyEncoded)) : std::nullopt,
                  c.address)
            << c.name;
    }
    // Closes the circle: the encoded address must lead the server back to the file with the
    // accented name.
    EXPECT_EQ(fetch(QUrl(root + "mes%20pages/%C3%A9t%C3%A9.html")), "ete");
    // The server is shared by the process and would otherwise go on running after this case.
    PreviewServer::shared().stopAll();
}

} // namespace

namespace {

// Swaps the workspace folder "d" with a link to a folder of the home, atomically and as fast
// as it can, until the stop file appears. It says when it has made 3,000 swaps, and at the end
// how many it made.
const char* swapper = R"(
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
os.chdir(sys.argv[1])
stop = sys.argv[2]
print("ready", flush=True)
swaps = 0
while True:
    if swaps % 64 == 0 and os.path.exists(stop):
        break
    if libc.renameat2(-100, b"d", -100, b"d.swap", 2) == 0:
        swaps += 1
        if swaps == 3000:
            print("3000", flush=True)
print(swaps, flush=True)
)";

enum class RaceOp {
    write,
    remove,
    move,
    edit
};

struct RaceCase {
    const char* name;
    RaceOp op;
    // True lets the kernel resolve the path, false selects the walk that opens one component after
    // another. Both have to hold up against the swaps.
    bool kernelResolution;
};

void PrintTo(const RaceCase& c, std::ostream* os) {
    *os << c.name;
}

class SwappedFolder : public Workspace, public testing::WithParamInterface<RaceCase> {
protected:
    // TearDown runs even when an ASSERT ends the test early, so the switch is restored for the
    // cases that follow.
    void TearDown() override { HeldDirectory::setKernelResolution(true); }
};

// Takes a few seconds per case (over 10 s in all): each operation must meet thousands of swaps
// to show the race is shut.
TEST_P(SwappedFolder, NothingOutsideTheWorkspaceIsTouched) {
    const RaceCase& c = GetParam();
    HeldDirectory::setKernelResolution(c.kernelResolution);
    const QString home = QDir::homePath() + "/maison";
    put(home + "/victime.txt", "garde");
    // Has the same name and content as the file in "maison". An operation that goes through "d"
    // while the link is in its place would find a file to act on outside.
    put(at("d/victime.txt"), "garde");
    link(home, at("d.swap"));
    // Marks the file as read without reading it, so that the edits are not turned down for lack of
    // a prior read.
    pm.noteFileSeen(id, "d/victime.txt");
    const QString stop = QDir::homePath() + "/stop-swapping";
    // A stop file left by an earlier case would end the script before its first swap.
    QFile::remove(stop);

    QProcess swapping;
    swapping.start("python3", {"-c", swapper, ws, stop});
    ASSERT_TRUE(swapping.waitForReadyRead(30'000));
    // Waiting for this line makes sure the script runs before the operations begin.
    ASSERT_EQ(swapping.readLine().trimmed(), "ready");

    // At least 3,000 swaps, and enough rounds for the operation to meet them.
    bool swapsDone = false;
    for (int round = 0; round < 400 || !swapsDone; ++round) {
        if (!swapsDone) {
            // There is no event loop running here, so this call is what brings the script's output
            // into the buffer; with a zero timeout it does not slow the race.
            swapping.waitForReadyRead(0);
            while (swapping.canReadLine())
                swapsDone = swapsDone || swapping.readLine().trimmed() == "3000";
        }
        // Results are dropped on purpose of the loop: an operation may succeed or fail according
        // to what sits at "d" at that moment. What counts is the state of "maison" at the end.
        switch (c.op) {
        case RaceOp::write:
            (void)pm.writeFile(id, "d/nouveau.txt", "ecrit");
            (void)pm.writeFile(id, "d/victime.txt", "ecrase");
            break;
        // Once the workspace's own file has been deleted, the outside one is the last of that
        // name, so later rounds would remove it if they followed the link.
        case RaceOp::remove:
            (void)pm.deleteEntry(id, "d/victime.txt");
            break;
        // Covers both directions, out of the swapped folder and into it; entrant.txt is written
        // anew each round to have something to move in.
        case RaceOp::move:
            (void)pm.moveEntry(id, "d/victime.txt", "vole.txt");
            (void)pm.writeFile(id, "entrant.txt", "entre");
            (void)pm.moveEntry(id, "entrant.txt", "d/entrant.txt");
            break;
        // After one successful edit the workspace's file no longer contains "garde", but the
        // outside one still does, so later rounds can succeed only on the wrong file.
        case RaceOp::edit:
            (void)pm.editFile(id, "d/victime.txt", "garde", "modifie");
            break;
        }
    }
    // The script looks for this file whenever its count is a multiple of 64, then prints its total
    // and ends.
    put(stop, "");
    ASSERT_TRUE(swapping.waitForFinished(60'000));
    // The total is the last line printed; earlier output may still be in the buffer before it.
    const int swaps = swapping.readAll().trimmed().split('\n').last().toInt();
    EXPECT_GE(swaps, 3000);

    const QStringList there =
        QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Comparing the whole listing, hidden entries included, catches a file removed from the folder
    // as well as one added to it, such as a temporary file.
    EXPECT_EQ(there.join(u' ').toStdString(), "victime.txt");
    EXPECT_EQ(contentOf(home + "/victime.txt").toStdString(), "garde");
}

INSTANTIATE_TEST_SUITE_P(Races, SwappedFolder,
                         testing::Values(RaceCase{"write", RaceOp::write, true},
                                         RaceCase{"remove", RaceOp::remove, true},
                                         RaceCase{"move", RaceOp::move, true},
                                         RaceCase{"edit", RaceOp::edit, true},
                                         RaceCase{"writeWalked", RaceOp::write, false},
                                         RaceCase{"removeWalked", RaceOp::remove, false},
                                         RaceCase{"moveWalked", RaceOp::move, false},
                                         RaceCase{"editWalked", RaceOp::edit, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file-size limit makes the write fail part way, as a full disk would.
class SizeLimit {
public:
    // Lowers the soft limit and leaves the hard one, so the process may raise it again later. The
    // limit holds for every file the process writes, so an instance should live no longer than the
    // write it is meant for.
    explicit SizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default the signal ends the process. Once it is ignored, a write beyond the limit
        // fails with EFBIG instead, which the store can report.
        m_handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Lifts the limit before restoring the signal handler, so at no point is a low limit combined
    // with the default action.
    ~SizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_handler);
    }
    // A copy would restore the saved values a second time, possibly while another instance is
    // still in force.
    SizeLimit(const SizeLimit&) = delete;
    SizeLimit& operator=(const SizeLimit&) = delete;

private:
    rlimit m_saved{};
    sighandler_t m_handler = SIG_DFL;
};

TEST_F(Workspace, AFailedWriteKeepsThePreviousFileAndNamesTheCause) {
    ASSERT_TRUE(pm.writeFile(id, "a/grand.txt", "avant"));
    // Declared outside the block so that the result can be examined once the limit is gone.
    WorkspaceResult<> written;
    {
        const SizeLimit limit(4096);
        // The text takes 10,000 bytes against a limit of 4,096, so the write starts and then fails
        // part way.
        written = pm.writeFile(id, "a/grand.txt", QString(10'000, u'x'));
    }
    ASSERT_FALSE(written);
    // As with other system failures, the cause is in the description alone, with its errno name
    // and the path.
    EXPECT_FALSE(written.error());
    EXPECT_TRUE(written.errorDescription().contains("EFBIG"))
        << written.errorDescription().toStdString();
    EXPECT_TRUE(written.errorDescription().contains("a/grand.txt"));
    EXPECT_EQ(contentOf(at("a/grand.txt")), "avant");
    // The partly written data must not stay beside the file under a temporary name.
    EXPECT_EQ(QDir(at("a")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"grand.txt"});
}

// A write left for later is in place at once, whole, and stays pending until the sync; a write
// that fails leaves nothing pending.
TEST_F(Workspace, ADeferredWriteIsInPlaceAtOnceAndPendingUntilTheSync) {
    DeferredSyncs syncs;
    ASSERT_TRUE(pm.writeFile(id, "a/b.txt", QStringLiteral("un"), &syncs));
    EXPECT_EQ(contentOf(at("a/b.txt")), "un");
    EXPECT_TRUE(pm.hasSeenFile(id, "a/b.txt"));
    // Edits can leave their sync for later too, and still find the content put in place by the
    // deferred write before them.
    EXPECT_EQ(*pm.editFile(id, "a/b.txt", "un", "deux", &syncs), 1);
    EXPECT_EQ(contentOf(at("a/b.txt")), "deux");
    ASSERT_TRUE(pm.writeFile(id, "c.txt", QStringLiteral("trois"), &syncs));
    {
        const SizeLimit limit(4096);
        EXPECT_FALSE(pm.writeFile(id, "c.txt", QString(10'000, u'x'), &syncs));
    }
    EXPECT_EQ(contentOf(at("c.txt")), "trois");
    EXPECT_EQ(QDir(at("a")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"b.txt"});
    // One entry per successful write, in order: "a/b.txt" appears twice, for the write and the
    // edit, and "c.txt" once, because the write that failed added nothing.
    EXPECT_EQ(syncs.pending(), (QStringList{"a/b.txt", "a/b.txt", "c.txt"}));

    // No value means that each sync succeeded; the contents were already in place and must not
    // change.
    EXPECT_EQ(syncs.syncAll(), std::nullopt);
    EXPECT_TRUE(syncs.pending().isEmpty());
    EXPECT_EQ(contentOf(at("a/b.txt")), "deux");
    EXPECT_EQ(contentOf(at("c.txt")), "trois");
}

// A file that cannot be synced is named with the system's cause, among those that can; the
// failure is told once and the list starts again empty.
TEST_F(Workspace, ASyncThatFailsNamesTheFileAndItsCause) {
    DeferredSyncs syncs;
    // Together with apres.txt below, this puts a file that can be synced on either side of the one
    // that cannot.
    ASSERT_TRUE(pm.writeFile(id, "avant.txt", QStringLiteral("a"), &syncs));
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    // A pipe cannot be synced: the kernel answers EINVAL, as a file system that cannot would.
    const int folder =
        ::open(QFile::encodeName(ws).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // The write end is handed over to Fd, and the test does not close it itself. The folder
    // descriptor stays with the test, which closes it right after, so the list must not count on
    // that number remaining open.
    syncs.add(HeldDirectory::Fd(ends[1]), folder, QStringLiteral("tube"));
    ::close(folder);
    ASSERT_TRUE(pm.writeFile(id, "apres.txt", QStringLiteral("b"), &syncs));

    const std::optional<QString> failure = syncs.syncAll();
    ASSERT_TRUE(failure);
    // The message joins the system's text, the errno name and the label given to add(). The two
    // ordinary files must not be named in it.
    EXPECT_EQ(*failure, QString::fromLocal8Bit(::strerror(EINVAL)) + " (EINVAL) : tube");
    EXPECT_TRUE(syncs.pending().isEmpty());
    // With the list emptied, a second sync has nothing to do and must not repeat the failure.
    EXPECT_EQ(syncs.syncAll(), std::nullopt);
}

} // namespace
