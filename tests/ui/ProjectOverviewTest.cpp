/*
 * Tests the project overview at two levels: its static functions, which choose a preview page,
 * list recent files, pick icons, and word zoom levels and dates, and the controller that joins
 * them to a project. The workspace tests write real files, then pass the tree read by the shared
 * ProjectManager to those functions. The controller test follows a project from empty to served
 * over HTTP and back to none, waiting for the refreshed signal before it reads results.
 */
#include "ui/main/ProjectOverview.h"

#include "store/ProjectManager.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// Stands outside the anonymous namespace because GoogleTest finds it through argument lookup,
// which searches QString's own namespace, the global one.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A workspace on disk, and its tree as the project store reads it.
class OverviewWorkspace : public testing::Test {
protected:
    void SetUp() override {
        // Loops over a copy of the list, so that deleting projects cannot disturb the iteration.
        // Each test thus starts with its own new project as the only one.
        for (const Project& project : QList<Project>(pm.projects()))
            EXPECT_FALSE(pm.deleteProject(project));
        id = pm.createProject("Site", "")->id;
        workspace = pm.workspaceURL(id);
    }

    // Creates missing parent folders and gives each file the same small content, whatever its
    // suffix. A failed ASSERT here leaves only this helper, not the calling test.
    void write(const QString& path, const QDateTime& modified = QDateTime::currentDateTime()) {
        const QString file = QDir(workspace).filePath(path);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<p>page</p>");
        out.close();
        // The date is set in a second opening, once the content has been written out, because a
        // later write would replace it with the current time. ReadWrite keeps the content, where
        // WriteOnly would empty the file.
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        ASSERT_TRUE(out.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    // Asks for the tree at each call, so a test can add or remove files between two calls.
    std::optional<QString> page(const QString& lastVisualPath = {}) {
        return ProjectOverview::previewPagePath(workspace, pm.workspaceTree(id), lastVisualPath);
    }

    ProjectManager& pm = ProjectManager::shared();
    QString id;
    QString workspace;
};

TEST_F(OverviewWorkspace, IndexAtTheRootWinsOverAPageInAFolder) {
    write("index.html");
    write("docs/guide.html");
    EXPECT_EQ(page(), "index.html");
}

TEST_F(OverviewWorkspace, WithoutIndexTheTreeIsSearchedFoldersFirst) {
    write("about.html");
    write("docs/guide.html");
    // about.html stands at the root and sorts first by name, yet the page inside the folder is
    // found first.
    EXPECT_EQ(page(), "docs/guide.html");
}

TEST_F(OverviewWorkspace, OnlyAnExactHtmlSuffixIsAPage) {
    write("page.htm");
    write("other.HTML");
    // The match is stricter than that of iconFor, which gives a.HTM the same icon as index.html.
    EXPECT_FALSE(page());
}

TEST_F(OverviewWorkspace, TheEnginesLastPageWinsWhileItExists) {
    write("index.html");
    write("jeu/partie.html");
    // The remembered page wins even over an index at the root, which otherwise comes first.
    EXPECT_EQ(page("jeu/partie.html"), "jeu/partie.html");
    QFile::remove(QDir(workspace).filePath("jeu/partie.html"));
    EXPECT_EQ(page("jeu/partie.html"), "index.html") << "a deleted page falls back";
}

// Ten files for seven places: f0 to f7 lie one minute apart, f7 the newest at base + 420 s, and
// two more share base + 3600 s. Those two take the first places, f7 to f3 the other five, and f2,
// f1 and f0 drop out.
TEST_F(OverviewWorkspace, SevenNewestFilesNewestFirstEqualDatesInTreeOrder) {
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < 8; ++i)
        write(QStringLiteral("f%1.txt").arg(i), base.addSecs(i * 60));
    // Two files with one date, newer than all the others: the tree puts "a/" first.
    write("a/same.txt", base.addSecs(3600));
    write("z.txt", base.addSecs(3600));

    const QList<ProjectOverview::RecentFile> recent =
        ProjectOverview::recentFiles(workspace, pm.workspaceTree(id));
    QStringList paths;
    for (const ProjectOverview::RecentFile& file : recent)
        paths.append(file.node.path);
    EXPECT_EQ(paths, QStringList({"a/same.txt", "z.txt", "f7.txt", "f6.txt", "f5.txt", "f4.txt",
                                  "f3.txt"}));
}

TEST_F(OverviewWorkspace, AnEmptyWorkspaceListsNothing) {
    EXPECT_TRUE(ProjectOverview::recentFiles(workspace, pm.workspaceTree(id)).isEmpty());
    EXPECT_FALSE(page());
}

// The pane's controller against the project's real preview server (python3's http.server).
TEST_F(OverviewWorkspace, ThePageIsServedLiveAndANewRevisionReadsTheWorkspaceAgain) {
    ProjectOverview overview(pm);
    QSignalSpy refreshed(&overview, &ProjectOverview::refreshed);
    overview.setProjectId(id);
    // Polls the count rather than waiting for a signal, so a refresh that came during setProjectId
    // is seen too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() > 0; }, 10000));
    EXPECT_TRUE(overview.pagePath().isEmpty()) << "no page: the placeholder";
    EXPECT_TRUE(overview.recentFileList().isEmpty());

    write("index.html");
    write("style.css");
    // Forgets the first refresh; otherwise the next wait would end at once on the old count.
    refreshed.clear();
    overview.setRevision(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() > 0; }, 30000));
    EXPECT_EQ(overview.pagePath(), "index.html");
    // Both files are listed, though only the HTML one can be the page.
    EXPECT_EQ(overview.recentFileList().size(), 2);

    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(overview.pageURL()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    // The body is what write() put in index.html, which shows that the address leads to this
    // workspace's file.
    EXPECT_EQ(reply->readAll(), "<p>page</p>");
    reply->deleteLater();

    // An empty id detaches the controller. The address and the list must be empty on return, with
    // no refresh to wait for.
    overview.setProjectId({});
    EXPECT_TRUE(overview.pageURL().isEmpty());
    EXPECT_TRUE(overview.recentFileList().isEmpty());
}

