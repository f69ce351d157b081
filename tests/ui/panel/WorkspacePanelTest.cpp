#include "core/PathText.h"
#include "core/TextCuts.h"
#include "panel/CheckpointListModel.h"
#include "panel/FileNodeRow.h"
#include "panel/TextLinesModel.h"
#include "panel/WorkspacePanelController.h"
#include "panel/WorkspaceTreeModel.h"
#include "store/AwaitedRestorePoints.h"
#include "store/ProjectManager.h"
#include "support/AccessibleTree.h"
#include "support/ProcessMemory.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "ui/QmlTestWindow.h"
#include "ui/TabWalk.h"
#include "ui/controls/TextIntake.h"

#include <QAccessible>
#include <QClipboard>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_PanelPlugin)

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Rows

struct SizeCase {
    qint64 size;
    const char* label;
};

class RowSize : public testing::TestWithParam<SizeCase> {};

TEST_P(RowSize, BytesUnderAKilobyteElseWholeKilobytes) {
    EXPECT_EQ(FileNodeRow::sizeLabel(GetParam().size), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RowSize,
                         testing::Values(SizeCase{0, "0 o"}, SizeCase{1023, "1023 o"},
                                         SizeCase{1024, "1 Ko"}, SizeCase{2047, "1 Ko"},
                                         SizeCase{1048575, "1023 Ko"}, SizeCase{1048576, "1024 Ko"},
                                         SizeCase{10485760, "10240 Ko"}));

struct IconCase {
    const char* name;
    const char* symbol;
};

class RowIcon : public testing::TestWithParam<IconCase> {};

TEST_P(RowIcon, ByTheLastExtensionInLowerCase) {
    EXPECT_EQ(FileNodeRow::iconFor(GetParam().name), GetParam().symbol);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RowIcon,
    testing::Values(IconCase{"app.JS", "chevron.left.forwardslash.chevron.right"},
                    IconCase{"run.sh", "chevron.left.forwardslash.chevron.right"},
                    IconCase{"package.json", "curlybraces"}, IconCase{"notes.md", "doc.text"},
                    IconCase{"Index.HTM", "chevron.left.slash.chevron.right"},
                    IconCase{"style.scss", "paintbrush"}, IconCase{"logo.svg", "photo"},
                    IconCase{"scan.tiff", "photo"}, IconCase{"scan.tif", "doc"},
                    IconCase{"clip.mov", "film"}, IconCase{"son.flac", "waveform"},
                    IconCase{"doc.pdf", "doc.richtext"}, IconCase{"Makefile", "doc"},
                    IconCase{"archive.tar.gz", "doc"}, IconCase{"point.", "doc"}));

QStringList labels(const QList<FileNodeRow::MenuEntry>& entries) {
    QStringList result;
    for (const auto& entry : entries)
        result << (entry.label.isEmpty() ? QStringLiteral("-") : entry.label);
    return result;
}

FileNode file(const QString& path, qint64 size = 0) {
    return {path.section('/', -1), path, false, size, std::nullopt};
}

FileNode folder(const QString& path, QList<FileNode> children = {}) {
    return {path.section('/', -1), path, true, 0, children};
}

struct MenuCase {
    std::string name;
    FileNode node;
    bool canAsk;
    bool hasHistory;
    QStringList entries;
};

void PrintTo(const MenuCase& c, std::ostream* os) {
    *os << c.name;
}

class RowMenu : public testing::TestWithParam<MenuCase> {};

TEST_P(RowMenu, OffersTheEntriesOfItsKind) {
    EXPECT_EQ(
        labels(FileNodeRow::menuEntries(GetParam().node, GetParam().canAsk, GetParam().hasHistory)),
        GetParam().entries);
}

const QString reveal = "Reveler dans le gestionnaire de fichiers";
const QString history = "Historique du fichier…";

INSTANTIATE_TEST_SUITE_P(
    Entries, RowMenu,
    testing::Values(
        MenuCase{"folder",
                 folder("docs"),
                 true,
                 true,
                 {"Nouveau fichier ici", "Nouveau dossier ici", "-", "Renommer", reveal, "-",
                  "Supprimer"}},
        MenuCase{"video",
                 file("clip.mov"),
                 true,
                 true,
                 {"Decrire ce fichier", "Chronologie (quoi et quand)", "-",
                  "Ouvrir avec l'app par defaut", "-", "Renommer", reveal, "-", "Supprimer"}},
        MenuCase{"pdf",
                 file("doc.pdf"),
                 true,
                 true,
                 {"Decrire ce fichier", "-", "Ouvrir avec l'app par defaut", "-", "Renommer",
                  reveal, "-", "Supprimer"}},
        MenuCase{"videoWithoutAgent",
                 file("clip.mov"),
                 false,
                 true,
                 {"Ouvrir avec l'app par defaut", "-", "Renommer", reveal, "-", "Supprimer"}},
        MenuCase{"textWithoutHistory",
                 file("notes.md"),
                 true,
                 false,
                 {"Ouvrir avec l'app par defaut", "-", "Renommer", reveal, "-", "Supprimer"}},
        MenuCase{"withoutExtension",
                 file("Makefile"),
                 true,
                 true,
                 {"Ouvrir avec l'app par defaut", "-", "Renommer", reveal, "-", history, "-",
                  "Supprimer"}},
        MenuCase{
            "page",
            file("site/Index.HTM"),
            true,
            true,
            {"Ouvrir dans le navigateur", "-", "Renommer", reveal, "-", history, "-", "Supprimer"}},
        MenuCase{"xhtmlIsNoPage",
                 file("page.xhtml"),
                 true,
                 false,
                 {"Ouvrir avec l'app par defaut", "-", "Renommer", reveal, "-", "Supprimer"}},
        MenuCase{"tifIsAnImage",
                 file("photo.tif"),
                 true,
                 true,
                 {"Decrire ce fichier", "-", "Ouvrir avec l'app par defaut", "-", "Renommer",
                  reveal, "-", "Supprimer"}}),
    [](const auto& info) { return info.param.name; });

TEST(RowRequests, PutThePathInUnchanged) {
    EXPECT_EQ(FileNodeRow::describeRequest("media/a b.png"),
              "Lis media/a b.png et decris precisement ce qu'il contient.");
    EXPECT_EQ(FileNodeRow::timelineRequest("clip.mov"),
              "Fais la chronologie de clip.mov : ce qu'on voit et ce qu'on entend, avec les "
              "horodatages.");
}

// Visible rows and counts

QStringList shown(const QList<WorkspaceTreeModel::Row>& rows) {
    QStringList result;
    for (const auto& row : rows)
        result << QString::number(row.depth) + ":" + row.node.path;
    return result;
}

const QList<FileNode> sample = {
    folder("lib", {file("lib/Src.txt")}),
    folder("src", {folder("src/deep", {file("src/deep/x.js")}), file("src/app.js")}),
    file("README.md")};

TEST(TreeRows, AFilterBetweenBlanksListsMatchingFilesFlatAndNoFolder) {
    EXPECT_EQ(shown(WorkspaceTreeModel::visibleRows(sample, {}, " SRC\t")),
              (QStringList{"0:lib/Src.txt", "0:src/deep/x.js", "0:src/app.js"}));
}

TEST(TreeRows, WithoutFilterOnlyOpenFoldersShowTheirChildren) {
    EXPECT_EQ(shown(WorkspaceTreeModel::visibleRows(sample, {}, "")),
              (QStringList{"0:lib", "0:src", "0:README.md"}));
    EXPECT_EQ(shown(WorkspaceTreeModel::visibleRows(sample, {"src", "src/deep"}, "  ")),
              (QStringList{"0:lib", "0:src", "1:src/deep", "2:src/deep/x.js", "1:src/app.js",
                           "0:README.md"}));
    // An open folder inside a closed one stays hidden.
    EXPECT_EQ(shown(WorkspaceTreeModel::visibleRows(sample, {"src/deep"}, "")),
              (QStringList{"0:lib", "0:src", "0:README.md"}));
}

TEST(TreeRows, AFilterMatchingNothingListsNothing) {
    EXPECT_TRUE(WorkspaceTreeModel::visibleRows(sample, {}, "zzz").isEmpty());
}

struct CountCase {
    std::string name;
    QList<FileNode> tree;
    QString label;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class TreeCount : public testing::TestWithParam<CountCase> {};

TEST_P(TreeCount, CountsEveryLevel) {
    EXPECT_EQ(WorkspaceTreeModel::countLabel(GetParam().tree), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TreeCount,
    testing::Values(CountCase{"empty", {}, ""},
                    CountCase{"oneOfEach", {folder("a"), file("b")}, "1 fichier, 1 dossier"},
                    CountCase{"twoFolders", {folder("a"), folder("b")}, "0 fichier, 2 dossiers"},
                    CountCase{"threeFiles", {file("a"), file("b"), file("c")}, "3 fichiers"},
                    CountCase{"nested", sample, "4 fichiers, 3 dossiers"}),
    [](const auto& info) { return info.param.name; });

TEST(TreeModel, ANewTreeKeepsTheRowsThatStayAndTellsOnlyWhatChanged) {
    WorkspaceTreeModel model;
    model.setTree(sample);
    model.setExpanded({"src"});
    ASSERT_EQ(model.rowCount(), 5);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // lib goes, a file joins src.
    model.setTree({folder("src", {folder("src/deep", {file("src/deep/x.js")}), file("src/app.js"),
                                  file("src/b.js")}),
                   file("README.md")});
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    QStringList paths;
    for (int i = 0; i < model.rowCount(); ++i)
        paths << model.data(model.index(i), WorkspaceTreeModel::PathRole).toString();
    EXPECT_EQ(paths, (QStringList{"src", "src/deep", "src/app.js", "src/b.js", "README.md"}));
    EXPECT_TRUE(model.data(model.index(0), WorkspaceTreeModel::IsExpandedRole).toBool());
    EXPECT_EQ(model.data(model.index(2), WorkspaceTreeModel::DepthRole).toInt(), 1);
}

// A folder opened inserts its rows together, the view keeping its place however many there
// are; a new filter over many files replaces the list at once, and the rows are those the
// filter lists either way.
TEST(TreeModel, ManyRowsComeTogether) {
    QList<FileNode> many;
    for (int i = 0; i < 500; ++i)
        many.append(file(QStringLiteral("big/f%1.txt").arg(i, 3, 10, QChar(u'0'))));
    const QList<FileNode> tree{folder("big", many), file("after.txt")};
    WorkspaceTreeModel model;
    model.setTree(tree);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const auto paths = [&] {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out << model.data(model.index(i), WorkspaceTreeModel::PathRole).toString();
        return out;
    };
    const auto listed = [&](const QSet<QString>& expanded, const QString& filter) {
        QStringList out;
        for (const WorkspaceTreeModel::Row& row :
             WorkspaceTreeModel::visibleRows(tree, expanded, filter))
            out << row.node.path;
        return out;
    };

    model.setExpanded({"big"});
    EXPECT_EQ(paths(), listed({"big"}, ""));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);

    const struct {
        const char* filter;
        int rows;
    } filters[] = {{"f1", 100}, {"f", 501}, {"f12", 10}, {"", 502}, {"txt", 501}};
    for (const auto& f : filters) {
        model.setFilter(f.filter);
        EXPECT_EQ(paths(), listed({"big"}, f.filter)) << f.filter;
        EXPECT_EQ(model.rowCount(), f.rows) << f.filter;
    }
    EXPECT_GE(reset.count(), 1);

    model.setFilter("");
    model.setExpanded({});
    inserted.clear();
    removed.clear();
    reset.clear();
    model.setExpanded({"big"});
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(reset.count(), 0);
}

// Names typed in the sheet

struct NameCase {
    const char* text;
    bool valid;
};

class NameEntry : public testing::TestWithParam<NameCase> {};

TEST_P(NameEntry, RefusesBlankParentAndAbsoluteNames) {
    EXPECT_EQ(WorkspacePanelController::nameIsValid(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Names, NameEntry,
                         testing::Values(NameCase{"  src/app.js  ", true}, NameCase{"", false},
                                         NameCase{"   \n\t ", false}, NameCase{"a..b", false},
                                         NameCase{"../x", false}, NameCase{"src/../x", false},
                                         NameCase{"/etc/hosts", false}, NameCase{" /x", false},
                                         NameCase{".env", true}, NameCase{"a b/c", true}));

// Restore point dates

TEST(CheckpointDate, DayMonthHourAndMinuteOnly) {
    const QDateTime date(QDate(2026, 3, 7), QTime(14, 5, 59));
    EXPECT_EQ(CheckpointListModel::formatDate(date, QLocale(QLocale::French)), "7 mars 14:05");
    const QString english = CheckpointListModel::formatDate(date, QLocale(QLocale::English));
    EXPECT_TRUE(english.startsWith("7 Mar 2:05")) << english.toStdString();
    EXPECT_TRUE(english.contains("PM")) << english.toStdString();
    EXPECT_FALSE(english.contains("2026"));
}

// The panel over a real project in the throwaway home.

class PanelTest : public testing::Test {
protected:
    void SetUp() override {
        for (const Project& project : QList<Project>(pm.projects()))
            EXPECT_FALSE(pm.deleteProject(project));
        id = pm.createProject("Site", "")->id;
        workspace = pm.workspaceURL(id);
        QDir().mkpath(workspace);
        outside = QDir::homePath() + "/dehors";
        QDir().mkpath(outside);
    }

    QString at(const QString& path) const { return workspace + "/" + path; }

    void put(const QString& path, const QByteArray& content = "x") { writeFile(at(path), content); }

    // The tree is read on a worker thread: a reload is over once its rows are shown.
    void settle() {
        ASSERT_TRUE(TestWait::until([&] { return !panel.loading(); }));
    }

    void select(const QString& projectId) {
        panel.setProjectId(projectId);
        settle();
    }

    QStringList rows() {
        settle();
        QStringList result;
        WorkspaceTreeModel* model = panel.rows();
        for (int i = 0; i < model->rowCount(); ++i)
            result << model->data(model->index(i), WorkspaceTreeModel::PathRole).toString();
        return result;
    }

    QStringList rootEntries() const {
        return QDir(workspace).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                         QDir::Name);
    }

    ProjectManager& pm = ProjectManager::shared();
    WorkspacePanelController panel{pm};
    AwaitedRestorePoints saved{pm};
    QString id;
    QString workspace;
    QString outside;
};

TEST_F(PanelTest, ARevisionKeepsOpenFoldersAndAnotherProjectClosesThem) {
    put("src/app.js");
    put("docs/guide.md");
    select(id);
    panel.tap("src");
    EXPECT_EQ(rows(), (QStringList{"docs", "src", "src/app.js"}));
    put("src/b.js");
    panel.setRevision(1);
    EXPECT_EQ(rows(), (QStringList{"docs", "src", "src/app.js", "src/b.js"}));
    EXPECT_EQ(panel.countLabel(), "3 fichiers, 2 dossiers");

    const QString other = pm.createProject("Autre", "")->id;
    writeFile(pm.workspaceURL(other) + "/src/c.js", "x");
    select(other);
    EXPECT_EQ(rows(), QStringList{"src"});
    select(id);
    EXPECT_EQ(rows(), (QStringList{"docs", "src"}));
}

// The open file belongs to its project: another project's file of that name is not read.
TEST_F(PanelTest, AnotherProjectClosesTheOpenFile) {
    put("notes.md", "site");
    const QString other = pm.createProject("Autre", "")->id;
    writeFile(pm.workspaceURL(other) + "/notes.md", "autre");
    select(id);
    panel.setOpenFilePath("notes.md");
    EXPECT_EQ(panel.editor()->content(), "site");
    select(other);
    EXPECT_TRUE(panel.openFilePath().isEmpty());
    EXPECT_TRUE(panel.editor()->path().isEmpty());
    EXPECT_TRUE(panel.editor()->content().isEmpty());
    EXPECT_FALSE(pm.hasSeenFile(other, "notes.md"));
}

TEST_F(PanelTest, TwoFoldersWithoutFilesAreCountedAndAFilterFindsNoFolder) {
    QDir().mkpath(at("src"));
    QDir().mkpath(at("lib"));
    select(id);
    EXPECT_EQ(panel.countLabel(), "0 fichier, 2 dossiers");
    EXPECT_FALSE(panel.treeEmpty());
    panel.setFilter(" SRC ");
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(panel.treeEmpty());
}

TEST_F(PanelTest, AFolderTappedTwiceIsClosedAgainAndAFileOpens) {
    put("src/app.js");
    select(id);
    QSignalSpy opened(&panel, &WorkspacePanelController::openFileRequested);
    panel.tap("src");
    panel.tap("src");
    EXPECT_EQ(rows(), QStringList{"src"});
    panel.tap("src");
    panel.tap("src/app.js");
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), "src/app.js");
    EXPECT_TRUE(panel.isExpanded("src"));
}

TEST_F(PanelTest, TheFilterClearedBringsBackTheOpenTree) {
    put("src/app.js");
    put("lib/Src.txt");
    select(id);
    panel.tap("lib");
    panel.setFilter("SRC");
    EXPECT_EQ(rows(), (QStringList{"lib/Src.txt", "src/app.js"}));
    panel.setFilter("");
    EXPECT_EQ(rows(), (QStringList{"lib", "lib/Src.txt", "src"}));
}

// How many folders the process watches through the system, all its watchers together.
int systemWatches() {
    int count = 0;
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fdinfo")).entryList(QDir::Files)) {
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("inotify wd:")) ++count;
    }
    return count;
}

