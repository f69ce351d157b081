/*
 * Lays out small sets of files on disk and checks what the manager derives from them: the outline
 * and tree of the workspace, the project's memory text, the reference material, the target of the
 * run action and a summary of the machine. The fixture gives each test a new project and the paths
 * of its two folders, ws for the workspace and files for the reference files. Most tests write
 * there directly and then query the manager, so the answers have to come from the disk. The import
 * tests start from folders elsewhere and check the names and contents that arrive.
 */
#include "core/AppPaths.h"
#include "platform/RuntimeProbe.h"
#include "store/ProjectManager.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using Launch = ProjectManager::LaunchTarget;

// Creates the missing parent folders, so callers can name a nested path directly. A failed ASSERT
// leaves only this helper: the test is marked as failed but goes on running.
void put(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class Context : public testing::Test {
protected:
    void SetUp() override {
        id = pm.createProject(QStringLiteral("Vitrine"), QString())->id;
        ws = pm.workspaceURL(id);
        files = ProjectManager::rootDir() + u'/' + id + QStringLiteral("/files");
    }

    // Builds the given workspace entries; a name ending in "/" is an empty folder.
    void build(const QStringList& entries) const {
        for (const QString& entry : entries) {
            if (entry.endsWith(u'/'))
                QDir().mkpath(ws + u'/' + entry);
            else
                put(ws + u'/' + entry);
        }
    }

    ProjectManager& pm = ProjectManager::shared();
    QString id;
    QString ws;
    QString files;
};

struct OutlineCase {
    const char* name;
    QStringList entries;
    // Counts the lines of the outline, folders included, without the closing truncation mark.
    int limit;
    QString outline;
};

void PrintTo(const OutlineCase& c, std::ostream* os) {
    *os << c.name;
}

class Outline : public Context, public testing::WithParamInterface<OutlineCase> {};

TEST_P(Outline, IndentedTreeWithinTheLimit) {
    build(GetParam().entries);
    EXPECT_EQ(pm.workspaceOutline(id, GetParam().limit), GetParam().outline);
}

// Folders come before files, and each level is indented by two spaces. Hidden names are left out,
// and so are folders such as node_modules, dist and venv; a plain file called dist stays, as
// lib/dist shows. The mark appears as soon as the limit is reached, even if nothing is left to
// list: three files with a limit of 3 get it, two do not. In cutInsideAFolder, d/ and one use up
// the limit of 2, so two and z are missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Outline,
    testing::Values(
        OutlineCase{"empty", {}, 120, "(workspace vide)"},
        OutlineCase{"foldersFirst", {"README.md", "src/app.js"}, 120, "src/\n  app.js\nREADME.md"},
        OutlineCase{"ignoredAndHidden",
                    {"node_modules/a.js", ".git/HEAD", "dist/x.js", "lib/__pycache__/c.pyc",
                     "lib/venv/", ".env", "build", "lib/dist"},
                    120,
                    "lib/\n  dist\nbuild"},
        OutlineCase{"exactlyTheLimit", {"a", "b", "c"}, 3, "a\nb\nc\n... (tronque)"},
        OutlineCase{"cutInsideAFolder", {"d/one", "d/two", "z"}, 2, "d/\n  one\n... (tronque)"},
        OutlineCase{"belowTheLimit", {"a", "b"}, 3, "a\nb"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Context, TreeStopsAtTwelveLevels) {
    QString deep;
    // Makes the chain d1/d2/.../d14 with a file at the bottom, two levels deeper than the tree
    // goes.
    for (int level = 1; level <= 14; ++level)
        deep += QStringLiteral("d%1/").arg(level);
    build({deep + "bottom.txt"});

    QList<FileNode> level = pm.workspaceTree(id);
    int depth = 0;
    while (!level.isEmpty()) {
        ++depth;
        ASSERT_EQ(level.size(), 1);
        // Holds at the last level too: the twelfth folder has an empty list of children, not an
        // absent one. That empty list ends the loop with depth at 12.
        ASSERT_TRUE(level[0].children);
        level = *level[0].children;
    }
    EXPECT_EQ(depth, 12);
}

// A link to a folder appears as a folder with an empty list of children, whether it leads inside
// the workspace or out of it. Entering links could repeat content, loop for ever or bring in files
// from elsewhere.
TEST_F(Context, TreeListsLinksWithoutEnteringThem) {
    build({"real/inside.txt"});
    QDir().mkpath(QDir::homePath() + "/elsewhere/big");
    ASSERT_TRUE(QFile::link(QDir::homePath() + "/elsewhere", ws + "/outlink"));
    // A relative target is resolved from the link's own folder, so this one points to real inside
    // the workspace.
    ASSERT_TRUE(QFile::link("real", ws + "/inlink"));
    const QList<FileNode> tree = pm.workspaceTree(id);
    ASSERT_EQ(tree.size(), 3);
    EXPECT_EQ(tree[0].path, "inlink");
    EXPECT_TRUE(tree[0].children && tree[0].children->isEmpty());
    EXPECT_EQ(tree[1].path, "outlink");
    EXPECT_TRUE(tree[1].children && tree[1].children->isEmpty());
    EXPECT_EQ(tree[2].children->size(), 1);
}

// By the end of the first listing the chosen folder must exist with its parents, and it counts as
// an empty workspace, not as an error.
TEST_F(Context, TreeCreatesAMissingCustomWorkspace) {
    const QString custom = QDir::homePath() + "/a/creer";
    const Project project =
        *pm.createProject("Perso", QString(), ProjectManager::defaultModel(), std::nullopt, custom);
    EXPECT_TRUE(pm.workspaceTree(project.id).isEmpty());
    EXPECT_TRUE(QFileInfo(custom).isDir());
    EXPECT_EQ(pm.workspaceOutline(project.id), "(workspace vide)");
}

struct MemoryCase {
    const char* name;
    QMap<QString, QByteArray> files;
    // Absent when there is nothing to use: no file, only white space, or bytes that are not valid
    // UTF-8.
    std::optional<QString> memory;
    QStringList filesAfter;
};

void PrintTo(const MemoryCase& c, std::ostream* os) {
    *os << c.name;
}

class Memory : public Context, public testing::WithParamInterface<MemoryCase> {};

// The memory is asked for before the folder is listed, because reading it is what renames a file
// with an earlier name.
TEST_P(Memory, ReadsKorvuMdAndMovesAnEarlierName) {
    for (auto it = GetParam().files.cbegin(); it != GetParam().files.cend(); ++it)
        put(ws + u'/' + it.key(), it.value());
    EXPECT_EQ(pm.projectMemory(id), GetParam().memory);
    EXPECT_EQ(QDir(ws).entryList(QDir::Files, QDir::Name), GetParam().filesAfter);
}

// KORVU.md is used when it exists, and the others are then left alone. Otherwise LOMIK.md is tried
// before TIRVA.md, and only the one that is used gets renamed, so onlyLomikOfTwo still has its
// TIRVA.md afterwards. The text is trimmed and cut to 4000 characters: 5000 letters give 4000.
INSTANTIATE_TEST_SUITE_P(
    Cases, Memory,
    testing::Values(
        MemoryCase{"none", {}, std::nullopt, {}},
        MemoryCase{"trimmed", {{"KORVU.md", "\n  build: make  \n\n"}}, "build: make", {"KORVU.md"}},
        MemoryCase{"blank", {{"KORVU.md", "\n \n\t\n"}}, std::nullopt, {"KORVU.md"}},
        MemoryCase{"lomikMovedIn", {{"LOMIK.md", " ancienne "}}, "ancienne", {"KORVU.md"}},
        MemoryCase{"tirvaMovedIn", {{"TIRVA.md", "vieille"}}, "vieille", {"KORVU.md"}},
        MemoryCase{"onlyLomikOfTwo",
                   {{"LOMIK.md", "lomik"}, {"TIRVA.md", "tirva"}},
                   "lomik",
                   {"KORVU.md", "TIRVA.md"}},
        MemoryCase{"korvuWins",
                   {{"KORVU.md", "actuelle"}, {"LOMIK.md", "ancienne"}},
                   "actuelle",
                   {"KORVU.md", "LOMIK.md"}},
        MemoryCase{
            "cutAt4000", {{"KORVU.md", QByteArray(5000, 'm')}}, QString(4000, 'm'), {"KORVU.md"}},
        MemoryCase{
            "notText", {{"KORVU.md", QByteArray("\xff\xfe\xfa", 3)}}, std::nullopt, {"KORVU.md"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The target is readable text, so only the fact that the link leads out of the workspace can
// explain the missing memory. Following it would put an outside file into the project's memory.
TEST_F(Context, MemoryLinkedFromOutsideIsNotRead) {
    put(QDir::homePath() + "/secret.md", "secret");
    QDir().mkpath(ws);
    ASSERT_TRUE(QFile::link(QDir::homePath() + "/secret.md", ws + "/KORVU.md"));
    EXPECT_FALSE(pm.projectMemory(id));
}

// Texts come in name order, each under a heading with its file name and cut to 3000 characters;
// images come apart, as base64. The extension decides what is an image, whatever its case: these
// bytes are no real pictures, yet logo.PNG is taken. An image of 11,999,999 bytes passes and one
// of 13,000,000 is left out. doc.pdf is dropped because its bytes are not valid UTF-8, and
// folder.txt because it is a folder.
TEST_F(Context, ReferenceContextCarriesTextsAndImages) {
    put(files + "/notes.txt", "Couleurs : bleu");
    put(files + "/logo.PNG", "\x89PNG-bytes");
    put(files + "/large.jpeg", QByteArray(13'000'000, 'j'));
    put(files + "/edge.jpg", QByteArray(11'999'999, 'k'));
    put(files + "/doc.pdf", QByteArray("%PDF-1.4\n\xe2\xe3\xcf\xd3\xff", 14));
    put(files + "/long.md", QByteArray(3500, 'l'));
    QDir().mkpath(files + "/folder.txt");

    const auto context = pm.referenceContext(id);
    EXPECT_EQ(context.text, "\n--- long.md ---\n" + QString(3000, 'l') + "\n" +
                                "\n--- notes.txt ---\nCouleurs : bleu\n");
    ASSERT_EQ(context.images.size(), 2);
    EXPECT_EQ(context.images[0], QString::fromLatin1(QByteArray(11'999'999, 'k').toBase64()));
    EXPECT_EQ(context.images[1], QString::fromLatin1(QByteArray("\x89PNG-bytes").toBase64()));
}

TEST_F(Context, AReferenceFileIsReadFromItsStartOnly) {
    // Characters of many bytes each (a letter under twenty accents): their first 3000 lie far
    // past the first read, and still come whole. A huge file whose end is not text gives its
    // head, never the whole file read.
    const QByteArray heavy = QByteArray("e") + QByteArray("\xcc\x81").repeated(20);
    // Each letter takes 1 + 20 × 2 = 41 bytes, so the 3000 expected ones fill 123,000 of the
    // file's 131,200 bytes. The limit counts whole letters with their accents; counted in UTF-16
    // units, of which each letter has 21, the text would stop after about 142 letters.
    put(files + "/accents.txt", heavy.repeated(3200));
    QByteArray huge(40'000'000, 'h');
    // These two bytes are not valid UTF-8. If the whole file were decoded, it would be rejected as
    // not being text.
    huge.append("\xff\xfe", 2);
    put(files + "/zz.log", huge);

    const auto context = pm.referenceContext(id);
    EXPECT_EQ(context.text, "\n--- accents.txt ---\n" + QString::fromUtf8(heavy.repeated(3000)) +
                                "\n" + "\n--- zz.log ---\n" + QString(3000, 'h') + "\n");
}

// No placeholder stands in for the missing files, unlike the outline, which says "(workspace
// vide)".
TEST_F(Context, ReferenceContextOfAnEmptyFolderIsEmpty) {
    const auto context = pm.referenceContext(id);
    EXPECT_TRUE(context.text.isEmpty());
    EXPECT_TRUE(context.images.isEmpty());
}

TEST_F(Context, ReferenceFilesAreImportedListedAndDeleted) {
    const QString source = QDir::homePath() + "/choisis";
    put(source + "/data.csv", "a,b");
    put(source + "/Makefile", "all:");
    put(source + "/b.txt", "b");
    const QList<QUrl> urls{
        QUrl::fromLocalFile(source + "/data.csv"),    QUrl::fromLocalFile(source + "/Makefile"),
        QUrl::fromLocalFile(source + "/data.csv"),    QUrl::fromLocalFile(source + "/Makefile"),
        QUrl::fromLocalFile(source + "/missing.txt"), QUrl::fromLocalFile(source + "/b.txt")};
    // Six addresses are given and the missing file is skipped without stopping the rest, so b.txt
    // after it still arrives. The count is that of the files really copied.
    EXPECT_EQ(pm.importReferenceFiles(id, urls), 5);

    QSet<QString> names;
    const std::optional<Project> imported = pm.project(id);
    ASSERT_TRUE(imported);
    for (const ProjectFile& file : imported->referenceFiles) {
        names.insert(file.name);
        EXPECT_EQ(file.path, file.name);
        EXPECT_EQ(file.size, QFileInfo(files + u'/' + file.name).size());
    }
    // A name already taken gets _2 before its extension, or at the end when it has none:
    // data_2.csv, Makefile_2.
    EXPECT_EQ(names, QSet<QString>({"b.txt", "data.csv", "data_2.csv", "Makefile", "Makefile_2"}));
    EXPECT_EQ(pm.listReferenceFiles(id), pm.project(id)->referenceFiles);

    pm.deleteReferenceFile(id, "data_2.csv");
    // From the files folder this path leads to the project's own record. The call must do nothing:
    // five files less data_2.csv leave four, and project.json is still there.
    pm.deleteReferenceFile(id, "../project.json");
    EXPECT_EQ(pm.project(id)->referenceFiles.size(), 4);
    EXPECT_TRUE(QFileInfo::exists(ProjectManager::rootDir() + u'/' + id + "/project.json"));
}

TEST_F(Context, DroppedFoldersAreCopiedWhole) {
    const QString source = QDir::homePath() + "/maquettes";
    put(source + "/ecran.txt", "accueil");
    put(source + "/sous/detail.txt", "detail");
    // The trailing slash matters: the part after the last slash is empty, yet the copy must still
    // be called maquettes.
    const QUrl folder = QUrl::fromLocalFile(source + u'/');

    EXPECT_EQ(pm.importReferenceFiles(id, {folder, folder}), 2);
    QStringList names;
    const std::optional<Project> imported = pm.project(id);
    ASSERT_TRUE(imported);
    for (const ProjectFile& file : imported->referenceFiles) {
        names.append(file.name);
        EXPECT_TRUE(file.isDirectory) << file.name.toStdString();
    }
    EXPECT_EQ(names, QStringList({"maquettes", "maquettes_2"}));
    EXPECT_EQ(contentOf(files + "/maquettes_2/sous/detail.txt"), "detail");

    // The workspace has its own names, so the copies already among the reference files do not
    // force a suffix here.
    EXPECT_EQ(pm.importIntoWorkspace(id, folder), QString("maquettes"));
    EXPECT_EQ(contentOf(ws + "/maquettes/ecran.txt"), "accueil");
    EXPECT_EQ(contentOf(ws + "/maquettes/sous/detail.txt"), "detail");
}

// Folders are mixed with files in one alphabetical order, unlike the outline, where they come
// first. Ignoring case puts B, the folder, between A.txt and b.txt, which is why index 1 is the
// folder. Hidden files are left out.
TEST_F(Context, ReferenceFilesAreListedByNameIgnoringCase) {
    for (const char* name : {"b.txt", "A.txt", "c.txt", ".hidden"})
        put(files + u'/' + name);
    QDir().mkpath(files + "/B");
    QStringList names;
    for (const ProjectFile& file : pm.listReferenceFiles(id))
        names.append(file.name);
    EXPECT_EQ(names, QStringList({"A.txt", "B", "b.txt", "c.txt"}));
    EXPECT_TRUE(pm.listReferenceFiles(id)[1].isDirectory);
}

// The returned name is the one really used, so a caller can find the copy after a clash. The
// existing file is not overwritten, and a source that does not exist gives no name at all.
TEST_F(Context, ImportIntoWorkspaceTakesAFreeName) {
    const QString source = QDir::homePath() + "/joint";
    put(source + "/data.csv", "a,b");
    put(source + "/Makefile", "all:");
    const QUrl data = QUrl::fromLocalFile(source + "/data.csv");
    const QUrl makefile = QUrl::fromLocalFile(source + "/Makefile");
    EXPECT_EQ(pm.importIntoWorkspace(id, data), QString("data.csv"));
    EXPECT_EQ(pm.importIntoWorkspace(id, data), QString("data_2.csv"));
    EXPECT_EQ(pm.importIntoWorkspace(id, makefile), QString("Makefile"));
    EXPECT_EQ(pm.importIntoWorkspace(id, makefile), QString("Makefile_2"));
    EXPECT_EQ(contentOf(ws + "/data_2.csv"), "a,b");
    EXPECT_FALSE(pm.importIntoWorkspace(id, QUrl::fromLocalFile(source + "/none")));
}

// The application's records never come in: not the data folder, a folder holding it, nor a
// part of it other than a project's workspace.
TEST_F(Context, NothingOfTheDataFolderIsImported) {
    const QString data = AppPaths::dataDir();
    // Written first so that the refusal below cannot be due to a missing file.
    put(data + "/mcp.json", "{}");
    for (const QString& refused :
         {data, QDir::homePath(), data + "/mcp.json", ProjectManager::rootDir() + u'/' + id}) {
        EXPECT_FALSE(pm.importIntoWorkspace(id, QUrl::fromLocalFile(refused)))
            << refused.toStdString();
        EXPECT_EQ(pm.importReferenceFiles(id, {QUrl::fromLocalFile(refused)}), 0)
            << refused.toStdString();
    }
    // The exception to the rule: a page from one project's workspace can be brought into another
    // project.
    put(ws + "/page.html", "<p>");
    const QString other = pm.createProject("Voisin", "")->id;
    EXPECT_EQ(pm.importIntoWorkspace(other, QUrl::fromLocalFile(ws + "/page.html")),
              QString("page.html"));
}

struct LaunchCase {
    const char* name;
    QStringList entries;
    std::optional<Launch> launch;
    // Separate from the launch target: in bundleTwoLevelsDown the app is launched, while
    // index.html is still the entry page.
    std::optional<QString> entryPage;
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << c.name;
}

class LaunchAndEntry : public Context, public testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchAndEntry, PicksWhatTheRunActionOpens) {
    build(GetParam().entries);
    EXPECT_EQ(pm.launchTarget(id), GetParam().launch);
    EXPECT_EQ(pm.entryPage(id), GetParam().entryPage);
}

// An app bundle beats a script, and a script beats a page. Bundles are found up to two folders
// down, so a/b/X.app counts and a/b/c/X.app does not; an empty folder with that ending is enough.
// Among scripts, lancer.sh comes before start.sh. Among pages, an index in any letter case wins
// even from a subfolder, so docs/index.html beats about.html; a root index beats a deeper one, and
// without an index the shallowest page is taken. Pages in node_modules are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchAndEntry,
    testing::Values(
        LaunchCase{"empty", {}, std::nullopt, std::nullopt},
        LaunchCase{"bundleBeatsScript",
                   {"run.sh", "build/Demo.app/Contents/x"},
                   Launch{Launch::Kind::app, "build/Demo.app"},
                   std::nullopt},
        LaunchCase{"bundleTwoLevelsDown",
                   {"a/b/X.app/", "index.html"},
                   Launch{Launch::Kind::app, "a/b/X.app"},
                   "index.html"},
        LaunchCase{"bundleTooDeep",
                   {"a/b/c/X.app/", "start.sh"},
                   Launch{Launch::Kind::script, "start.sh"},
                   std::nullopt},
        LaunchCase{"scriptOrder",
                   {"start.sh", "lancer.sh"},
                   Launch{Launch::Kind::script, "lancer.sh"},
                   std::nullopt},
        LaunchCase{"site",
                   {"docs/index.html", "about.html"},
                   Launch{Launch::Kind::site, "docs/index.html"},
                   "docs/index.html"},
        LaunchCase{"rootIndexFirst",
                   {"docs/index.html", "index.html"},
                   Launch{Launch::Kind::site, "index.html"},
                   "index.html"},
        LaunchCase{"indexAnyCase",
                   {"a.html", "Index.HTML"},
                   Launch{Launch::Kind::site, "Index.HTML"},
                   "Index.HTML"},
        LaunchCase{"htmOnly", {"a.htm"}, Launch{Launch::Kind::site, "a.htm"}, "a.htm"},
        LaunchCase{"shallowPageFirst",
                   {"z.html", "a/b.html"},
                   Launch{Launch::Kind::site, "z.html"},
                   "z.html"},
        LaunchCase{"ignoredFolderPage", {"node_modules/index.html"}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Context, EnvironmentSummaryStatesThisMachine) {
    const QString summary = QCoro::waitFor(pm.environmentSummary(id));
    // Built from the same probe and thread count as this machine reports, so the test does not
    // depend on where it runs. What follows this start is the list of tools, separated by commas.
    const QString expectedStart = "Machine : " + RuntimeProbe::operatingSystem() + ", " +
                                  QString::number(QThread::idealThreadCount()) +
                                  " coeurs.\nDossier de travail : " + ws + "\nDisponible : ";
    ASSERT_TRUE(summary.startsWith(expectedStart)) << summary.toStdString();
    const QStringList runtimes = summary.mid(expectedStart.size()).split(", ");
    // A search of a string list by regular expression has to match a whole entry, hence the .* at
    // the end. Both git and python3 must be installed for this test to pass.
    EXPECT_TRUE(runtimes.indexOf(QRegularExpression("git version \\d.*")) >= 0)
        << summary.toStdString();
    EXPECT_TRUE(runtimes.indexOf(QRegularExpression("python3 Python 3\\..*")) >= 0)
        << summary.toStdString();
    // Each entry is a name, a space and a version. One ending in a space would be a tool listed
    // without its version.
    for (const QString& runtime : runtimes)
        EXPECT_TRUE(runtime.contains(' ') && !runtime.endsWith(' ')) << runtime.toStdString();
    // Probed once: the second summary answers from the cache.
    EXPECT_EQ(QCoro::waitFor(pm.environmentSummary(id)), summary);
}

} // namespace