struct IconCase {
    std::string name;
    QString file;
    QString symbol;
};

void PrintTo(const IconCase& c, std::ostream* os) {
    *os << c.name;
}

class OverviewIcon : public testing::TestWithParam<IconCase> {};

TEST_P(OverviewIcon, ByExtensionInLowerCase) {
    EXPECT_EQ(ProjectOverview::iconFor(GetParam().file), GetParam().symbol);
}

// Besides plain suffixes, these fix the edge cases: case is ignored (Notes.MD), only the last
// suffix counts (archive.tar.gz is judged by gz), and a dot in a folder name is no suffix
// (v1.2/README). What has no known suffix gets "doc".
INSTANTIATE_TEST_SUITE_P(
    Files, OverviewIcon,
    testing::Values(IconCase{"Html", "index.html", "safari"}, IconCase{"Htm", "a.HTM", "safari"},
                    IconCase{"Css", "style.css", "paintbrush"},
                    IconCase{"Ts", "app.ts", "chevron.left.forwardslash.chevron.right"},
                    IconCase{"Swift", "main.swift", "swift"},
                    IconCase{"Json", "package.json", "curlybraces"},
                    IconCase{"MarkdownUpperCase", "Notes.MD", "doc.plaintext"},
                    IconCase{"Webp", "img/photo.webp", "photo"},
                    IconCase{"Mov", "clip.mov", "film"}, IconCase{"M4a", "voix.m4a", "waveform"},
                    IconCase{"NoExtension", "Makefile", "doc"},
                    IconCase{"LastExtensionOnly", "archive.tar.gz", "doc"},
                    IconCase{"DotInAFolderName", "v1.2/README", "doc"}),
    [](const testing::TestParamInfo<IconCase>& info) { return info.param.name; });