// One watch a folder shown: the root and the open folders whose parents are open too, a folder
// of thousands of files included; never a folder reached through a link, and none once the
// panel has gone.
TEST_F(PanelTest, OnlyTheRootAndTheOpenFoldersShownAreWatched) {
    for (int i = 0; i < 2000; ++i)
        put(QStringLiteral("big/f%1.txt").arg(i));
    put("docs/inner/a.md");
    put("closed/open/b.md");
    writeFile(outside + "/sub/c.md", "x");
    ASSERT_TRUE(QFile::link(outside, at("ext")));
    const int before = systemWatches();
    panel.setProjectId(id);
    panel.appear();
    settle();
    EXPECT_EQ(panel.watchedFolders(), QStringList{""});
    for (const char* folder : {"big", "docs", "docs/inner", "closed/open", "ext"})
        panel.tap(folder);
    EXPECT_TRUE(panel.isExpanded("ext")) << "the link shows as a folder";
    EXPECT_EQ(panel.watchedFolders(), (QStringList{"", "big", "docs", "docs/inner"}));
    EXPECT_EQ(systemWatches() - before, 4);
    panel.tap("docs");
    EXPECT_EQ(panel.watchedFolders(), (QStringList{"", "big"}));
    panel.disappear();
    EXPECT_TRUE(panel.watchedFolders().isEmpty());
    EXPECT_EQ(systemWatches(), before);
}

// A real checkout of a thousand files into the shown root, then back: the tree shows each
// outcome after a few reloads, not one a file, and the window's thread never stops answering.
TEST_F(PanelTest, ACheckoutOfAThousandFilesReloadsTheTreeAFewTimes) {
    const auto git = [&](const QStringList& arguments) {
        QProcess run;
        run.start("git",
                  QStringList{"--git-dir=" + outside + "/repo.git", "--work-tree=" + workspace,
                              "-c", "user.name=Test", "-c", "user.email=test@example.invalid"} +
                      arguments);
        return run.waitForFinished(60'000) && run.exitCode() == 0;
    };
    put("README.md");
    ASSERT_TRUE(git({"init", "-q", "-b", "main"}));
    ASSERT_TRUE(git({"add", "README.md"}));
    ASSERT_TRUE(git({"commit", "-q", "-m", "one"}));
    ASSERT_TRUE(git({"checkout", "-q", "-b", "many"}));
    for (int i = 0; i < 1000; ++i)
        put(QStringLiteral("n%1.txt").arg(i, 4, 10, QChar(u'0')));
    ASSERT_TRUE(git({"add", "."}));
    ASSERT_TRUE(git({"commit", "-q", "-m", "many"}));
    ASSERT_TRUE(git({"checkout", "-q", "main"}));
    panel.setProjectId(id);
    panel.appear();
    settle();
    ASSERT_EQ(panel.rows()->rowCount(), 1);

    for (const auto& [branch, shown] : {std::pair{"many", 1001}, std::pair{"main", 1}}) {
        SCOPED_TRACE(branch);
        QSignalSpy reloads(&panel, &WorkspacePanelController::treeLoaded);
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longestGap = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        beat.start(10);
        QProcess checkout;
        checkout.start("git", {"--git-dir=" + outside + "/repo.git", "--work-tree=" + workspace,
                               "checkout", "-q", branch});
        ASSERT_TRUE(TestWait::until([&] { return checkout.state() == QProcess::NotRunning; }));
        ASSERT_EQ(checkout.exitCode(), 0);
        ASSERT_TRUE(
            TestWait::until([&] { return !panel.loading() && panel.rows()->rowCount() == shown; }));
        const qint64 seconds = clock.elapsed() / 1000;
        EXPECT_LE(reloads.count(), 3 + 2 * seconds) << "in " << clock.elapsed() << " ms";
        // Generous: a freeze, not a slow frame.
        EXPECT_LT(longestGap, 2000);
    }
}

struct LaunchCase {
    std::string name;
    QStringList files;
    QString title;
    QString detail;
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << c.name;
}

class PanelLaunch : public PanelTest, public testing::WithParamInterface<LaunchCase> {};

TEST_P(PanelLaunch, ShowsTheProjectsTarget) {
    for (const QString& path : GetParam().files)
        put(path);
    select(id);
    EXPECT_EQ(panel.launchTarget().value("title").toString(), GetParam().title);
    EXPECT_EQ(panel.launchTarget().value("detail").toString(), GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PanelLaunch,
    testing::Values(
        LaunchCase{"appBeforeScript",
                   {"build/Jeu.app/binaire", "run.sh"},
                   "Ouvrir l'app",
                   "build/Jeu.app"},
        LaunchCase{"scriptBeforeSite", {"start.sh", "index.html"}, "Lancer", "start.sh"},
        LaunchCase{"site", {"web/index.html", "autre.htm"}, "Ouvrir le site", "web/index.html"},
        LaunchCase{"none", {"notes.md"}, "", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(PanelTest, LaunchingStartShRunsItAsTheProjectsBackgroundProcess) {
    put("start.sh", "#!/bin/sh\necho lance > marque.txt\nsleep 30\n");
    QFile(at("start.sh")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    select(id);
    ASSERT_EQ(panel.launchTarget().value("help").toString(),
              "Executer start.sh — le script de lancement du projet");
    panel.launch();
    // The script writes into the workspace from inside the sandbox. It may write before the
    // store has heard that it started: both are waited for.
    ASSERT_TRUE(TestWait::until([&] { return contentOf(at("marque.txt")) == "lance\n"; }));
    EXPECT_TRUE(TestWait::until([&] { return pm.backgroundProcess(id) != nullptr; }));
    pm.stopBackground(id);
}

// Drops and imports

TEST_F(PanelTest, ADropTakesAFreeNameAndNeverReplaces) {
    put("a.txt", "un");
    put("a_2.txt", "deux");
    put("Makefile", "m");
    put("archive.tar.gz", "z");
    for (const QString& name : {"a.txt", "Makefile", "archive.tar.gz"})
        writeFile(outside + "/" + name, "nouveau");
    writeFile(outside + "/dossier/dedans.txt", "d");
    select(id);
    QSignalSpy handled(&panel, &WorkspacePanelController::dropHandled);
    panel.drop({QUrl::fromLocalFile(outside + "/a.txt"), QUrl::fromLocalFile(outside + "/Makefile"),
                QUrl::fromLocalFile(outside + "/archive.tar.gz"),
                QUrl::fromLocalFile(outside + "/dossier"), QUrl("https://exemple.fr/x.txt")});
    ASSERT_TRUE(TestWait::until([&] { return handled.count() == 1; }));
    EXPECT_EQ(contentOf(at("a.txt")), "un");
    EXPECT_EQ(contentOf(at("a_2.txt")), "deux");
    EXPECT_EQ(contentOf(at("a_3.txt")), "nouveau");
    EXPECT_EQ(contentOf(at("Makefile_2")), "nouveau");
    EXPECT_EQ(contentOf(at("archive.tar_2.gz")), "nouveau");
    EXPECT_EQ(contentOf(at("dossier/dedans.txt")), "d");
    EXPECT_TRUE(rows().contains("a_3.txt"));
    EXPECT_FALSE(panel.dropTargeted());
}

TEST_F(PanelTest, AnImportReplacesTheRootEntryOnlyOnceTheCopyIsWhole) {
    put("a.txt", "ancien");
    put("b.txt", "garde");
    writeFile(outside + "/a.txt", "nouveau");
    select(id);
    panel.importFiles({QUrl::fromLocalFile(outside + "/a.txt"),
                       // Gone before it is copied: the file of that name stays as it was.
                       QUrl::fromLocalFile(outside + "/b.txt"),
                       // Picked from the root itself: it is already there.
                       QUrl::fromLocalFile(at("b.txt"))});
    EXPECT_EQ(contentOf(at("a.txt")), "nouveau");
    EXPECT_EQ(contentOf(at("b.txt")), "garde");
    EXPECT_EQ(rootEntries(), (QStringList{"a.txt", "b.txt"}));
}

// New entries, renames and deletion

TEST_F(PanelTest, ANewFileFromTheHeaderMakesItsFolderAndOpens) {
    select(id);
    QSignalSpy opened(&panel, &WorkspacePanelController::openFileRequested);
    panel.newEntry("", false);
    EXPECT_EQ(panel.nameSheet().value("title").toString(), "Nouveau fichier");
    EXPECT_EQ(panel.nameSheet().value("placeholder").toString(), "index.html");
    panel.confirmName("  src/app.js  ");
    EXPECT_TRUE(panel.nameSheet().isEmpty());
    EXPECT_TRUE(QFileInfo(at("src/app.js")).isFile());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), "src/app.js");
    EXPECT_FALSE(panel.isExpanded("src"));
}

TEST_F(PanelTest, ANewFileNamedLikeAnExistingOneOpensItUntouched) {
    put("notes.md", "mes notes");
    select(id);
    QSignalSpy opened(&panel, &WorkspacePanelController::openFileRequested);
    panel.newEntry("", false);
    panel.confirmName("notes.md");
    EXPECT_EQ(contentOf(at("notes.md")), "mes notes");
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(PanelTest, ANewFolderInsideAFolderOpensThatFolder) {
    QDir().mkpath(at("docs"));
    select(id);
    panel.act("docs", "newFolder");
    EXPECT_EQ(panel.nameSheet().value("title").toString(), "Nouveau dossier");
    EXPECT_EQ(panel.nameSheet().value("placeholder").toString(), "composants");
    panel.confirmName("images");
    EXPECT_TRUE(QFileInfo(at("docs/images")).isDir());
    EXPECT_TRUE(panel.isExpanded("docs"));
    EXPECT_EQ(rows(), (QStringList{"docs", "docs/images"}));
}

TEST_F(PanelTest, NamesLeadingOutOfTheWorkspaceCreateNothing) {
    QFile::link(outside, at("lien"));
    select(id);
    QSignalSpy opened(&panel, &WorkspacePanelController::openFileRequested);
    panel.newEntry("", false);
    panel.confirmName("../evade.txt");
    // Refused in the sheet: the sheet stays.
    EXPECT_FALSE(panel.nameSheet().isEmpty());
    panel.confirmName("lien/evade.txt");
    panel.newEntry("", true);
    panel.confirmName("lien/echappe");
    EXPECT_FALSE(QFileInfo::exists(outside + "/evade.txt"));
    EXPECT_FALSE(QFileInfo::exists(outside + "/echappe"));
}

TEST_F(PanelTest, RenamingTheOpenFileMovesTheEditorWithIt) {
    put("src/a.js", "a");
    put("src/b.js", "b");
    select(id);
    panel.setOpenFilePath("src/a.js");
    QSignalSpy moved(&panel, &WorkspacePanelController::openFilePathRequested);
    panel.rename("src/b.js");
    EXPECT_EQ(panel.nameSheet().value("initial").toString(), "b.js");
    panel.confirmName("c.js");
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(contentOf(at("src/c.js")), "b");
    panel.rename("src/a.js");
    panel.confirmName("lib/a.js");
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toString(), "src/lib/a.js");
    EXPECT_EQ(contentOf(at("src/lib/a.js")), "a");
}

TEST_F(PanelTest, RenamingToTheSameNameKeepsTheEntry) {
    put("a.txt", "garde");
    select(id);
    panel.rename("a.txt");
    panel.confirmName("a.txt");
    EXPECT_EQ(contentOf(at("a.txt")), "garde");
}

// A file that begins with a byte-order mark keeps it when saved; one without gets none.
TEST_F(PanelTest, SavingKeepsTheFilesByteOrderMark) {
    put("bom.txt", "\xef\xbb\xbf"
                   "texte");
    put("sans.txt", "texte");
    select(id);
    for (const QString name : {"bom.txt", "sans.txt"}) {
        panel.setOpenFilePath(name);
        EXPECT_EQ(panel.editor()->content(), "texte");
        panel.editor()->setContent("texte change");
        panel.editor()->save();
    }
    EXPECT_EQ(contentOf(at("bom.txt")), "\xef\xbb\xbf"
                                        "texte change");
    EXPECT_EQ(contentOf(at("sans.txt")), "texte change");
}

// A text of several megabytes is decoded off the window's thread and shown read-only when
// ready; one opened after it is not replaced by it when it comes late.
TEST_F(PanelTest, ALargeTextIsReadAsideAndALateOneIsDropped) {
    QByteArray big;
    for (int line = 0; big.size() <= FileEditorController::largeBytes; ++line)
        big += "ligne " + QByteArray::number(line) + " du journal\n";
    put("journal.log", big);
    put("petit.txt", "court");
    select(id);
    panel.setOpenFilePath("journal.log");
    EXPECT_TRUE(panel.editor()->readOnly());
    ASSERT_TRUE(TestWait::until([&] { return panel.editor()->lines()->rowCount() > 0; }));
    EXPECT_EQ(panel.editor()->content().size(), big.size());
    EXPECT_EQ(panel.editor()->lines()->rowCount(), big.count('\n'));
    EXPECT_EQ(panel.editor()->readOnlyNotice(),
              "Fichier trop volumineux pour l'editeur : affiche en lecture seule.");

    panel.setOpenFilePath({});
    panel.setOpenFilePath("journal.log");
    panel.setOpenFilePath("petit.txt");
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.editor()->content(), "court");
    EXPECT_FALSE(panel.editor()->readOnly());
    EXPECT_EQ(panel.editor()->lines()->rowCount(), 0);
}

// A text's lines cut into rows of at most so many characters: each row knows where it starts,
// a line break belongs to the row it ends, and a character of two halves is never split.
struct PiecesCase {
    const char* name;
    QString text;
    int columns;
    QStringList rows;
};

class TextPieces : public testing::TestWithParam<PiecesCase> {};

TEST_P(TextPieces, CutsLinesIntoRowsOfTheWidth) {
    TextLinesModel model;
    model.setColumns(GetParam().columns);
    model.setText(GetParam().text);
    QStringList rows;
    int start = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        rows << model.data(index, TextLinesModel::LineRole).toString();
        const int at = model.data(index, TextLinesModel::StartRole).toInt();
        EXPECT_GE(at, start);
        EXPECT_EQ(model.rowOf(at), row);
        start = at;
    }
    EXPECT_EQ(rows, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextPieces,
    testing::Values(
        PiecesCase{"shortLines", "ab\ncd\n", 8, {"ab", "cd"}},
        PiecesCase{"oneLongLine", "abcdefghijklmnopqrst", 8, {"abcdefgh", "ijklmnop", "qrst"}},
        PiecesCase{"exactWidthThenBreak", "abcdefgh\r\nij", 8, {"abcdefgh", "ij"}},
        PiecesCase{"emptyLinesKept", "abcdefghij\n\nk", 8, {"abcdefgh", "ij", "", "k"}},
        PiecesCase{"pairNotSplit",
                   QString("abcdefg") + QString::fromUtf8("🙂") + "h",
                   8,
                   {"abcdefg", QString::fromUtf8("🙂") + "h"}},
        PiecesCase{"emptyLinesBetweenLongOnes",
                   "\nabcdefghij\n\n\nklmnopqrstuvwxyz\n\n",
                   8,
                   {"", "abcdefgh", "ij", "", "", "klmnopqr", "stuvwxyz", ""}},
        PiecesCase{"crlfAfterLongLines",
                   "abcdefghi\r\nj\r\r\nklmnopqrstuvwxyz01\r\n\r\nz",
                   8,
                   {"abcdefgh", "i", "j", "", "klmnopqr", "stuvwxyz", "01", "", "z"}},
        PiecesCase{
            "lastLineLongWithoutBreak", "a\nbcdefghijklmnopq", 8, {"a", "bcdefghi", "jklmnopq"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextPiecesAcrossRows, GivesTheTextBetweenTwoPlacesAsTheFileHoldsIt) {
    TextLinesModel model;
    model.setColumns(8);
    model.setText("abcdefghij\r\nklm");
    EXPECT_EQ(model.textBetween(6, 13), "ghij\r\nk");
    EXPECT_EQ(model.textBetween(13, 6), "ghij\r\nk");
    EXPECT_EQ(model.textBetween(-5, 100), "abcdefghij\r\nklm");
    EXPECT_EQ(model.rowOf(100), model.rowCount() - 1);
}

// Rows cut aside for one width are taken as they are, or cut anew if the width changed since.
TEST(TextPiecesAcrossRows, TakesRowsCutAsideOnlyForItsWidth) {
    const QString text = "abcdefghijklmnopqrst\nuv";
    TextLinesModel model;
    model.setColumns(8);
    model.setText(text, TextRows(text, 8));
    EXPECT_EQ(model.rowCount(), 4);
    model.setText(text, TextRows(text, 16));
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(2), TextLinesModel::LineRole).toString(), "qrst");
    EXPECT_EQ(model.data(model.index(3), TextLinesModel::StartRole).toInt(), 21);
}

// A text large enough to be cut aside: the rows of the old width stay shown until those of the
// new width come in, and each row's start, text and place stay exact at every width.
TEST(TextPiecesAcrossRows, RowsCutAsideForANewWidthComeInExact) {
    QString text;
    for (int i = 0; text.size() < TextLinesModel::cutAsideFrom; ++i)
        text += QString(i % 37, u'x') + (i % 5 == 0 ? "\r\n" : "\n");
    text += QStringLiteral("0123456789abcdefghijfin");
    TextLinesModel model;
    model.setText(text);
    ASSERT_TRUE(TestWait::until([&] { return !model.cutting() && model.rowCount() > 0; }));
    for (const int columns : {16, 30, 8}) {
        if (columns != model.columns()) {
            const int before = model.rowCount();
            model.setColumns(columns);
            EXPECT_TRUE(model.cutting());
            EXPECT_EQ(model.rowCount(), before);
            ASSERT_TRUE(TestWait::until([&] { return !model.cutting(); })) << columns;
        }
        const QList<qsizetype> expected = TextCuts::RowStarts(text, columns).toList();
        ASSERT_EQ(model.rowCount(), expected.size()) << columns;
        for (int row = 0; row < model.rowCount(); ++row) {
            const int start = model.data(model.index(row), TextLinesModel::StartRole).toInt();
            ASSERT_EQ(start, expected[row]) << "row " << row << ", " << columns;
            ASSERT_EQ(model.rowOf(start), row) << columns;
        }
        const QString last =
            model.data(model.index(model.rowCount() - 1), TextLinesModel::LineRole).toString();
        EXPECT_TRUE(last.endsWith("fin") && last.size() <= columns) << columns;
        EXPECT_EQ(model.data(model.index(0), TextLinesModel::LineRole).toString(), "");
        EXPECT_EQ(model.data(model.index(1), TextLinesModel::LineRole).toString(), "x");
    }
}

// Names as the panel meets them on disk or has them typed. Each case lays out the root's
// entries as raw bytes ("name=content" a file, "name/" a folder, "name->target" a link), acts
// through the panel, and reads the root back the same way.
struct NameOutcomeCase {
    std::string name;
    QList<QByteArray> before;
    std::function<void(WorkspacePanelController&)> act;
    QList<QByteArray> after;
};

void PrintTo(const NameOutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class NameOutcome : public PanelTest, public testing::WithParamInterface<NameOutcomeCase> {
protected:
    void lay(const QByteArray& entry) const {
        const QByteArray root = QFile::encodeName(workspace) + '/';
        if (const qsizetype arrow = entry.indexOf("->"); arrow > 0) {
            ASSERT_EQ(
                ::symlink(entry.mid(arrow + 2).constData(), (root + entry.left(arrow)).constData()),
                0);
        } else if (entry.endsWith('/')) {
            ASSERT_EQ(::mkdir((root + entry.chopped(1)).constData(), 0755), 0);
        } else {
            const qsizetype equals = entry.indexOf('=');
            const int fd =
                ::open((root + entry.left(equals)).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            const QByteArray content = entry.mid(equals + 1);
            ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
            ::close(fd);
        }
    }

    // The root's entries, raw, in byte order.
    QList<QByteArray> rawRoot() const {
        const QByteArray root = QFile::encodeName(workspace) + '/';
        QList<QByteArray> entries;
        DIR* folder = ::opendir(root.constData());
        while (const dirent* found = folder ? ::readdir(folder) : nullptr) {
            const QByteArray name(found->d_name);
            if (name == "." || name == "..") continue;
            struct stat info {};
            ::lstat((root + name).constData(), &info);
            if (S_ISLNK(info.st_mode)) {
                char target[4096] = {};
                const ssize_t size = ::readlink((root + name).constData(), target, sizeof target);
                entries << name + "->" + QByteArray(target, int(std::max<ssize_t>(size, 0)));
            } else if (S_ISDIR(info.st_mode)) {
                entries << name + '/';
            } else {
                // Opened by its bytes: a name that is not UTF-8 has no other spelling.
                const int fd = ::open((root + name).constData(), O_RDONLY | O_CLOEXEC);
                QByteArray content("?");
                if (fd >= 0) {
                    content.clear();
                    char buffer[4096];
                    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                        content.append(buffer, got);
                    ::close(fd);
                }
                entries << name + '=' + content;
            }
        }
        if (folder) ::closedir(folder);
        std::sort(entries.begin(), entries.end());
        return entries;
    }
};

TEST_P(NameOutcome, LeavesTheWorkspaceAsTheUserMeantIt) {
    for (const QByteArray& entry : GetParam().before)
        lay(entry);
    select(id);
    GetParam().act(panel);
    QList<QByteArray> expected = GetParam().after;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rawRoot(), expected);
}

// The name the tree shows for the row of `path`.
QString shownName(WorkspacePanelController& panel, const QString& path) {
    WorkspaceTreeModel* model = panel.rows();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i);
        if (model->data(index, WorkspaceTreeModel::PathRole).toString() == path)
            return model->data(index, WorkspaceTreeModel::NameRole).toString();
    }
    return "<no row>";
}

void deleteConfirmed(WorkspacePanelController& panel, const QString& path, const QString& message) {
    panel.requestDelete(path);
    EXPECT_EQ(panel.deleting().value("message").toString(), message);
    panel.confirmDelete();
}

const QString fileGoes = "Le fichier sera efface definitivement.";
const QString lineFeed = QStringLiteral("a\nb.txt");
const QString latin1 = PathText::decodeName("caf\xe9.txt");
const QString marked = QChar(0xFEFF) + QStringLiteral("bom.txt");

// The names the tree shows for all its rows.
QStringList shownNames(WorkspacePanelController& panel) {
    QStringList names;
    WorkspaceTreeModel* model = panel.rows();
    for (int i = 0; i < model->rowCount(); ++i)
        names << model->data(model->index(i), WorkspaceTreeModel::NameRole).toString();
    return names;
}

void renameTo(WorkspacePanelController& panel, const QString& path, const QString& typed) {
    panel.rename(path);
    ASSERT_FALSE(panel.nameSheet().isEmpty()) << path.toStdString();
    panel.confirmName(typed);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameOutcome,
    testing::Values(
        NameOutcomeCase{"blanksAroundConfirmedAsShown",
                        {" espace .txt=a", "espace .txt=b"},
                        [](auto& panel) { renameTo(panel, " espace .txt", " espace .txt"); },
                        {" espace .txt=a", "espace .txt=b"}},
        NameOutcomeCase{"blanksAroundTrimmedOntoAnother",
                        {" espace .txt=a", "espace .txt=b"},
                        [](auto& panel) { renameTo(panel, " espace .txt", "espace .txt"); },
                        {" espace .txt=a", "espace .txt=b"}},
        NameOutcomeCase{"blanksAroundTrimmedOntoAFreeName",
                        {" espace .txt=a"},
                        [](auto& panel) { renameTo(panel, " espace .txt", " espace .txt\t"); },
                        {"espace .txt=a"}},
        NameOutcomeCase{"renameOntoAnotherFolder",
                        {"a.txt=a", "b/"},
                        [](auto& panel) { renameTo(panel, "a.txt", "b"); },
                        {"a.txt=a", "b/"}},
        NameOutcomeCase{"renameOntoAFreeName",
                        {"a.txt=a", "b.txt=b"},
                        [](auto& panel) { renameTo(panel, "a.txt", " c.txt "); },
                        {"c.txt=a", "b.txt=b"}},
        NameOutcomeCase{"lineFeedShownOnOneLineAndDeleted",
                        {"a\nb.txt=x", "b.txt=y"},
                        [](auto& panel) {
                            EXPECT_EQ(shownName(panel, lineFeed), QStringLiteral("a\\nb.txt"));
                            deleteConfirmed(panel, lineFeed, fileGoes);
                        },
                        {"b.txt=y"}},
        NameOutcomeCase{"lineFeedOpenedIsRefusedForItsName",
                        {"a\nb.txt=x"},
                        [](auto& panel) {
                            panel.setOpenFilePath(lineFeed);
                            // Refused for its name, not as a file that is not text.
                            EXPECT_EQ(panel.editor()->loadError(),
                                      QStringLiteral("Nom avec un caractere de controle, non "
                                                     "ouvert : a\\nb.txt"));
                            EXPECT_EQ(panel.editor()->shownPath(), QStringLiteral("a\\nb.txt"));
                        },
                        {"a\nb.txt=x"}},
        NameOutcomeCase{"lineFeedRenameRefusedWithItsReason",
                        {"a\nb.txt=x"},
                        [](auto& panel) {
                            panel.rename(lineFeed);
                            EXPECT_EQ(panel.nameSheet().value("refusal").toString(),
                                      "Ce nom contient un caractere de controle : il ne peut pas "
                                      "etre renomme ici.");
                            EXPECT_EQ(panel.nameSheet().value("initial").toString(),
                                      QStringLiteral("a\\nb.txt"));
                            panel.confirmName("c.txt");
                            EXPECT_FALSE(panel.nameSheet().isEmpty());
                            panel.cancelName();
                        },
                        {"a\nb.txt=x"}},
        NameOutcomeCase{"notUtf8ShownCountedOpenedAndDeleted",
                        {"caf\xe9.txt=x", "b.txt=y"},
                        [](auto& panel) {
                            EXPECT_EQ(panel.countLabel(), "2 fichiers");
                            EXPECT_EQ(shownName(panel, latin1), QStringLiteral("caf\\xE9.txt"));
                            panel.setOpenFilePath(latin1);
                            EXPECT_EQ(panel.editor()->content(), "x");
                            panel.setOpenFilePath({});
                            deleteConfirmed(panel, latin1, fileGoes);
                        },
                        {"b.txt=y"}},
        // A byte-order mark is part of the name: its row shows it, opens and deletes its own
        // file, never the one named without it.
        NameOutcomeCase{"byteOrderMarkShownOpenedAndDeletedAsItself",
                        {"\xef\xbb\xbf"
                         "bom.txt=marque",
                         "bom.txt=simple"},
                        [](auto& panel) {
                            EXPECT_EQ(shownName(panel, marked), QStringLiteral("\\u{FEFF}bom.txt"));
                            EXPECT_EQ(shownName(panel, "bom.txt"), "bom.txt");
                            panel.setOpenFilePath(marked);
                            EXPECT_EQ(panel.editor()->content(), "marque");
                            panel.setOpenFilePath("bom.txt");
                            EXPECT_EQ(panel.editor()->content(), "simple");
                            panel.setOpenFilePath({});
                            deleteConfirmed(panel, marked, fileGoes);
                        },
                        {"bom.txt=simple"}},
        NameOutcomeCase{"byteOrderMarkRenamedByItsOwnBytes",
                        {"\xef\xbb\xbf"
                         "bom.txt=marque",
                         "bom.txt=simple"},
                        [](auto& panel) { renameTo(panel, marked, "autre.txt"); },
                        {"autre.txt=marque", "bom.txt=simple"}},
        // Names drawn alike by a careless view: a control character and its picture, a byte
        // that is not UTF-8 and the replacement sign, an invisible space, the same accent
        // composed two ways, the Kelvin and angstrom signs, a space at the end. Every row looks
        // different.
        NameOutcomeCase{
            "lookAlikeNamesShowApart",
            {"ligne\nnouvelle.txt=1", "ligne\xe2\x90\x8anouvelle.txt=2", "ligne\\nnouvelle.txt=3",
             "octet\xff.txt=4", "octet\xef\xbf\xbd.txt=5", "a\xe2\x80\x8b.txt=6", "a.txt=7",
             "cafe\xcc\x81.txt=8", "caf\xc3\xa9.txt=9",
             "a\xc2\xa0"
             "b=10",
             "a b=11",
             "\xe2\x84\xaa"
             "elvin.txt=12",
             "Kelvin.txt=13",
             "\xe2\x84\xab"
             "ngstrom.txt=14",
             "\xc3\x85ngstrom.txt=15", "espace =16", "espace=17"},
            [](auto& panel) {
                const QStringList names = shownNames(panel);
                EXPECT_EQ(names.size(), 17);
                EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size())
                    << names.join(u'|').toStdString();
            },
            {"ligne\nnouvelle.txt=1", "ligne\xe2\x90\x8anouvelle.txt=2", "ligne\\nnouvelle.txt=3",
             "octet\xff.txt=4", "octet\xef\xbf\xbd.txt=5", "a\xe2\x80\x8b.txt=6", "a.txt=7",
             "cafe\xcc\x81.txt=8", "caf\xc3\xa9.txt=9",
             "a\xc2\xa0"
             "b=10",
             "a b=11",
             "\xe2\x84\xaa"
             "elvin.txt=12",
             "Kelvin.txt=13",
             "\xe2\x84\xab"
             "ngstrom.txt=14",
             "\xc3\x85ngstrom.txt=15", "espace =16", "espace=17"}},
        // A new file named like one that exists in a folder whose name is not UTF-8 opens that
        // file as it is: looked up by other bytes, it would be emptied.
        NameOutcomeCase{"newFileInAFolderNotUtf8KeepsTheExistingOne",
                        {"caf\xe9/", "caf\xe9/a.txt=garde"},
                        [](auto& panel) {
                            panel.newEntry(PathText::decodeName("caf\xe9"), false);
                            panel.confirmName("a.txt");
                            const QByteArray place =
                                PathText::encodeName(
                                    ProjectManager::shared().workspaceURL(panel.projectId())) +
                                "/caf\xe9/a.txt";
                            const int fd = ::open(place.constData(), O_RDONLY | O_CLOEXEC);
                            ASSERT_GE(fd, 0);
                            char buffer[16] = {};
                            const ssize_t got = ::read(fd, buffer, sizeof buffer);
                            ::close(fd);
                            EXPECT_EQ(QByteArray(buffer, int(std::max<ssize_t>(got, 0))), "garde");
                        },
                        {"caf\xe9/"}},
        NameOutcomeCase{"trailingSlashMakesNoFile",
                        {},
                        [](auto& panel) {
                            QSignalSpy opened(&panel, &WorkspacePanelController::openFileRequested);
                            panel.newEntry("", false);
                            panel.confirmName("x/");
                            EXPECT_EQ(opened.count(), 0);
                        },
                        {}},
        NameOutcomeCase{"trailingSlashMakesAFolder",
                        {},
                        [](auto& panel) {
                            panel.newEntry("", true);
                            panel.confirmName("x/");
                        },
                        {"x/"}},
        NameOutcomeCase{"linkToAFolderGoesAlone",
                        {"dossier/", "dossier/a.txt=x", "lien->dossier"},
                        [](auto& panel) {
                            EXPECT_EQ(shownName(panel, "lien"), "lien");
                            deleteConfirmed(panel, "lien", fileGoes);
                            EXPECT_TRUE(panel.rows()->node("dossier").has_value());
                        },
                        {"dossier/"}},
        NameOutcomeCase{"folderGoesWithItsContent",
                        {"dossier/", "dossier/a.txt=x"},
                        [](auto& panel) {
                            deleteConfirmed(panel, "dossier",
                                            "Le dossier et tout son contenu seront effaces.");
                        },
                        {}}),
    [](const auto& info) { return info.param.name; });

// The open file renamed keeps the edits not saved yet: the text under the new name is the same.
TEST_F(PanelTest, RenamingTheOpenFileKeepsItsUnsavedText) {
    put("a.txt", "avant");
    select(id);
    panel.setOpenFilePath("a.txt");
    panel.editor()->setContent("avant, puis change");
    // The root view follows the panel's request, as the window does.
    QObject::connect(&panel, &WorkspacePanelController::openFilePathRequested, &panel,
                     [&](const QString& path) { panel.setOpenFilePath(path); });
    renameTo(panel, "a.txt", "b.txt");
    EXPECT_EQ(panel.openFilePath(), "b.txt");
    EXPECT_EQ(panel.editor()->content(), "avant, puis change");
    EXPECT_TRUE(panel.editor()->isDirty());
    EXPECT_EQ(contentOf(at("b.txt")), "avant");
    panel.editor()->save();
    EXPECT_EQ(contentOf(at("b.txt")), "avant, puis change");
    // Another file opened after it starts from its own text.
    put("c.txt", "autre");
    panel.setOpenFilePath("c.txt");
    EXPECT_EQ(panel.editor()->content(), "autre");
}

TEST_F(PanelTest, DeletingAsksWithTheKindsMessageAndClosesTheOpenFile) {
    put("docs/guide.md");
    put("notes.md");
    select(id);
    panel.setOpenFilePath("notes.md");
    QSignalSpy moved(&panel, &WorkspacePanelController::openFilePathRequested);
    panel.requestDelete("docs");
    EXPECT_EQ(panel.deleting().value("title").toString(), "Supprimer « docs » ?");
    EXPECT_EQ(panel.deleting().value("message").toString(),
              "Le dossier et tout son contenu seront effaces.");
    panel.cancelDelete();
    EXPECT_TRUE(QFileInfo(at("docs")).isDir());
    panel.requestDelete("notes.md");
    EXPECT_EQ(panel.deleting().value("message").toString(),
              "Le fichier sera efface definitivement.");
    panel.confirmDelete();
    EXPECT_FALSE(QFileInfo::exists(at("notes.md")));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toString(), "");
    EXPECT_EQ(rows(), QStringList{"docs"});
}

TEST_F(PanelTest, AForeignRepositoryOffersNoFileHistory) {
    put("notes.md");
    QDir().mkpath(at(".git"));
    select(id);
    EXPECT_FALSE(panel.historyOffered());
    const QVariantList entries = panel.menuEntries("notes.md");
    for (const QVariant& entry : entries)
        EXPECT_NE(entry.toMap().value("action").toString(), "history");
}

// The editor

TEST_F(PanelTest, TheEditorSavesRevertsAndFlashesTheConfirmation) {
    put("notes.md", "un");
    select(id);
    panel.setOpenFilePath("notes.md");
    FileEditorController& editor = *panel.editor();
    EXPECT_EQ(editor.content(), "un");
    EXPECT_TRUE(pm.hasSeenFile(id, "notes.md"));
    EXPECT_FALSE(editor.canSave());
    editor.setContent("deux");
    EXPECT_TRUE(editor.isDirty());
    editor.setContent("un");
    EXPECT_FALSE(editor.isDirty());
    editor.setContent("deux");
    editor.revert();
    EXPECT_EQ(editor.content(), "un");
    editor.setContent("e\u0301te");
    editor.save();
    EXPECT_TRUE(editor.savedFlash());
    EXPECT_FALSE(editor.isDirty());
    EXPECT_EQ(contentOf(at("notes.md")), "e\u0301te");
    // The same text composed otherwise is no change.
    editor.setContent("\u00e9te");
    EXPECT_FALSE(editor.isDirty());
    ASSERT_TRUE(TestWait::until([&] { return !editor.savedFlash(); }));
}

TEST_F(PanelTest, AFileThatIsNotUtf8IsShownAsAnErrorAndNeverWrittenBack) {
    const QByteArray bytes("\xff\xfe\x00"
                           "binaire\x80",
                           11);
    put("donnees.dat", bytes);
    select(id);
    panel.setOpenFilePath("donnees.dat");
    FileEditorController& editor = *panel.editor();
    EXPECT_EQ(editor.loadError(), "Fichier binaire ou illisible: donnees.dat");
    editor.setContent("remplace");
    EXPECT_FALSE(editor.canSave());
    editor.save();
    EXPECT_EQ(contentOf(at("donnees.dat")), bytes);
    EXPECT_FALSE(pm.hasSeenFile(id, "donnees.dat"));
}

TEST_F(PanelTest, MediaFilesGoToThePreviewAndAskTheAgent) {
    put("clip.mov");
    select(id);
    panel.setOpenFilePath("clip.mov");
    FileEditorController& editor = *panel.editor();
    EXPECT_TRUE(editor.isMedia());
    EXPECT_TRUE(editor.isTimed());
    EXPECT_EQ(editor.kind(), "video");
    EXPECT_EQ(editor.fileUrl(), QUrl::fromLocalFile(at("clip.mov")));
    QSignalSpy asked(&panel, &WorkspacePanelController::askRequested);
    editor.timeline();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].toString(), FileNodeRow::timelineRequest("clip.mov"));
    panel.setOpenFilePath("Makefile");
    EXPECT_FALSE(editor.isMedia());
    EXPECT_EQ(editor.kind(), "inconnu");
    EXPECT_EQ(editor.loadError(), "Fichier introuvable: Makefile");
}