// Six steps down from 1.0 reach 0.4 and ten steps up reach 2.0; one more step at either end
// changes nothing. EXPECT_DOUBLE_EQ allows the tiny rounding error that adding tenths can leave.
TEST(OverviewZoom, MovesInTenthsBetweenFortyAndTwoHundredPercent) {
    double zoom = 1.0;
    for (int step = 0; step < 6; ++step)
        zoom = ProjectOverview::zoomedOut(zoom);
    EXPECT_DOUBLE_EQ(zoom, 0.4);
    EXPECT_DOUBLE_EQ(ProjectOverview::zoomedOut(zoom), 0.4);
    EXPECT_EQ(ProjectOverview::zoomLabel(zoom), "40 %");

    zoom = 1.0;
    for (int step = 0; step < 10; ++step)
        zoom = ProjectOverview::zoomedIn(zoom);
    EXPECT_DOUBLE_EQ(zoom, 2.0);
    EXPECT_DOUBLE_EQ(ProjectOverview::zoomedIn(zoom), 2.0);
    EXPECT_EQ(ProjectOverview::zoomLabel(zoom), "200 %");
    EXPECT_EQ(ProjectOverview::zoomLabel(1.0), "100 %");
}

TEST(OverviewZoom, TheControllerStepsAndResets) {
    ProjectOverview overview;
    QSignalSpy changed(&overview, &ProjectOverview::zoomChanged);
    overview.zoomIn();
    EXPECT_EQ(overview.zoomText(), "110 %");
    overview.zoomOut();
    overview.zoomOut();
    EXPECT_EQ(overview.zoomText(), "90 %");
    overview.resetZoom();
    EXPECT_DOUBLE_EQ(overview.zoom(), 1.0);
    // One signal for each call, the reset included: 100 to 110, 100, 90 and back to 100.
    EXPECT_EQ(changed.count(), 4);
}

struct AgoCase {
    std::string name;
    qint64 secondsAgo;
    QString text;
};

void PrintTo(const AgoCase& c, std::ostream* os) {
    *os << c.name;
}

class OverviewDate : public testing::TestWithParam<AgoCase> {};

TEST_P(OverviewDate, SaysHowLongAgoInFrench) {
    // A fixed present keeps the result independent of the day the test runs.
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
    EXPECT_EQ(ProjectOverview::relativeDate(now.addSecs(-GetParam().secondsAgo), now),
              GetParam().text);
}

// Spans are cut down to whole units, not rounded up: 20 days are 2 weeks and 6 days, so "2
// semaines", and 800 days give "2 ans". A single day or week has its own wording: 30 hours give
// "hier", 8 days "la semaine dernière".
INSTANTIATE_TEST_SUITE_P(Spans, OverviewDate,
                         testing::Values(AgoCase{"Now", 0, "maintenant"},
                                         AgoCase{"Seconds", 30, "il y a 30 secondes"},
                                         AgoCase{"OneMinute", 60, "il y a 1 minute"},
                                         AgoCase{"Minutes", 5 * 60, "il y a 5 minutes"},
                                         AgoCase{"Hours", 3 * 3600, "il y a 3 heures"},
                                         AgoCase{"Yesterday", 30 * 3600, "hier"},
                                         AgoCase{"Days", 3 * 86400, "il y a 3 jours"},
                                         AgoCase{"LastWeek", 8 * 86400, "la semaine dernière"},
                                         AgoCase{"Weeks", 20 * 86400, "il y a 2 semaines"},
                                         AgoCase{"Months", 100 * 86400, "il y a 3 mois"},
                                         AgoCase{"Years", 800 * 86400, "il y a 2 ans"}),
                         [](const testing::TestParamInfo<AgoCase>& info) {
                             return info.param.name;
                         });

} // namespace