// Restore points

TEST_F(PanelTest, TheSheetListsThirtyPointsNewestFirstAndRestoresOne) {
    saved.ensureCheckpointRepo(id);
    for (int i = 1; i <= 32; ++i) {
        put("etape.txt", QByteArray::number(i));
        saved.checkpoint(id, "etape " + QString::number(i));
    }
    select(id);
    CheckpointSheetController& sheet = *panel.checkpoints();
    panel.showCheckpoints();
    ASSERT_TRUE(TestWait::until([&] { return sheet.loaded(); }));
    const QList<Checkpoint> points = sheet.points()->points();
    ASSERT_EQ(points.size(), 30);
    EXPECT_EQ(points.first().label, "etape 32");
    EXPECT_EQ(points.last().label, "etape 3");

    const QString target = points[2].id; // "etape 30"
    sheet.ask(target);
    sheet.cancel();
    EXPECT_EQ(contentOf(at("etape.txt")), "32");

    put("etape.txt", "brouillon");
    QSignalSpy restored(&sheet, &CheckpointSheetController::restored);
    QSignalSpy reloaded(&panel, &WorkspacePanelController::treeChanged);
    sheet.ask(target);
    sheet.confirm();
    ASSERT_TRUE(TestWait::until([&] { return restored.count() == 1; }));
    EXPECT_EQ(contentOf(at("etape.txt")), "30");
    EXPECT_TRUE(sheet.shown());
    const QList<Checkpoint> after = sheet.points()->points();
    ASSERT_GE(after.size(), 2);
    EXPECT_EQ(after[0].label, "retour au point " + target.left(7));
    EXPECT_EQ(after[1].label, "avant retour arriere");
    EXPECT_TRUE(TestWait::until([&] { return reloaded.count() >= 1; }));
}

TEST_F(PanelTest, AForeignRepositoryShowsItsNoticeInsteadOfPoints) {
    QDir().mkpath(at(".git"));
    select(id);
    panel.showCheckpoints();
    EXPECT_TRUE(panel.checkpoints()->foreignRepo());
}

TEST_F(PanelTest, HistoryPreviewsTheNewestVersionCutAndRestoresItWhole) {
    saved.ensureCheckpointRepo(id);
    const QString longText = QString(25'000, QChar(u'é'));
    put("notes.md", "premier");
    saved.checkpoint(id, "un");
    put("notes.md", longText.toUtf8());
    saved.checkpoint(id, "deux");
    QFile::remove(at("notes.md"));
    saved.checkpoint(id, "trois");
    put("notes.md", "actuel");

    select(id);
    panel.setOpenFilePath("notes.md");
    panel.act("notes.md", "history");
    FileHistoryController& sheet = *panel.history();
    ASSERT_TRUE(sheet.shown());
    ASSERT_TRUE(TestWait::until([&] { return sheet.loaded(); }));
    const QList<Checkpoint> versions = sheet.versions()->points();
    ASSERT_EQ(versions.size(), 3);
    // The newest removed the file: nothing to restore from it.
    EXPECT_EQ(sheet.selected(), versions[0].id);
    ASSERT_TRUE(TestWait::until([&] { return !sheet.canRestore() && sheet.preview().isEmpty(); }));
    sheet.ask();
    EXPECT_FALSE(sheet.confirming());

    sheet.select(versions[1].id);
    ASSERT_TRUE(TestWait::until([&] { return sheet.canRestore(); }));
    EXPECT_EQ(sheet.preview(), longText.left(20'000));

    QSignalSpy moved(&panel, &WorkspacePanelController::openFilePathRequested);
    sheet.ask();
    ASSERT_TRUE(sheet.confirming());
    sheet.confirm();
    ASSERT_TRUE(TestWait::until([&] { return moved.count() == 2; }));
    EXPECT_EQ(moved[0][0].toString(), "");
    EXPECT_EQ(moved[1][0].toString(), "notes.md");
    EXPECT_FALSE(sheet.shown());
    EXPECT_EQ(QString::fromUtf8(contentOf(at("notes.md"))), longText);
    const QList<Checkpoint> points = saved.checkpoints(id);
    ASSERT_GE(points.size(), 2);
    EXPECT_EQ(points[0].label, "notes.md : version du " + versions[1].id.left(7));
    EXPECT_EQ(points[1].label, "avant retour de notes.md");
}

// A restore that fails leaves the sheet, the file and the list as they were, and says why.
TEST_F(PanelTest, AFailedRestoreOfOneFileSaysWhyAndKeepsTheSheet) {
    saved.ensureCheckpointRepo(id);
    put("notes.md", "premier");
    saved.checkpoint(id, "un");
    put("notes.md", "actuel");
    select(id);
    panel.act("notes.md", "history");
    FileHistoryController& sheet = *panel.history();
    ASSERT_TRUE(TestWait::until([&] { return sheet.loaded() && sheet.canRestore(); }));
    // The person's own git at work in the repository: its index lock open in a running process.
    QFile lock(at(".git") + "/index.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    sheet.ask();
    ASSERT_TRUE(sheet.confirming());
    sheet.confirm();
    ASSERT_TRUE(TestWait::until([&] { return !sheet.failure().isEmpty(); }));
    EXPECT_EQ(sheet.failure(), "Retablissement impossible : un autre git travaille sur ce depot "
                               "(verrou " +
                                   at(".git") + "/index.lock)");
    EXPECT_TRUE(sheet.shown());
    EXPECT_EQ(contentOf(at("notes.md")), "actuel");
    lock.close();
    lock.remove();
    EXPECT_EQ(saved.checkpoints(id).size(), 1);
    // Asked again, the line goes as the restore starts.
    sheet.ask();
    sheet.confirm();
    EXPECT_TRUE(sheet.failure().isEmpty());
    ASSERT_TRUE(TestWait::until([&] { return !sheet.shown(); }));
    EXPECT_EQ(contentOf(at("notes.md")), "premier");
}

TEST_F(PanelTest, AFileWithoutVersionsShowsTheEmptyNotice) {
    put("neuf.md");
    select(id);
    panel.showFileHistory("neuf.md");
    ASSERT_TRUE(TestWait::until([&] { return panel.history()->loaded(); }));
    EXPECT_TRUE(panel.history()->isEmpty());
}

// The views, through a real window

void saveShot(QmlTestWindow& window, const char* name) {
    const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromUtf8(dir));
    window.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// Every shown item under `root` whose "text" is `text`.
QList<QQuickItem*> withText(QQuickItem* root, const QString& text) {
    QList<QQuickItem*> found;
    if (root->isVisible() && root->property("text").toString() == text) found << root;
    for (QQuickItem* child : root->childItems())
        found << withText(child, text);
    return found;
}

// Types the text one key after the other, as a user would.
void typeText(QWindow* window, const char* text) {
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

bool showing(QQuickItem* item) {
    if (!item) return false;
    for (QQuickItem* up = item; up; up = up->parentItem())
        if (!up->isVisible() || up->opacity() == 0) return false;
    return true;
}

class PanelWindowTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        QmlTestWindow::setUpRendering();
    }

    QQuickItem* loadView(const QByteArray& source, const char* property, QObject* object) {
        QQuickItem* view = window.load(source);
        if (view) view->setProperty(property, QVariant::fromValue(object));
        QTest::qWait(0);
        return view;
    }

    QQuickItem* find(QQuickItem* view, const QString& name) {
        QQuickItem* item = QmlTestWindow::findItem(view, name);
        EXPECT_TRUE(item) << "no item " << name.toStdString();
        return item;
    }

    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(window.window(), button, {}, QmlTestWindow::centreOf(item));
    }

    QmlTestWindow window{1000, 640};
};

TEST_F(PanelWindowTest, TheTreeFiltersOpensFoldersAndOffersItsMenu) {
    put("src/app.js", QByteArray(2048, 'x'));
    put("lib/Src.txt");
    put("index.html");
    put("start.sh");
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileTreePanel { width: 250; height: 600 }",
                                "controller", &panel);
    ASSERT_TRUE(view);
    view->setProperty("visible", false);
    view->setProperty("visible", true);
    ASSERT_TRUE(
        TestWait::until([&] { return QmlTestWindow::findItem(view, "row:src") != nullptr; }));
    EXPECT_EQ(find(view, "countLabel")->property("text").toString(), "4 fichiers, 2 dossiers");
    QQuickItem* launch = find(view, "launchButton");
    EXPECT_TRUE(showing(launch));
    EXPECT_EQ(launch->property("title").toString(), "Lancer");

    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "row:src")); }));
    click(find(view, "row:src"));
    ASSERT_TRUE(TestWait::until([&] { return QmlTestWindow::findItem(view, "row:src/app.js"); }));
    QQuickItem* app = find(view, "row:src/app.js");
    QTest::mouseMove(window.window(), QmlTestWindow::centreOf(app));
    ASSERT_TRUE(TestWait::until([&] { return showing(find(app, "sizeLabel")); }));
    EXPECT_EQ(find(app, "sizeLabel")->property("text").toString(), "2 Ko");
    saveShot(window, "panel-tree");

    // The filter, typed.
    QQuickItem* filter = find(view, "filterField");
    click(filter);
    typeText(window.window(), " SRC ");
    EXPECT_EQ(panel.filter(), " SRC ");
    EXPECT_EQ(rows(), (QStringList{"lib/Src.txt", "src/app.js"}));
    saveShot(window, "panel-filter");
    click(find(view, "clearFilter"));
    EXPECT_EQ(panel.filter(), "");
    EXPECT_EQ(rows(), (QStringList{"lib", "src", "src/app.js", "index.html", "start.sh"}));

    // The context menu of a file, then a rename started from it by the keyboard.
    // The rows come back as the list lays itself out again: until its next frame, the rows it
    // shows may be the ones the filter hid, which it then deletes, and a menu opened on one of
    // them closes with it.
    ASSERT_TRUE(window.waitForFrames());
    ASSERT_TRUE(TestWait::until([&] {
        QQuickItem* row = QmlTestWindow::findItem(view, "row:index.html");
        return row && showing(row);
    }));
    click(find(view, "row:index.html"), Qt::RightButton);
    QQuickItem* menu = nullptr;
    ASSERT_TRUE(TestWait::until([&] {
        menu = QmlTestWindow::findItem(window.window()->contentItem()->parentItem()
                                           ? window.window()->contentItem()->parentItem()
                                           : window.window()->contentItem(),
                                       "menu:rename");
        return menu && showing(menu);
    }));
    // The menu shows as soon as it opens, but places its entries only as it prepares its next
    // frame: until then "Renommer" lies where a click reaches no entry.
    ASSERT_TRUE(window.waitForFrames());
    saveShot(window, "panel-menu");
    click(menu);
    EXPECT_EQ(panel.nameSheet().value("initial").toString(), "index.html");
    panel.cancelName();
}

// A filter typed over hundreds of files, narrowed and erased: the list shows the matching
// files each time, then the tree again.
TEST_F(PanelWindowTest, AFilterOverManyFilesShowsTheMatchingRows) {
    for (int i = 0; i < 300; ++i)
        put(QStringLiteral("docs/page%1.md").arg(i, 3, 10, QChar(u'0')));
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileTreePanel { width: 250; height: 600 }",
                                "controller", &panel);
    ASSERT_TRUE(view);
    ASSERT_TRUE(
        TestWait::until([&] { return QmlTestWindow::findItem(view, "row:docs") != nullptr; }));
    click(find(view, "filterField"));
    typeText(window.window(), "page");
    EXPECT_EQ(rows().size(), 300);
    typeText(window.window(), "1");
    EXPECT_EQ(rows().size(), 100);
    EXPECT_EQ(rows().first(), "docs/page100.md");
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "row:docs/page100.md")); }));
    EXPECT_FALSE(QmlTestWindow::findItem(view, "row:docs/page000.md"));
    saveShot(window, "panel-filter-many");
    QTest::keyClick(window.window(), Qt::Key_Backspace);
    EXPECT_EQ(rows().size(), 300);
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "row:docs/page000.md")); }));
    click(find(view, "clearFilter"));
    EXPECT_EQ(rows(), (QStringList{"docs"}));
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "row:docs")); }));
}

// Files that come with a reload take their place in the Tab order as they do in the tree, and
// Tab brings each row it reaches into sight, both ways.
TEST_F(PanelWindowTest, TheArrowsFollowTheRowsAsShownAfterAReload) {
    for (int i = 0; i < 40; i += 2)
        put(QStringLiteral("f%1.txt").arg(i, 2, 10, QChar(u'0')));
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileTreePanel { width: 250; height: 400 }",
                                "controller", &panel);
    ASSERT_TRUE(view);
    ASSERT_TRUE(
        TestWait::until([&] { return showing(QmlTestWindow::findItem(view, "row:f00.txt")); }));
    for (int i = 1; i < 40; i += 2)
        put(QStringLiteral("f%1.txt").arg(i, 2, 10, QChar(u'0')));
    panel.reload();
    settle();
    ASSERT_TRUE(TestWait::until([&] {
        return window.waitForFrames() && showing(QmlTestWindow::findItem(view, "row:f01.txt"));
    }));
    QQuickItem* rows = find(view, "fileTree")->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(rows);

    // The tree is one stop of Tab; the arrows go down and up its rows as shown.
    QmlTestWindow::findItem(view, "row:f00.txt")->forceActiveFocus(Qt::TabFocusReason);
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        SCOPED_TRACE(key == Qt::Key_Down ? "Down" : "Up");
        QStringList visited;
        QQuickItem* previous = nullptr;
        TabWalk::walk(window.window(), 50, key, [&](QQuickItem* stop) {
            ASSERT_TRUE(window.waitForFrames());
            EXPECT_EQ(TabWalk::whyUnseen(stop), "") << TabWalk::describe(stop);
            const bool inTree = stop && rows->isAncestorOf(stop);
            EXPECT_TRUE(inTree) << TabWalk::describe(stop) << " is out of the tree";
            if (inTree && previous && previous != stop)
                EXPECT_EQ(TabWalk::placeIn(previous, rows).y() < TabWalk::placeIn(stop, rows).y(),
                          key == Qt::Key_Down)
                    << TabWalk::describe(previous) << " then " << TabWalk::describe(stop);
            if (inTree) visited << stop->property("path").toString();
            previous = inTree ? stop : nullptr;
        });
        EXPECT_TRUE(visited.contains("f01.txt") && visited.contains("f38.txt")) << "every row";
        if (key == Qt::Key_Down) saveShot(window, "panel-tab-after-reload");
    }
    // Tab leaves the tree at once, and Shift+Tab comes back to the row it left.
    QQuickItem* row = window.window()->activeFocusItem();
    QTest::keyClick(window.window(), Qt::Key_Tab);
    EXPECT_FALSE(rows->isAncestorOf(window.window()->activeFocusItem()));
    QTest::keyClick(window.window(), Qt::Key_Backtab);
    EXPECT_EQ(window.window()->activeFocusItem(), row);
}

// The focused row's file deleted on disk: after the reload the focus is on the row that took
// its place, or the one above at the end, never on a row that is gone.
TEST_F(PanelWindowTest, TheFocusGoesToANeighbourWhenTheFocusedRowsFileIsDeleted) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        put(name);
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileTreePanel { width: 250; height: 400 }",
                                "controller", &panel);
    ASSERT_TRUE(view);
    ASSERT_TRUE(
        TestWait::until([&] { return showing(QmlTestWindow::findItem(view, "row:c.txt")); }));
    const auto focused = [&] {
        QQuickItem* focus = window.window()->activeFocusItem();
        return focus ? focus->property("path").toString() : QString();
    };
    QmlTestWindow::findItem(view, "row:b.txt")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), "b.txt");
    QFile::remove(at("b.txt"));
    panel.reload();
    settle();
    EXPECT_TRUE(TestWait::until([&] { return focused() == "c.txt"; })) << focused().toStdString();
    QFile::remove(at("c.txt"));
    panel.reload();
    settle();
    EXPECT_TRUE(TestWait::until([&] { return focused() == "a.txt"; })) << focused().toStdString();
}

// Entries created, removed and renamed on disk in the shown folders come and go without a press
// of "Rafraichir", the open folders staying open; a focused row that goes leaves the focus on a
// neighbour in sight: the row that took its place, else the one above.
TEST_F(PanelWindowTest, TheTreeFollowsTheDiskInItsShownFolders) {
    for (const char* name :
         {"a.txt", "b.txt", "c.txt", "docs/guide.md", "docs/plan.md", "src/app.js"})
        put(name);
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileTreePanel { width: 250; height: 400 }",
                                "controller", &panel);
    ASSERT_TRUE(view);
    view->setProperty("visible", false);
    view->setProperty("visible", true);
    settle();
    panel.tap("docs");
    panel.tap("src");
    QQuickItem* list = find(view, "fileTree");
    const auto focused = [&]() -> QQuickItem* {
        QQuickItem* focus = window.window()->activeFocusItem();
        return focus && list->isAncestorOf(focus) && focus->property("path").isValid() ? focus
                                                                                       : nullptr;
    };
    const struct {
        const char* change;
        // The row that holds the focus as the disk changes, if any.
        const char* focus;
        std::function<void()> act;
        QStringList rows;
    } steps[] = {
        {"a focused file removed",
         "b.txt",
         [&] { QFile::remove(at("b.txt")); },
         {"docs", "docs/guide.md", "docs/plan.md", "src", "src/app.js", "a.txt", "c.txt"}},
        {"a file added in an open folder",
         nullptr,
         [&] { put("src/new.js"); },
         {"docs", "docs/guide.md", "docs/plan.md", "src", "src/app.js", "src/new.js", "a.txt",
          "c.txt"}},
        {"a focused file renamed",
         "a.txt",
         [&] { QFile::rename(at("a.txt"), at("z.txt")); },
         {"docs", "docs/guide.md", "docs/plan.md", "src", "src/app.js", "src/new.js", "c.txt",
          "z.txt"}},
        {"an open folder removed under its focused file",
         "docs/plan.md",
         [&] { QDir(at("docs")).removeRecursively(); },
         {"src", "src/app.js", "src/new.js", "c.txt", "z.txt"}},
        {"an open folder renamed",
         nullptr,
         [&] { QFile::rename(at("src"), at("lib")); },
         {"lib", "c.txt", "z.txt"}},
        {"a folder made again under an open one's name",
         nullptr,
         [&] { put("src/again.js"); },
         {"lib", "src", "src/again.js", "c.txt", "z.txt"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        const QStringList before = rows();
        if (step.focus) {
            QQuickItem* row = nullptr;
            ASSERT_TRUE(TestWait::until([&] {
                row = QmlTestWindow::findItem(view, QStringLiteral("row:") + step.focus);
                return window.waitForFrames() && showing(row);
            }));
            row->forceActiveFocus(Qt::TabFocusReason);
            ASSERT_EQ(focused(), row);
        }
        step.act();
        EXPECT_TRUE(TestWait::until([&] { return !panel.loading() && rows() == step.rows; },
                                    std::chrono::seconds(10)))
            << rows().join(' ').toStdString();
        if (!step.focus) continue;
        // The neighbours: the rows kept just above and below where the focused one stood.
        qsizetype kept = 0;
        for (const QString& path : before.mid(0, before.indexOf(step.focus)))
            kept += step.rows.contains(path) ? 1 : 0;
        const QStringList neighbours =
            step.rows.mid(std::max<qsizetype>(kept - 1, 0), kept > 0 ? 2 : 1);
        QPointer<QQuickItem> focus;
        EXPECT_TRUE(TestWait::until([&] {
            if (!window.waitForFrames()) return false;
            focus = focused();
            return focus && neighbours.contains(focus->property("path").toString());
        })) << (focus ? focus->property("path").toString().toStdString() : "no row")
            << " holds the focus, not one of " << neighbours.join(' ').toStdString();
        if (focus) {
            const QRectF place = focus->mapRectToScene(QRectF(0, 0, focus->width(), 1));
            const QRectF sight = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            EXPECT_TRUE(sight.contains(place)) << "the focused row lies out of sight";
        }
        saveShot(window,
                 QStringLiteral("panel-follows-disk-%1").arg(&step - steps).toUtf8().constData());
    }
}

TEST_F(PanelWindowTest, AnEmptyWorkspaceShowsItsEmptyState) {
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileTreePanel { width: 250; height: 600 }",
                                "controller", &panel);
    ASSERT_TRUE(view);
    EXPECT_TRUE(showing(find(view, "emptyState")));
    EXPECT_EQ(find(view, "countLabel")->property("text").toString(), "");
    EXPECT_FALSE(showing(find(view, "launchButton")));
    saveShot(window, "panel-empty");
}

TEST_F(PanelWindowTest, TheEditorSavesWithCtrlSAndShowsUnreadableFiles) {
    put("notes.md", "Bonjour\n");
    put("donnees.dat", QByteArray("\xff\xfe\x80", 3));
    select(id);
    panel.setOpenFilePath("notes.md");
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    QQuickItem* text = find(view, "editorText");
    EXPECT_EQ(text->property("text").toString(), "Bonjour\n");
    EXPECT_FALSE(find(view, "saveButton")->isEnabled());
    click(text);
    QTest::keyClick(window.window(), Qt::Key_End, Qt::ControlModifier);
    typeText(window.window(), "Salut");
    EXPECT_TRUE(panel.editor()->isDirty());
    EXPECT_TRUE(showing(find(view, "dirtyDot")));
    EXPECT_TRUE(find(view, "saveButton")->isEnabled());
    QTest::keyClick(window.window(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(contentOf(at("notes.md")), "Bonjour\nSalut");
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "savedFlash")); }));
    EXPECT_FALSE(withText(view, "Enregistre").isEmpty());
    saveShot(window, "editor-saved");
    ASSERT_TRUE(TestWait::until([&] { return !showing(find(view, "savedFlash")); }));

    panel.setOpenFilePath("donnees.dat");
    QTest::qWait(0);
    EXPECT_TRUE(showing(find(view, "editorError")));
    EXPECT_FALSE(withText(view, "Fichier binaire ou illisible: donnees.dat").isEmpty());
    QTest::keyClick(window.window(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(contentOf(at("donnees.dat")), QByteArray("\xff\xfe\x80", 3));
    saveShot(window, "editor-unreadable");
}

// A file is saved as it was read and typed: the no-break spaces it held and those typed
// (U+00A0, U+202F), tabs and trailing spaces all stay.
TEST_F(PanelWindowTest, TheEditorSavesTheTextAsTyped) {
    const QByteArray avant = "Prix\xc2\xa0: 10\xe2\x80\xaf"
                             "000\xc2\xa0\xe2\x82\xac\t  \n";
    put("prix.txt", avant);
    select(id);
    panel.setOpenFilePath("prix.txt");
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    QQuickItem* text = find(view, "editorText");
    click(text);
    QTest::keyClick(window.window(), Qt::Key_End, Qt::ControlModifier);
    const QString tape = QString::fromUtf16(u"\u00ab\u00a0oui\u00a0\u00bb\t1\u202f200  ");
    // Typed through the input method, as a compose key or a keyboard layout gives it.
    for (const QChar c : tape) {
        QInputMethodEvent event;
        event.setCommitString(QString(c));
        QCoreApplication::sendEvent(text, &event);
    }
    QTest::keyClick(window.window(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(contentOf(at("prix.txt")), avant + tape.toUtf8());
}

// A text too large for the text view is shown line by line, read-only, with the reason; the
// keys change nothing and nothing can be saved.
TEST_F(PanelWindowTest, ATextTooLargeForTheViewOpensReadOnlyAndSaysSo) {
    QByteArray big;
    for (int line = 0; big.size() <= FileEditorController::editableLimit; ++line)
        big += "ligne " + QByteArray::number(line) + " du grand fichier\n";
    put("grand.txt", big);
    put("petit.txt", "court\n");
    select(id);
    panel.setOpenFilePath("grand.txt");
    EXPECT_TRUE(panel.editor()->readOnly());
    EXPECT_EQ(panel.editor()->lines()->rowCount(), big.count('\n'));
    EXPECT_EQ(
        panel.editor()->lines()->data(panel.editor()->lines()->index(1), TextLinesModel::LineRole),
        "ligne 1 du grand fichier");
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "readOnlyNotice")); }));
    EXPECT_EQ(find(view, "readOnlyNotice")->property("text").toString(),
              "Fichier trop volumineux pour l'editeur : affiche en lecture seule.");
    EXPECT_FALSE(showing(find(view, "editorText")));
    ASSERT_TRUE(
        TestWait::until([&] { return !withText(view, "ligne 0 du grand fichier").isEmpty(); }));
    saveShot(window, "editor-read-only");
    click(find(view, "largeTextLines"));
    // Shift with the arrows selects from where the selection stands, by rows and characters.
    QQuickItem* lines = find(view, "largeTextLines");
    lines->setProperty("anchorAt", 0);
    lines->setProperty("cursorAt", 0);
    QTest::keyClick(window.window(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(window.window(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(window.window(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(window.window(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(lines->property("selectionStart").toInt(), 0);
    QTest::keyClick(window.window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "ligne 0 du grand fichier\nligne 1 du grand fichier\n");
    QTest::keyClick(window.window(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(window.window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "ligne 0 du grand fichier\nligne 1 du grand fichier");
    typeText(window.window(), "abc");
    QTest::keyClick(window.window(), Qt::Key_S, Qt::ControlModifier);
    panel.editor()->setContent("autre");
    panel.editor()->save();
    EXPECT_FALSE(panel.editor()->isDirty());
    EXPECT_FALSE(panel.editor()->canSave());
    EXPECT_EQ(contentOf(at("grand.txt")), big);

    // Narrower than its lines, the view shows each line as rows of the new width, the same
    // characters in the same order; wide again, one row a line.
    TextLinesModel* model = panel.editor()->lines();
    const int lineCount = int(big.count('\n'));
    view->setWidth(150);
    ASSERT_TRUE(TestWait::until([&] { return model->rowCount() > lineCount; }));
    const int columns = model->columns();
    // Every line (24 to 28 characters) in two rows.
    ASSERT_LT(columns, 24);
    ASSERT_GE(columns, 14);
    const QString second = "ligne 1 du grand fichier";
    const int rowOfSecond = model->rowOf(25);
    EXPECT_EQ(model->data(model->index(rowOfSecond), TextLinesModel::StartRole).toInt(), 25);
    EXPECT_EQ(model->data(model->index(rowOfSecond), TextLinesModel::LineRole).toString(),
              second.left(columns));
    EXPECT_EQ(model->data(model->index(rowOfSecond + 1), TextLinesModel::LineRole).toString(),
              second.mid(columns));
    EXPECT_EQ(model->rowCount(), lineCount * 2);
    EXPECT_TRUE(TestWait::until([&] { return !withText(view, second.mid(columns)).isEmpty(); }));
    saveShot(window, "editor-read-only-narrow");
    view->setWidth(900);
    ASSERT_TRUE(TestWait::until([&] { return model->rowCount() == lineCount; }));
    EXPECT_EQ(model->data(model->index(1), TextLinesModel::LineRole).toString(), second);

    // A small file after it is edited as usual.
    panel.setOpenFilePath("petit.txt");
    EXPECT_FALSE(panel.editor()->readOnly());
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "editorText")); }));
    EXPECT_FALSE(showing(find(view, "readOnlyNotice")));
    EXPECT_EQ(find(view, "editorText")->property("text").toString(), "court\n");
}

// A tiny WAV file: one second of silence.
QByteArray silence() {
    const int rate = 8000;
    QByteArray data(rate, char(0x80));
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + data.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate) << quint16(1)
        << quint16(8);
    out.writeRawData("data", 4);
    out << quint32(data.size());
    out.writeRawData(data.constData(), int(data.size()));
    return wav;
}

TEST_F(PanelWindowTest, MediaPreviewsShowEachKind) {
    QImage picture(400, 240, QImage::Format_RGB32);
    picture.fill(QColor(0x4e, 0xcd, 0xc4));
    QPainter(&picture).fillRect(40, 40, 120, 80, Qt::white);
    QDir().mkpath(workspace);
    ASSERT_TRUE(picture.save(at("photo.png")));
    put("casse.png", "pas une image");
    put("son.wav", silence());
    {
        QPdfWriter pdf(at("doc.pdf"));
        QPainter painter(&pdf);
        painter.setFont(QFont("sans", 40));
        painter.drawText(QRect(0, 0, 4000, 2000), "Une page PDF");
    }
    select(id);
    panel.setOpenFilePath("photo.png");
    QSignalSpy asked(&panel, &WorkspacePanelController::askRequested);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "fittedImage")); }));
    EXPECT_FALSE(showing(find(view, "saveButton")));
    EXPECT_TRUE(showing(find(view, "describeButton")));
    EXPECT_FALSE(showing(find(view, "timelineButton")));
    QQuickItem* toggle = find(view, "zoomToggle");
    EXPECT_EQ(toggle->property("help").toString(), "Taille reelle (100 %)");
    saveShot(window, "preview-image-fit");
    click(toggle);
    EXPECT_TRUE(showing(find(view, "actualSize")));
    EXPECT_EQ(toggle->property("help").toString(), "Adapter a la fenetre");
    saveShot(window, "preview-image-actual");
    click(find(view, "describeButton"));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].toString(), FileNodeRow::describeRequest("photo.png"));

    panel.setOpenFilePath("casse.png");
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "imageUnreadable")); }));
    EXPECT_FALSE(withText(view, "Image illisible").isEmpty());
    saveShot(window, "preview-image-unreadable");

    panel.setOpenFilePath("son.wav");
    ASSERT_TRUE(TestWait::until([&] { return QmlTestWindow::findItem(view, "playPause"); }));
    EXPECT_TRUE(showing(find(view, "timelineButton")));
    QObject* player = nullptr;
    ASSERT_TRUE(TestWait::until([&] {
        QQuickItem* loader = find(view, "playerLoader");
        QObject* item = loader->property("item").value<QObject*>();
        player = item ? item->findChild<QObject*>("player") : nullptr;
        return player != nullptr;
    }));
    // Paused at its start until the user presses play.
    EXPECT_NE(player->property("playbackState").toInt(), 1);
    saveShot(window, "preview-audio");

    // A video made by the real ffmpeg: the same player shows its picture.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i",
                            "testsrc=duration=1:size=320x240:rate=10", "-pix_fmt", "yuv420p",
                            at("clip.mp4")});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_TRUE(QFileInfo(at("clip.mp4")).size() > 0);
    panel.setOpenFilePath("clip.mp4");
    ASSERT_TRUE(TestWait::until([&] {
        QQuickItem* loader = find(view, "playerLoader");
        QObject* item = loader->property("item").value<QObject*>();
        player = item ? item->findChild<QObject*>("player") : nullptr;
        // Loaded: the player knows the picture's length.
        return player && player->property("duration").toLongLong() > 0;
    }));
    EXPECT_TRUE(showing(find(view, "timelineButton")));
    EXPECT_NE(player->property("playbackState").toInt(), 1);
    saveShot(window, "preview-video");

    panel.setOpenFilePath("doc.pdf");
    ASSERT_TRUE(TestWait::until([&] {
        QQuickItem* loader = find(view, "pdfLoader");
        return loader->property("status").toInt() == 1; // Loader.Ready
    }));
    QTest::qWait(300);
    saveShot(window, "preview-pdf");
}

// What the preview draws: a picture at one point per pixel whatever picture came before it,
// and PDF pages across the pane's width, whatever its width.
TEST_F(PanelWindowTest, ThePreviewDrawsPicturesAtTheirSizeAndPagesAcrossThePane) {
    QDir().mkpath(workspace);
    for (const QSize size : {QSize(320, 200), QSize(3000, 2000)}) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(0x4e, 0xcd, 0xc4));
        ASSERT_TRUE(picture.save(at(QStringLiteral("p%1.png").arg(size.width()))));
    }
    {
        QPdfWriter pdf(at("doc.pdf"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&pdf);
        painter.setFont(QFont("sans", 40));
        painter.drawText(QRect(0, 0, 4000, 2000), "Une page PDF");
    }
    select(id);
    panel.setOpenFilePath("p320.png");
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "fittedImage")); }));
    click(find(view, "zoomToggle"));
    QQuickItem* actual = find(view, "actualImage");
    ASSERT_TRUE(TestWait::until([&] { return actual->property("status").toInt() == 1; }));
    EXPECT_EQ(actual->property("paintedWidth").toReal(), 320);
    click(find(view, "zoomToggle"));

    panel.setOpenFilePath("p3000.png");
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "fittedImage")); }));
    click(find(view, "zoomToggle"));
    ASSERT_TRUE(TestWait::until([&] {
        return actual->property("status").toInt() == 1 && showing(find(view, "actualSize"));
    }));
    EXPECT_EQ(actual->property("paintedWidth").toReal(), 3000);
    EXPECT_EQ(actual->property("paintedHeight").toReal(), 2000);
    EXPECT_EQ(find(view, "actualSize")->property("contentWidth").toReal(), 3000);
    saveShot(window, "preview-image-actual-large");
    click(find(view, "zoomToggle"));

    // The page, white on the dark pane, is drawn from near its left edge to near its right.
    panel.setOpenFilePath("doc.pdf");
    for (const int width : {900, 600}) {
        view->setWidth(width);
        int left = -1;
        int right = -1;
        const auto measure = [&] {
            const QImage shot = window.grab();
            const int y = 200;
            left = right = -1;
            for (int x = 0; x < std::min(width, shot.width()); ++x) {
                if (shot.pixelColor(x, y).lightness() > 240) {
                    if (left < 0) left = x;
                    right = x;
                }
            }
            return left >= 0 && right - left > width * 8 / 10;
        };
        // The page's picture is drawn on a thread of its own, from the document: it is waited
        // for, so that none is still being drawn when the view goes.
        EXPECT_TRUE(TestWait::until([&] {
            QQuickItem* page = QmlTestWindow::findItem(view, "pdfPage");
            return page && page->property("drawn").toBool() && measure();
        })) << width
            << ": page from " << left << " to " << right;
        // Clear of the vertical scroll bar at the right edge.
        EXPECT_LT(right, width - 16) << width;
        saveShot(window, width == 900 ? "preview-pdf-wide" : "preview-pdf-narrow");
    }

    // The pages are a stop of Tab and scroll by the keys, with the ring round them.
    QQuickItem* pages = QmlTestWindow::findItem(view, "pdfPages");
    ASSERT_TRUE(pages);
    EXPECT_TRUE(pages->activeFocusOnTab());
    pages->forceActiveFocus(Qt::TabFocusReason);
    const auto top = [&] { return pages->property("contentY").toReal(); };
    const qreal start = top();
    QTest::keyClick(window.window(), Qt::Key_Down);
    EXPECT_GT(top(), start) << "Down";
    const qreal down = top();
    QTest::keyClick(window.window(), Qt::Key_PageDown);
    EXPECT_GT(top(), down + 100) << "Page Down";
    QTest::keyClick(window.window(), Qt::Key_Up);
    EXPECT_LT(top(), down + pages->height()) << "Up";
    QTest::keyClick(window.window(), Qt::Key_Home);
    EXPECT_TRUE(TestWait::until([&] { return pages->property("atYBeginning").toBool(); }))
        << "Home";
    QQuickItem* ring = QmlTestWindow::findItem(pages->parentItem(), "focusRing");
    EXPECT_TRUE(ring && ring->isVisible()) << "no ring";
}

// A picture, a PDF or a sound named in the workspace but linked to a file outside it is
// refused as the text editor refuses such a link: the outside file is never shown.
TEST_F(PanelWindowTest, AMediaFileLinkedOutOfTheWorkspaceIsRefused) {
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(outside + "/secret.png"));
    writeFile(outside + "/secret.wav", silence());
    writeFile(outside + "/secret.pdf", "%PDF-1.4");
    QDir().mkpath(workspace);
    for (const char* name : {"secret.png", "secret.wav", "secret.pdf"})
        ASSERT_TRUE(QFile::link(outside + "/" + name, at(QStringLiteral("lien-") + name)));
    select(id);
    panel.setOpenFilePath("lien-secret.png");
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    for (const char* name : {"lien-secret.png", "lien-secret.wav", "lien-secret.pdf"}) {
        panel.setOpenFilePath(name);
        const QString refusal = QStringLiteral("Chemin hors du workspace: ") + name;
        // A picture or PDF is read off the window's thread: its refusal comes a moment later.
        EXPECT_TRUE(TestWait::until([&] { return panel.editor()->mediaRefusal() == refusal; }))
            << panel.editor()->mediaRefusal().toStdString();
        EXPECT_TRUE(panel.editor()->fileUrl().isEmpty());
        ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "refusedNotice")); }));
        EXPECT_FALSE(withText(view, refusal).isEmpty());
        EXPECT_FALSE(showing(find(view, "imagePreview")));
        EXPECT_FALSE(find(view, "playerLoader")->property("active").toBool());
        EXPECT_FALSE(find(view, "pdfLoader")->property("active").toBool());
    }
    saveShot(window, "preview-refused");
    // A link that stays inside the workspace is shown.
    ASSERT_TRUE(QFile::copy(outside + "/secret.png", at("vrai.png")));
    ASSERT_TRUE(QFile::link(at("vrai.png"), at("lien-interne.png")));
    panel.setOpenFilePath("lien-interne.png");
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "fittedImage")); }));
    EXPECT_FALSE(showing(find(view, "refusedNotice")));
}

// Only regular files reach a preview or the editor: a named pipe, which would hold the reader
// (and the window) for good, is refused with the store's unreadable-file text, whatever its
// kind; a link to a device leads out of the workspace and is refused as such.
TEST_F(PanelWindowTest, OnlyRegularFilesAreOpened) {
    QDir().mkpath(at("media"));
    struct Case {
        const char* name;
        bool pipe; // else a link to a device
        const char* refusal;
    };
    const QList<Case> cases = {
        {"media/tube.png", true, "Fichier binaire ou illisible: media/tube.png"},
        {"media/tube.pdf", true, "Fichier binaire ou illisible: media/tube.pdf"},
        {"media/tube.wav", true, "Fichier binaire ou illisible: media/tube.wav"},
        {"media/tube.mp4", true, "Fichier binaire ou illisible: media/tube.mp4"},
        {"media/tube.txt", true, "Fichier binaire ou illisible: media/tube.txt"},
        {"media/zero.png", false, "Chemin hors du workspace: media/zero.png"},
    };
    for (const Case& c : cases) {
        const QByteArray place = QFile::encodeName(at(c.name));
        if (c.pipe)
            ASSERT_EQ(::mkfifo(place.constData(), 0644), 0) << c.name;
        else
            ASSERT_EQ(::symlink("/dev/zero", place.constData()), 0) << c.name;
    }
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    for (const Case& c : cases) {
        panel.setOpenFilePath(c.name);
        FileEditorController* editor = panel.editor();
        if (editor->isMedia()) {
            EXPECT_TRUE(TestWait::until([&] { return editor->mediaRefusal() == c.refusal; }))
                << c.name << ": " << editor->mediaRefusal().toStdString();
            EXPECT_TRUE(editor->fileUrl().isEmpty()) << c.name;
            ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "refusedNotice")); }))
                << c.name;
            EXPECT_FALSE(withText(view, c.refusal).isEmpty()) << c.name;
        } else {
            EXPECT_EQ(editor->loadError(), c.refusal) << c.name;
            EXPECT_TRUE(showing(find(view, "editorError"))) << c.name;
        }
    }
    saveShot(window, "preview-pipe-refused");
}

// A picture read at its opening is the one drawn at its size later, even when its name has
// been made a link to a picture outside the workspace meanwhile.
TEST_F(PanelWindowTest, APictureSwappedForALinkAfterOpeningIsNotFollowed) {
    QDir().mkpath(at("media"));
    QImage green(300, 200, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(at("media/photo.png")));
    QImage red(300, 200, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(outside + "/secret.png"));
    select(id);
    panel.setOpenFilePath("media/photo.png");
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "fittedImage")); }));
    ASSERT_TRUE(QFile::remove(at("media/photo.png")));
    ASSERT_TRUE(QFile::link(outside + "/secret.png", at("media/photo.png")));
    click(find(view, "zoomToggle"));
    QQuickItem* actual = find(view, "actualImage");
    ASSERT_TRUE(TestWait::until([&] {
        return actual->property("status").toInt() == 1 && showing(find(view, "actualSize"));
    }));
    const QPointF centre = actual->mapToScene(QPointF(actual->width() / 2, actual->height() / 2));
    QColor drawn;
    ASSERT_TRUE(TestWait::until([&] {
        drawn = window.grab().pixelColor(centre.toPoint());
        return drawn.green() > 200;
    })) << drawn.name().toStdString();
    EXPECT_LT(drawn.red(), 60);
    saveShot(window, "preview-swapped-link");
}

// The rows of the read-only view now laid out.
QList<QQuickItem*> shownRows(QQuickItem* list) {
    QList<QQuickItem*> rows;
    auto* content = list->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* child : content->childItems())
        if (child->isVisible() && child->property("line").isValid()) rows << child;
    return rows;
}

// A large log shown read-only, the pane resized ten times: each width's rows are cut aside, and
// once the last is in, the memory is what the rows of one width need, as it is once the file
// is closed. Some 10 s on a loaded machine: 60 MB read and cut eleven times.
TEST_F(PanelWindowTest, ResizingTheReadOnlyViewKeepsNoMoreThanOneWidthsRows) {
    QByteArray log;
    log.reserve(60'000'000);
    for (int i = 0; log.size() < 60'000'000 - 61; ++i)
        log += QByteArray::number(i).rightJustified(59, '-') + '\n';
    put("grand.log", log);
    log.clear();
    log.squeeze();
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    const auto megabytes = [] { return double(ProcessMemory::residentBytes()) / 1048576.0; };
    const double empty = megabytes();
    panel.setOpenFilePath("grand.log");
    QQuickItem* list = find(view, "largeTextLines");
    const auto cutDone = [&] {
        return TestWait::until([&] {
            return !shownRows(list).isEmpty() && !panel.editor()
                                                      ->property("lines")
                                                      .value<QObject*>()
                                                      ->property("cutting")
                                                      .toBool();
        });
    };
    ASSERT_TRUE(cutDone());
    ASSERT_TRUE(window.waitForFrames());
    const double shown = megabytes();
    // As a drag of the pane's edge resizes it: a width a frame, each cut before the last ends.
    for (const int width : {150, 900, 400, 1200, 200, 700, 160, 1000, 300, 900}) {
        view->setWidth(width);
        ASSERT_TRUE(window.waitForFrames());
    }
    ASSERT_TRUE(cutDone());
    ASSERT_TRUE(window.waitForFrames());
    QTest::qWait(2000);
    const double resized = megabytes();
    panel.setOpenFilePath({});
    ASSERT_TRUE(window.waitForFrames());
    QTest::qWait(2000);
    const double closed = megabytes();
    std::printf("60 MB log read-only: %+.0f MB shown, %+.0f MB after ten resizes, %+.0f MB "
                "closed\n",
                shown - empty, resized - empty, closed - empty);
    if (ProcessMemory::measured) {
        EXPECT_LT(resized - shown, 40) << "the rows of earlier widths are kept";
        EXPECT_LT(closed - empty, 40) << "the file's rows are kept once it is closed";
    }
}

// One line of two million characters (a minified bundle): cut into rows as wide as the pane
// and laid out only in sight, so the memory it takes stays small; the keyboard reaches its end,
// the mouse and Ctrl+A select and Ctrl+C copies.
TEST_F(PanelWindowTest, AnEndlessLineIsShownByPiecesAndItsEndIsReached) {
    QByteArray line;
    line.reserve(2'000'010);
    while (line.size() < 2'000'000)
        line += "0123456789";
    line += "FIN";
    put("bundle.min.js", line);
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    const qint64 before = ProcessMemory::residentBytes();
    panel.setOpenFilePath("bundle.min.js");
    ASSERT_TRUE(panel.editor()->readOnly());
    ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "readOnlyNotice")); }));
    QQuickItem* list = find(view, "largeTextLines");
    ASSERT_TRUE(TestWait::until([&] { return !shownRows(list).isEmpty(); }));
    for (QQuickItem* row : shownRows(list))
        EXPECT_LE(row->x() + row->width(), list->width());
    EXPECT_TRUE(shownRows(list).first()->property("text").toString().startsWith("0123456789"));
    saveShot(window, "editor-long-line");

    // A screen reader reads where the view stands on its scroll bar: from 0 at the top to 100
    // at the end (it read 0 of 0).
    QAccessible::setActive(true);
    QAccessibleInterface* bar =
        QAccessible::queryAccessibleInterface(find(view, "largeTextScrollBar"));
    ASSERT_TRUE(bar && bar->valueInterface());
    EXPECT_EQ(bar->role(), QAccessible::ScrollBar);
    const auto place = [&] { return bar->valueInterface()->currentValue().toReal(); };
    EXPECT_EQ(bar->valueInterface()->minimumValue().toReal(), 0);
    EXPECT_EQ(bar->valueInterface()->maximumValue().toReal(), 100);
    EXPECT_EQ(place(), 0);

    click(list);
    EXPECT_TRUE(list->hasActiveFocus());
    QTest::keyClick(window.window(), Qt::Key_PageDown);
    EXPECT_GT(list->property("contentY").toReal(), 0);
    EXPECT_GT(place(), 0);
    EXPECT_LT(place(), 50);
    QTest::keyClick(window.window(), Qt::Key_End, Qt::ControlModifier);
    const auto endShown = [&] {
        for (QQuickItem* row : shownRows(list))
            if (row->property("text").toString().endsWith("FIN") &&
                row->mapToItem(list, QPointF(0, row->height())).y() <= list->height() + 1)
                return true;
        return false;
    };
    ASSERT_TRUE(TestWait::until(endShown));
    EXPECT_TRUE(TestWait::until([&] { return place() > 99.9; })) << place();
    saveShot(window, "editor-long-line-end");
    // Set over the bus, the place moves the view there.
    bar->valueInterface()->setCurrentValue(50.0);
    EXPECT_TRUE(TestWait::until([&] { return std::abs(place() - 50) < 5; })) << place();
    EXPECT_FALSE(endShown());
    const AccessibleTree::ScrollBarsRead bars = AccessibleTree::scrollBars(window.window());
    EXPECT_TRUE(bars.lost.isEmpty()) << bars.lost.join(u'\n').toStdString();
    EXPECT_TRUE(bars.placed.contains(QStringLiteral("largeTextScrollBar")));
    const qint64 growth = ProcessMemory::residentBytes() - before;
    // Laid out whole, the line took over a gigabyte.
    if (ProcessMemory::measured)
        EXPECT_LT(growth, 150LL * 1024 * 1024) << growth / 1024 / 1024 << " MB";

    QTest::keyClick(window.window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().size(), line.size());

    // Back to the start; a drag from the first row into the second selects across them.
    QTest::keyClick(window.window(), Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(TestWait::until(
        [&] { return list->property("contentY").toReal() <= list->property("originY").toReal(); }));
    QList<QQuickItem*> rows = shownRows(list);
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    ASSERT_GE(rows.size(), 2);
    const QPoint from = rows[0]->mapToScene(QPointF(1, rows[0]->height() / 2)).toPoint();
    const QPoint to = rows[1]->mapToScene(QPointF(40, rows[1]->height() / 2)).toPoint();
    QTest::mousePress(window.window(), Qt::LeftButton, {}, from);
    QTest::mouseMove(window.window(), (from + to) / 2);
    QTest::mouseMove(window.window(), to);
    QTest::mouseRelease(window.window(), Qt::LeftButton, {}, to);
    QTest::keyClick(window.window(), Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    const int columns = rows[0]->property("text").toString().size();
    EXPECT_GT(copied.size(), columns);
    EXPECT_LT(copied.size(), columns + 10);
    EXPECT_TRUE(line.startsWith(copied.toLatin1()));
    // Each row in sight draws its part of the selection, and only that.
    EXPECT_EQ(rows[0]->property("selectedText").toString(), rows[0]->property("text").toString());
    EXPECT_EQ(rows[1]->property("selectedText").toString(), copied.mid(columns));
    for (qsizetype i = 2; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i]->property("selectedText").toString().isEmpty()) << i;
    saveShot(window, "editor-long-line-selected");

    // On a narrow pane the notice wraps: its end, which says what to do, is never cut off.
    view->setWidth(220);
    QQuickItem* notice = find(view, "readOnlyNotice");
    ASSERT_TRUE(TestWait::until([&] { return notice->property("lineCount").toInt() > 1; }));
    EXPECT_FALSE(notice->property("truncated").toBool());
    EXPECT_LE(notice->y() + notice->height(), notice->parentItem()->height());
    saveShot(window, "editor-long-line-narrow");
}

// A one-line file of 200,000 characters (a minified JSON) is edited: the text view holds it as
// pieces, keys between two pieces act on the characters beyond, the clipboard and the file get
// the line whole, and an undone line end leaves nothing behind.
TEST_F(PanelWindowTest, AOneLineFileOfAnySizeIsEditedAndSavedWhole) {
    QByteArray json = "[";
    for (int i = 0; json.size() < 200000 - 20; ++i)
        json += QByteArray::number(i) + ",";
    json += "0]";
    put("data.json", json);
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    panel.setOpenFilePath("data.json");
    ASSERT_FALSE(panel.editor()->readOnly());
    QQuickItem* text = find(view, "editorText");
    ASSERT_TRUE(TestWait::until([&] { return showing(text); }));
    EXPECT_FALSE(showing(find(view, "readOnlyNotice")));
    const int piece = int(FileEditorController::pieceLength);
    EXPECT_EQ(text->property("lineCount").toInt(), (json.size() + piece - 1) / piece);
    saveShot(window, "editor-one-line");

    // Backspace at the start of the second piece takes the first piece's last character,
    // Delete at the end of the first piece the second's first.
    // A triple click selects the whole line, not its first piece.
    const QPoint first = text->mapToScene(QPointF(20, 12)).toPoint();
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, first);
    ASSERT_TRUE(TestWait::until([&] { return text->hasActiveFocus(); }));
    QTest::mouseDClick(window.window(), Qt::LeftButton, {}, first);
    QTest::mousePress(window.window(), Qt::LeftButton, {}, first);
    QTest::mouseRelease(window.window(), Qt::LeftButton, {}, first);
    EXPECT_EQ(text->property("selectionStart").toInt(), 0);
    EXPECT_EQ(text->property("selectionEnd").toInt(), text->property("length").toInt());
    QTest::keyClick(window.window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), json);
    text->setProperty("cursorPosition", piece + 1);
    QTest::keyClick(window.window(), Qt::Key_Backspace);
    QByteArray expected = json;
    expected.remove(piece - 1, 1);
    EXPECT_EQ(panel.editor()->content().toUtf8(), expected);
    text->setProperty("cursorPosition", piece - 1);
    QTest::keyClick(window.window(), Qt::Key_Delete);
    expected.remove(piece - 1, 1);
    EXPECT_EQ(panel.editor()->content().toUtf8(), expected);
    // A selection across two pieces is copied as the file holds it.
    QMetaObject::invokeMethod(text, "select", Q_ARG(int, piece - 5), Q_ARG(int, piece + 6));
    QTest::keyClick(window.window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), expected.mid(piece - 5, 10));

    // A line end typed and undone.
    text->setProperty("cursorPosition", 10);
    QTest::keyClick(window.window(), Qt::Key_Return);
    EXPECT_EQ(panel.editor()->content().toUtf8(), expected.left(10) + "\n" + expected.mid(10));
    // A screen reader reads each line whole, a piece break left out: no line break inside a
    // line, nor any character, the places in the text those of the view.
    QAccessibleTextInterface* read = QAccessible::queryAccessibleInterface(text)->textInterface();
    ASSERT_TRUE(read);
    const auto said = [](const QString& line) {
        EXPECT_FALSE(line.contains(QChar(0x2060)));
        return line.toUtf8();
    };
    int start = -1;
    int end = -1;
    EXPECT_EQ(said(read->textAtOffset(3, QAccessible::LineBoundary, &start, &end)),
              expected.left(10));
    EXPECT_EQ(said(read->textAfterOffset(3, QAccessible::LineBoundary, &start, &end)),
              expected.mid(10));
    EXPECT_EQ(said(read->text(start, end)), expected.mid(10));
    // The line end typed stays the break Qt Quick reads between two lines.
    EXPECT_EQ(said(read->text(0, read->characterCount())),
              expected.left(10) + "\xe2\x80\xa9" + expected.mid(10));
    QTest::keyClick(window.window(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(panel.editor()->content().toUtf8(), expected);

    QTest::keyClick(window.window(), Qt::Key_End, Qt::ControlModifier);
    typeText(window.window(), " ");
    EXPECT_TRUE(panel.editor()->isDirty());
    saveShot(window, "editor-one-line-end");
    QTest::keyClick(window.window(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(panel.editor()->isDirty());
    EXPECT_EQ(contentOf(at("data.json")), expected + " ");
}

// A line of words longer than a piece reads on the bus as the file holds it, and its words and
// sentences read whole where the view cuts them into two pieces, before, at and after each
// place.
TEST_F(PanelWindowTest, TheWordsOfALongLineReadWholeOverItsPieces) {
    // Twelve characters a sentence: the pieces end inside words.
    const QString file = QStringLiteral("Il tombait. ").repeated(100);
    put("mots.txt", file.toUtf8());
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    panel.setOpenFilePath("mots.txt");
    QQuickItem* text = find(view, "editorText");
    ASSERT_TRUE(TestWait::until([&] { return showing(text); }));
    const int piece = int(FileEditorController::pieceLength);
    ASSERT_GT(text->property("lineCount").toInt(), 3) << "the line is not cut into pieces";
    QAccessibleTextInterface* read = QAccessible::queryAccessibleInterface(text)->textInterface();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(0, read->characterCount()), file);
    int start = -1;
    int end = -1;
    EXPECT_EQ(read->textAtOffset(piece + 5, QAccessible::LineBoundary, &start, &end), file);
    const QStringList words = {"Il", "tombait", ".", " ", "Il tombait. "};
    for (int offset = piece - 12; offset < 3 * piece + 12; ++offset) {
        const struct {
            const char* reading;
            QString said;
        } readings[] = {
            {"at", read->textAtOffset(offset, QAccessible::WordBoundary, &start, &end)},
            {"before", read->textBeforeOffset(offset, QAccessible::WordBoundary, &start, &end)},
            {"after", read->textAfterOffset(offset, QAccessible::WordBoundary, &start, &end)},
            {"sentence", read->textAtOffset(offset, QAccessible::SentenceBoundary, &start, &end)},
        };
        for (const auto& each : readings)
            EXPECT_TRUE(words.contains(each.said))
                << "the " << each.reading << " word at " << offset << " reads \""
                << each.said.toStdString() << "\"";
    }
}

// A paste larger than the editor takes, of many short lines or of one long line, is measured
// before the text view takes any of it: refused at once, saying why and how large it was, with
// the unsaved typing made before it still in the editor, undone and saved as typed. One within
// the bounds is pasted.
struct PasteCase {
    const char* name;
    QString text;
    bool refused;
    // Pasted with Shift+Insert, not Ctrl+V.
    bool byInsert = false;
};

TEST_F(PanelWindowTest, APasteIsMeasuredBeforeTheViewTakesItAndATooLargeOneIsRefused) {
    const auto repeated = [](const QString& line, int count) {
        QString text;
        text.reserve(line.size() * count);
        for (int i = 0; i < count; ++i)
            text += line;
        return text;
    };
    const QList<PasteCase> cases{
        {"ManyShortLines", repeated("a\n", 500'000), true},
        {"MoreShortLines", repeated("a\n", 2'000'000), true},
        {"LinesOf42", repeated(QString(41, u'l') + u'\n', 50'000), true},
        {"OneLongLine", QString(1'100'000, u'x'), true},
        {"WithinTheBounds", repeated(QString(41, u'l') + u'\n', 1'000), false, true},
        {"TooLargeByInsert", repeated("a\n", 500'000), true, true},
    };
    put("petit.txt", "court\n");
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    QQuickItem* text = find(view, "editorText");
    QQuickItem* refusal = find(view, "pasteRefusal");
    for (const PasteCase& paste : cases) {
        SCOPED_TRACE(paste.name);
        panel.setOpenFilePath({});
        panel.setOpenFilePath("petit.txt");
        ASSERT_TRUE(TestWait::until([&] { return showing(text); }));
        QTest::mouseClick(window.window(), Qt::LeftButton, {},
                          text->mapToScene(QPointF(20, 12)).toPoint());
        ASSERT_TRUE(TestWait::until([&] { return text->hasActiveFocus(); }));
        QTest::keyClick(window.window(), Qt::Key_End, Qt::ControlModifier);
        typeText(window.window(), "mon travail du matin ");
        const QString typed = "court\nmon travail du matin ";
        ASSERT_EQ(panel.editor()->content(), typed);
        QGuiApplication::clipboard()->setText(paste.text);
        QElapsedTimer held;
        held.start();
        if (paste.byInsert)
            QTest::keyClick(window.window(), Qt::Key_Insert, Qt::ShiftModifier);
        else
            QTest::keyClick(window.window(), Qt::Key_V, Qt::ControlModifier);
        // Laid out by the text view, the largest held the window for minutes.
        EXPECT_LT(held.elapsed(), 2000);
        EXPECT_FALSE(panel.editor()->readOnly());
        if (!paste.refused) {
            EXPECT_EQ(panel.editor()->content(), typed + paste.text);
            EXPECT_FALSE(showing(refusal));
            QTest::keyClick(window.window(), Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(panel.editor()->content(), typed);
            continue;
        }
        EXPECT_EQ(panel.editor()->content(), typed);
        EXPECT_EQ(text->property("text").toString(), typed);
        ASSERT_TRUE(TestWait::until([&] { return showing(refusal); }));
        const QString said = refusal->property("text").toString();
        // The sizes named are the whole text's after the paste, which the bounds are on.
        const TextIntake::Size after = TextIntake::measure(typed + paste.text);
        EXPECT_TRUE(said.startsWith("Collage refuse : le texte ferait " +
                                    TextCuts::number(after.characters) + " caracteres sur " +
                                    TextCuts::number(after.lines) + " lignes, trop pour l'editeur"))
            << said.toStdString();
        // A failure line: a screen reader hears it as an alert.
        QAccessibleInterface* line = QAccessible::queryAccessibleInterface(refusal);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->role(), QAccessible::AlertMessage);
        EXPECT_TRUE(said.endsWith("Rien n'est colle, ton texte reste tel quel."))
            << said.toStdString();
        if (paste.text.size() == 1'000'000) saveShot(window, "editor-paste-refused");
        // What was typed is still there, to undo and to save; the next key takes the line away.
        QTest::keyClick(window.window(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(panel.editor()->content(), "court\n");
        EXPECT_FALSE(showing(refusal));
        QTest::keyClick(window.window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(panel.editor()->content(), typed);
        QTest::keyClick(window.window(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(contentOf(at("petit.txt")), typed.toUtf8());
        put("petit.txt", "court\n");
    }
}

// Undo takes back what the person did, step by step, in lines of every length: a key that cuts
// its line into pieces is taken back with the cut, and made again with it; a save keeps the
// history. Every text met going back is one the person saw on the way, in reverse order, down
// to the first; going forward again, up to the last; the file saved is the last.
struct UndoCase {
    const char* name;
    QByteArray file;
    // Where the caret goes in the file's text before the keys, in its first piece.
    int at;
    QString pasted;
    const char* typed;
    bool saved = false;
};

TEST_F(PanelWindowTest, UndoAndRedoWalkBackAndForthThroughWhatWasTyped) {
    const QList<UndoCase> cases{
        {"ThreeKeysInALongLine", QByteArray(450, 'l') + "\nfin\n", 50, {}, "XYZ"},
        {"PastThePieceAtTheEnd", QByteArray(198, 'k') + "\nfin\n", 198, {}, "abcde fgh"},
        {"KeysAfterALargePaste", "court\n", 6, QString(200'000, u'p'), "abc"},
        {"KeysThenASave", "court\n", 6, {}, "abc", true},
    };
    put("texte", "x");
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    QQuickItem* text = find(view, "editorText");
    for (const UndoCase& step : cases) {
        SCOPED_TRACE(step.name);
        put("texte", step.file);
        panel.setOpenFilePath({});
        panel.setOpenFilePath("texte");
        ASSERT_TRUE(TestWait::until([&] { return showing(text); }));
        QTest::mouseClick(window.window(), Qt::LeftButton, {},
                          text->mapToScene(QPointF(20, 12)).toPoint());
        ASSERT_TRUE(TestWait::until([&] { return text->hasActiveFocus(); }));
        // Each place lies in the file's first piece: the view's place is the file's.
        ASSERT_LT(step.at, FileEditorController::pieceLength);
        text->setProperty("cursorPosition", step.at);
        QStringList seen{panel.editor()->content()};
        const auto note = [&] {
            if (panel.editor()->content() != seen.last()) seen << panel.editor()->content();
        };
        if (!step.pasted.isEmpty()) {
            QGuiApplication::clipboard()->setText(step.pasted);
            QTest::keyClick(window.window(), Qt::Key_V, Qt::ControlModifier);
            note();
        }
        for (const char* c = step.typed; *c; ++c) {
            QTest::keyClick(window.window(), *c);
            note();
        }
        ASSERT_EQ(seen.last().toUtf8(),
                  QString::fromUtf8(step.file).insert(step.at, step.pasted + step.typed).toUtf8());
        // The lines and pieces of the view as the keys left them.
        const QString shownTyped = text->property("text").toString();
        if (step.saved) {
            QTest::keyClick(window.window(), Qt::Key_S, Qt::ControlModifier);
            EXPECT_FALSE(panel.editor()->isDirty());
        }
        qsizetype place = seen.size() - 1;
        for (qsizetype i = 0; i < seen.size() + 2; ++i) {
            QTest::keyClick(window.window(), Qt::Key_Z, Qt::ControlModifier);
            const qsizetype back = seen.lastIndexOf(panel.editor()->content(), place);
            ASSERT_GE(back, 0) << "undo " << i + 1 << " gave a text never seen";
            EXPECT_TRUE(back < place || back == 0) << "undo " << i + 1 << " changed nothing";
            place = back;
        }
        EXPECT_EQ(place, 0);
        EXPECT_EQ(panel.editor()->content().toUtf8(), step.file);
        EXPECT_EQ(panel.editor()->isDirty(), step.saved);
        // The view shows the file's lines as it did when read.
        EXPECT_EQ(text->property("text").toString(), panel.editor()->editorText());
        for (qsizetype i = 0; i < seen.size() + 2; ++i) {
            QTest::keyClick(window.window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            const qsizetype ahead = seen.indexOf(panel.editor()->content(), place);
            ASSERT_GE(ahead, 0) << "redo " << i + 1 << " gave a text never seen";
            EXPECT_TRUE(ahead > place || ahead == seen.size() - 1)
                << "redo " << i + 1 << " changed nothing";
            place = ahead;
        }
        EXPECT_EQ(place, seen.size() - 1);
        EXPECT_EQ(text->property("text").toString(), shownTyped);
        QTest::keyClick(window.window(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(contentOf(at("texte")), seen.last().toUtf8());
        saveShot(window, (std::string("editor-undo-") + step.name).c_str());
    }
}

// Text of every shape, read from the file or pasted into an empty one: whether it is edited or
// shown read-only, and, edited, that a line typed at its end is saved with the file's own line
// ends and every other byte as it was, and that the text view draws again at each key only the
// part of the text in sight.
struct ShapeCase {
    const char* name;
    QByteArray bytes;
    bool editable;
    QByteArray lineEnd;
    bool pasted = false;
    // The whole file copied and pasted at its end: saved, it holds its bytes twice.
    bool doubled = false;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

QByteArray lines(int count, int length, const QByteArray& end) {
    QByteArray text;
    for (int line = 0; line < count; ++line)
        text += QByteArray::number(line).leftJustified(length, 'x') + end;
    return text;
}

class ShapeTest : public PanelWindowTest, public testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeTest, OpensEditableOrReadOnlyAndSavesItsBytes) {
    const ShapeCase& shape = GetParam();
    put("texte", shape.pasted ? QByteArray() : shape.bytes);
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    panel.setOpenFilePath("texte");
    if (!shape.editable) {
        EXPECT_TRUE(panel.editor()->readOnly());
        ASSERT_TRUE(TestWait::until([&] { return showing(find(view, "readOnlyNotice")); }));
        EXPECT_EQ(find(view, "readOnlyNotice")->property("text").toString(),
                  "Fichier trop volumineux pour l'editeur : affiche en lecture seule.");
        QTest::keyClick(window.window(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(contentOf(at("texte")).size(), shape.bytes.size());
        return;
    }
    ASSERT_FALSE(panel.editor()->readOnly());
    QQuickItem* text = find(view, "editorText");
    ASSERT_TRUE(TestWait::until([&] { return showing(text); }));
    EXPECT_FALSE(panel.editor()->isDirty());
    QTest::mouseClick(window.window(), Qt::LeftButton, {},
                      text->mapToScene(QPointF(20, 12)).toPoint());
    ASSERT_TRUE(TestWait::until([&] { return text->hasActiveFocus(); }));
    if (shape.pasted) {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(shape.bytes));
        QTest::keyClick(window.window(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_FALSE(panel.editor()->readOnly());
    }
    QByteArray bytes = shape.bytes;
    if (shape.doubled) {
        QTest::keyClick(window.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window.window(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), shape.bytes);
        QTest::keyClick(window.window(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(window.window(), Qt::Key_V, Qt::ControlModifier);
        bytes += shape.bytes;
        EXPECT_EQ(panel.editor()->content().toUtf8(), bytes);
    }
    QTest::keyClick(window.window(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(window.window(), Qt::Key_Return);
    typeText(window.window(), "fin");
    // What the text view takes to be in sight is what it lays out and draws again at each key.
    EXPECT_LE(text->clipRect().height(), view->height());
    if (shape.pasted) {
        saveShot(window, (std::string("editor-pasted-end-") + shape.name).c_str());
        QTest::keyClick(window.window(), Qt::Key_Home, Qt::ControlModifier);
        saveShot(window, (std::string("editor-pasted-top-") + shape.name).c_str());
    }
    QTest::keyClick(window.window(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(panel.editor()->isDirty());
    EXPECT_TRUE(contentOf(at("texte")) == bytes + shape.lineEnd + "fin");
    // Read again, it is the same text, with nothing to save.
    panel.setOpenFilePath({});
    panel.setOpenFilePath("texte");
    EXPECT_FALSE(panel.editor()->isDirty());
    EXPECT_EQ(panel.editor()->content().toUtf8(), bytes + shape.lineEnd + "fin");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeTest,
    testing::Values(
        ShapeCase{"OneLineOf200KB", QByteArray(200 * 1024, 'a'), true, "\n"},
        ShapeCase{"OneLineOf200KBPasted", QByteArray(200 * 1024, 'a'), true, "\n", true},
        ShapeCase{"ShortLinesPasted", lines(2000, 40, "\n"), true, "\n", true},
        ShapeCase{"HundredLinesOf9999", lines(100, 9999, "\n"), true, "\n"},
        ShapeCase{"LineFeeds20MB", QByteArray(20 * 1024 * 1024, '\n'), false, ""},
        // The last line, empty, after the last line end counts too.
        ShapeCase{"MostLines", lines(int(FileEditorController::pieceLimit) - 1, 3, "\n"), true,
                  "\n"},
        ShapeCase{"OneLineTooMany", lines(int(FileEditorController::pieceLimit), 3, "\n"), false,
                  ""},
        ShapeCase{"CarriageReturns", lines(300, 40, "\r"), true, "\r"},
        ShapeCase{"CrLf", lines(300, 40, "\r\n"), true, "\r\n"},
        ShapeCase{"MixedEndsAndSeparators",
                  "un\r\ndeux\ntrois\rquatre\xe2\x80\xa8"
                  "cinq\xc2\xa0"
                  "six\xe2\x80\xa9"
                  "sept",
                  true, "\r\n"},
        // Every kind of line end pasted keeps its kind, the last line joined to the first.
        ShapeCase{"MixedEndsAndSeparatorsCopiedAndPasted",
                  "un\r\ndeux\ntrois\rquatre\xe2\x80\xa8"
                  "cinq\xc2\xa0"
                  "six\xe2\x80\xa9"
                  "sept\xef\xb7\x90huit\xef\xb7\x91neuf\r",
                  true, "\r\n", false, true}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// A character of several code units (two halves, a sequence joined by zero-width joiners, a
// letter and its marks, a character beyond the first plane) just before, at and after the
// bound of a piece: no piece splits it, each key next to it does what it does inside a piece,
// and the save holds every other byte as it was.
struct ClusterCase {
    const char* name;
    QString cluster;
};

void PrintTo(const ClusterCase& c, std::ostream* os) {
    *os << c.name;
}

class ClusterAtABound : public PanelWindowTest, public testing::WithParamInterface<ClusterCase> {
protected:
    enum Key {
        backspace,
        del,
        across,
        ret,
        // The cluster copied and pasted after itself.
        paste,
        // A key typed after the cluster, undone and made again twice.
        undoRedo
    };

    void SetUp() override {
        PanelWindowTest::SetUp();
        put("texte", "x");
        select(id);
        view = loadView("import QtQuick\nimport Korvu.Panel\n"
                        "FileEditorView { width: 900; height: 600 }",
                        "editor", panel.editor());
        ASSERT_TRUE(view);
        panel.setOpenFilePath("texte");
        text = find(view, "editorText");
        ASSERT_TRUE(TestWait::until([&] { return showing(text); }));
        QTest::mouseClick(window.window(), Qt::LeftButton, {},
                          text->mapToScene(QPointF(20, 12)).toPoint());
        ASSERT_TRUE(TestWait::until([&] { return text->hasActiveFocus(); }));
    }

    // The place in the view's text of the file's character at `at`: each piece break before it
    // is a line feed of the view's.
    int shownAt(int at) {
        const QString shown = panel.editor()->editorText();
        int file = 0;
        int place = 0;
        for (; place < shown.size() && file < at; ++place)
            file += shown.at(place) != u'\n';
        while (place < shown.size() && shown.at(place) == u'\n')
            ++place;
        return place;
    }

    // Opens `content`, presses `key` next to the cluster that starts at `at`, saves: the bytes
    // saved.
    QByteArray edit(const QString& content, int start, int length, Key key) {
        put("texte", content.toUtf8());
        panel.setOpenFilePath({});
        panel.setOpenFilePath("texte");
        const QString shown = panel.editor()->editorText();
        EXPECT_EQ(text->property("text").toString(), shown);
        const int before = shownAt(start);
        const int after = before + length;
        // No piece holds part of the cluster.
        EXPECT_EQ(shown.mid(before, length), content.mid(start, length));
        switch (key) {
        case backspace:
            // At the next piece's start when the cluster ends its piece.
            text->setProperty("cursorPosition",
                              after + int(after < shown.size() && shown.at(after) == u'\n'));
            QTest::keyClick(window.window(), Qt::Key_Backspace);
            break;
        case del:
            text->setProperty("cursorPosition",
                              before - int(before > 0 && shown.at(before - 1) == u'\n'));
            QTest::keyClick(window.window(), Qt::Key_Delete);
            break;
        case across:
            QMetaObject::invokeMethod(text, "select", Q_ARG(int, shownAt(start - 2)),
                                      Q_ARG(int, shownAt(start + length + 2)));
            QTest::keyClick(window.window(), Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), content.mid(start - 2, length + 4));
            QTest::keyClick(window.window(), Qt::Key_Minus);
            break;
        case ret:
            text->setProperty("cursorPosition", after);
            QTest::keyClick(window.window(), Qt::Key_Return);
            // The view shows no empty line the file does not hold.
            EXPECT_FALSE(text->property("text").toString().contains("\n\n"));
            break;
        case paste:
            QMetaObject::invokeMethod(text, "select", Q_ARG(int, before), Q_ARG(int, after));
            QTest::keyClick(window.window(), Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), content.mid(start, length));
            text->setProperty("cursorPosition", after);
            QTest::keyClick(window.window(), Qt::Key_V, Qt::ControlModifier);
            break;
        case undoRedo: {
            text->setProperty("cursorPosition", after);
            QTest::keyClick(window.window(), Qt::Key_Minus);
            const QString typed = panel.editor()->content();
            EXPECT_EQ(typed, content.left(start + length) + "-" + content.mid(start + length));
            for (int round = 0; round < 2; ++round) {
                QTest::keyClick(window.window(), Qt::Key_Z, Qt::ControlModifier);
                EXPECT_EQ(panel.editor()->content(), content);
                QTest::keyClick(window.window(), Qt::Key_Z,
                                Qt::ControlModifier | Qt::ShiftModifier);
                EXPECT_EQ(panel.editor()->content(), typed);
            }
            break;
        }
        }
        QTest::keyClick(window.window(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(panel.editor()->isDirty());
        return contentOf(at("texte"));
    }

    QQuickItem* view = nullptr;
    QQuickItem* text = nullptr;
};

TEST_P(ClusterAtABound, KeysNextToItSaveWhatTheyDoInsideAPiece) {
    const QString cluster = GetParam().cluster;
    const int length = int(cluster.size());
    const QString shortText = "aa" + cluster + "bb";
    for (const Key key : {backspace, del, across, ret, paste, undoRedo}) {
        // What the key does to the cluster in a short line, far from any bound.
        const QByteArray inside = edit(shortText, 2, length, key);
        const QByteArray left = inside.mid(2, inside.size() - 4);
        if (key == backspace || key == del) EXPECT_LT(left.size(), cluster.toUtf8().size());
        for (const int at : {199, 200, 201, 399, 400, 401}) {
            SCOPED_TRACE(testing::Message() << "key " << int(key) << " at " << at);
            const QString content = QString(at, u'a') + cluster + QString(600 - at, u'b');
            const QByteArray expected =
                key == across ? QByteArray(at - 2, 'a') + "-" + QByteArray(598 - at, 'b')
                              : QByteArray(at, 'a') + left + QByteArray(600 - at, 'b');
            const QByteArray saved = edit(content, at, length, key);
            EXPECT_EQ(saved, expected);
            EXPECT_EQ(QString::fromUtf8(saved).toUtf8(), saved);
        }
    }
    saveShot(window, (QByteArray("editor-cluster-") + GetParam().name).constData());
}

INSTANTIATE_TEST_SUITE_P(
    Clusters, ClusterAtABound,
    testing::Values(ClusterCase{"Emoji", QStringLiteral("\U0001F600")},
                    ClusterCase{"ZwjFamily",
                                QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")},
                    ClusterCase{"CombiningMarks", QStringLiteral("e\u0301\u0323")},
                    // Two regional indicators: one flag.
                    ClusterCase{"Flag", QStringLiteral("\U0001F1EB\U0001F1F7")},
                    ClusterCase{"CjkExtension", QStringLiteral("\U00020000")}),
    [](const testing::TestParamInfo<ClusterCase>& info) { return std::string(info.param.name); });

// 250 Backspaces from the start of a piece take 250 characters, however many pieces they empty.
TEST_F(PanelWindowTest, BackspacesAcrossEmptiedPiecesTakeOneCharacterEach) {
    const QByteArray line = QByteArray(300, 'a') + QByteArray(300, 'b');
    put("texte", line);
    select(id);
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    panel.setOpenFilePath("texte");
    QQuickItem* text = find(view, "editorText");
    ASSERT_TRUE(TestWait::until([&] { return showing(text); }));
    QTest::mouseClick(window.window(), Qt::LeftButton, {},
                      text->mapToScene(QPointF(20, 12)).toPoint());
    ASSERT_TRUE(TestWait::until([&] { return text->hasActiveFocus(); }));
    // The start of the third piece: 400 characters and two breaks before it.
    text->setProperty("cursorPosition", 402);
    for (int i = 0; i < 250; ++i)
        QTest::keyClick(window.window(), Qt::Key_Backspace);
    EXPECT_EQ(panel.editor()->content().toUtf8(), line.left(150) + line.mid(400));
    // End goes to the end of the line, not of its piece; Home to its start.
    text->setProperty("cursorPosition", 10);
    QTest::keyClick(window.window(), Qt::Key_End);
    QTest::keyClick(window.window(), Qt::Key_Minus);
    QTest::keyClick(window.window(), Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(window.window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), line.left(150) + line.mid(400) + "-");
    saveShot(window, "editor-backspaces");
}

TEST_F(PanelWindowTest, TheSheetsListPointsAndVersionsAndAskBeforeRestoring) {
    saved.ensureCheckpointRepo(id);
    put("notes.md", "version une\n");
    saved.checkpoint(id, "avant : ecris les notes");
    put("notes.md", "version deux\n");
    saved.checkpoint(id, "apres : ecris les notes");
    select(id);
    panel.showCheckpoints();
    QQuickItem* sheet = loadView("import QtQuick\nimport Korvu.Panel\n"
                                 "Rectangle { width: 440; height: 380; color: '#16181C';"
                                 " property alias controller: s.controller;"
                                 " CheckpointSheet { id: s; anchors.fill: parent } }",
                                 "controller", panel.checkpoints());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(
        TestWait::until([&] { return !withText(sheet, "apres : ecris les notes").isEmpty(); }));
    saveShot(window, "sheet-checkpoints");
    QQuickItem* restore = withText(sheet, "Restaurer").value(0);
    ASSERT_TRUE(restore);
    click(restore);
    EXPECT_FALSE(panel.checkpoints()->confirming().isEmpty());
    ASSERT_TRUE(TestWait::until([&] { return showing(find(sheet, "restoreConfirmation")); }));
    saveShot(window, "sheet-checkpoints-confirm");
    // The keys stay on the question: Tab goes round its buttons, never to the rows under it.
    QQuickItem* card = find(sheet, "restoreConfirmation");
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(window.window(), Qt::Key_Tab);
        QQuickItem* focus = window.window()->activeFocusItem();
        bool inside = false;
        for (QQuickItem* up = focus; up; up = up->parentItem())
            inside = inside || up == card;
        EXPECT_TRUE(inside) << "Tab " << i + 1 << " leaves the question";
    }
    // Escape answers no from its confirming button too.
    QTest::keyClick(window.window(), Qt::Key_Escape);
    EXPECT_TRUE(panel.checkpoints()->confirming().isEmpty());
    click(restore);
    ASSERT_TRUE(TestWait::until([&] { return showing(find(sheet, "restoreConfirmation")); }));
    click(find(sheet, "cancelConfirmation"));
    EXPECT_TRUE(panel.checkpoints()->confirming().isEmpty());
    delete sheet;

    panel.showFileHistory("notes.md");
    QQuickItem* history = loadView("import QtQuick\nimport Korvu.Panel\n"
                                   "Rectangle { width: 640; height: 420; color: '#16181C';"
                                   " property alias controller: s.controller;"
                                   " FileHistorySheet { id: s; anchors.fill: parent } }",
                                   "controller", panel.history());
    ASSERT_TRUE(history);
    ASSERT_TRUE(TestWait::until([&] { return panel.history()->canRestore(); }));
    QTest::qWait(0);
    EXPECT_EQ(find(history, "historyPreview")->property("text").toString(), "version deux\n");
    saveShot(window, "sheet-history");
    // The older version, picked by a click.
    QQuickItem* older = withText(history, "avant : ecris les notes").value(0);
    ASSERT_TRUE(older);
    click(older);
    ASSERT_TRUE(TestWait::until([&] {
        return find(history, "historyPreview")->property("text").toString() == "version une\n";
    }));
    click(find(history, "restoreVersion"));
    ASSERT_TRUE(TestWait::until([&] { return showing(find(history, "restoreFileConfirmation")); }));
    EXPECT_FALSE(withText(history, "Retablir « notes.md » ?").isEmpty());
    saveShot(window, "sheet-history-confirm");
    click(find(history, "confirmConfirmation"));
    ASSERT_TRUE(TestWait::until([&] { return !panel.history()->shown(); }));
    EXPECT_EQ(contentOf(at("notes.md")), "version une\n");
}

TEST_F(PanelWindowTest, TheNameSheetConfirmsOnceWithReturnAndRefusesBadNames) {
    QDir().mkpath(at("docs"));
    select(id);
    QQuickItem* sheet = loadView("import QtQuick\nimport Korvu.Panel\n"
                                 "Rectangle { width: 380; height: 200; color: '#16181C';"
                                 " property alias controller: s.controller;"
                                 " NameEntrySheet { id: s } }",
                                 "controller", &panel);
    ASSERT_TRUE(sheet);
    panel.act("docs", "newFile");
    QTest::qWait(0);
    QQuickItem* field = find(sheet, "nameField");
    ASSERT_TRUE(TestWait::until([&] { return field->hasActiveFocus(); }));
    typeText(window.window(), "../x");
    EXPECT_FALSE(find(sheet, "confirmName")->isEnabled());
    QTest::keyClick(window.window(), Qt::Key_Return);
    EXPECT_FALSE(panel.nameSheet().isEmpty());
    saveShot(window, "sheet-name-invalid");
    QTest::keyClick(window.window(), Qt::Key_A, Qt::ControlModifier);
    typeText(window.window(), "  page.html ");
    QSignalSpy opened(&panel, &WorkspacePanelController::openFileRequested);
    QTest::keyClick(window.window(), Qt::Key_Return);
    EXPECT_TRUE(panel.nameSheet().isEmpty());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), "docs/page.html");
    EXPECT_TRUE(QFileInfo(at("docs/page.html")).isFile());
}

// The desktop's opener, as the panel hands it a file: under a display server (the X11
// platform: offscreen Qt opens nothing), with xdg-open replaced by a script that notes the
// address it is given.
class PanelOpenerTest : public PanelTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "needs a display server";
        PanelTest::SetUp();
        const QString bin = QDir::homePath() + "/opener-bin";
        QDir().mkpath(bin);
        noted = QDir::homePath() + "/opened";
        writeFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + noted.toUtf8() +
                                         ".part\" && mv \"" + noted.toUtf8() + ".part\" \"" +
                                         noted.toUtf8() + "\"\n");
        QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::ExeOwner);
        qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
    }

    // Made by its own bytes, as a name that is not UTF-8 has no other spelling.
    void lay(const QByteArray& path) {
        const QByteArray place = PathText::encodeName(workspace) + '/' + path;
        if (path.endsWith('/')) {
            ASSERT_EQ(::mkdir(place.chopped(1).constData(), 0755), 0);
            return;
        }
        const int fd = ::open(place.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }

    // The bytes of the file the opener was asked for, its address decoded; nothing when it was
    // not asked.
    std::optional<QByteArray> opened() {
        if (!TestWait::until([&] { return QFile::exists(noted); })) return std::nullopt;
        QFile file(noted);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray address = file.readAll();
        file.close();
        QFile::remove(noted);
        if (!address.startsWith("file://")) return address;
        return QByteArray::fromPercentEncoding(address.mid(7));
    }

    QString noted;
};

// A name that is not UTF-8 is opened, and shown in the file manager (without one on the bus:
// its folder opened), by its own bytes, never by a name that leads to another file.
TEST_F(PanelOpenerTest, ANameThatIsNotUtf8IsOpenedAndRevealedByItsOwnBytes) {
    lay("caf\xe9.txt");
    lay("dossier\xe9/");
    lay("dossier\xe9/a.txt");
    lay("simple.txt");
    select(id);
    const QByteArray root = PathText::encodeName(workspace);

    panel.act(PathText::decodeName("caf\xe9.txt"), "openExternal");
    EXPECT_EQ(opened(), root + "/caf\xe9.txt");
    panel.act("simple.txt", "openExternal");
    EXPECT_EQ(opened(), root + "/simple.txt");
    panel.act(PathText::decodeName("dossier\xe9/a.txt"), "reveal");
    EXPECT_EQ(opened(), root + "/dossier\xe9");
}

// The window's selection, which a mouse selection sets and a middle click pastes, through the
// X server (offscreen Qt keeps it to itself).
class PanelSelectionTest : public PanelWindowTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "needs a display server";
        PanelWindowTest::SetUp();
    }

    // The primary selection as another program reads it.
    QByteArray selectionRead() {
        QProcess reader;
        reader.start(QStringLiteral(KORVU_SELECTION_READER), {});
        // The window answers the server's request for the text meanwhile.
        EXPECT_TRUE(TestWait::until([&] { return reader.state() == QProcess::NotRunning; }));
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        return reader.readAllStandardOutput();
    }

    QPoint placeOf(QQuickItem* text, int position) {
        QRectF box;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, box),
                                  Q_ARG(int, position));
        return text->mapToScene(box.center()).toPoint();
    }
};

// A drag across a piece break selects the file's characters, no line feed between the pieces
// and the no-break spaces kept; another program reads them so, and a middle click pastes them.
TEST_F(PanelSelectionTest, AMouseSelectionHoldsTheFilesCharactersAndAMiddleClickPastesThem) {
    const QString line =
        QString(190, u'a') + QStringLiteral("un\u00A0deux\u00A0trois") + QString(100, u'b');
    const QString content = line + "\nfin";
    put("texte", content.toUtf8());
    select(id);
    // Wide enough for a whole piece.
    window.window()->resize(1900, 640);
    window.window()->contentItem()->setSize(QSizeF(1900, 640));
    QQuickItem* view = loadView("import QtQuick\nimport Korvu.Panel\n"
                                "FileEditorView { width: 1900; height: 600 }",
                                "editor", panel.editor());
    ASSERT_TRUE(view);
    panel.setOpenFilePath("texte");
    QQuickItem* text = find(view, "editorText");
    ASSERT_TRUE(TestWait::until([&] { return showing(text); }));
    window.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
    const QString shown = panel.editor()->editorText();
    ASSERT_EQ(shown.at(200), u'\n');

    // From "un" in the first piece to "trois" in the second.
    const QPoint from = placeOf(text, 191);
    const QPoint to = placeOf(text, 206);
    QTest::mousePress(window.window(), Qt::LeftButton, {}, from);
    QTest::mouseMove(window.window(), (from + to) / 2);
    QTest::mouseMove(window.window(), to);
    QTest::mouseRelease(window.window(), Qt::LeftButton, {}, to);
    const int start = text->property("selectionStart").toInt();
    const int end = text->property("selectionEnd").toInt();
    ASSERT_LT(start, 200);
    ASSERT_GT(end, 201);
    // The file's characters: one fewer than the view's, which holds the break.
    const QString selected = content.mid(start, end - start - 1);
    EXPECT_TRUE(selected.contains(QChar(0x00A0)));
    saveShot(window, "editor-primary-selection");
    EXPECT_EQ(QString::fromUtf8(selectionRead()), selected);

    // Pasted with the middle button at the end of the last line.
    const int last = int(shown.size());
    QTest::mouseClick(window.window(), Qt::MiddleButton, {}, placeOf(text, last) + QPoint(20, 0));
    ASSERT_TRUE(TestWait::until([&] { return panel.editor()->isDirty(); }));
    QTest::keyClick(window.window(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(contentOf(at("texte")), (content + selected).toUtf8());
    saveShot(window, "editor-primary-pasted");
}

} // namespace
