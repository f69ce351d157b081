/*
 * Exercises the project store against a real folder tree, comparing what the store returns with
 * what lands in each project.json. The cases share the one store given by
 * ProjectManager::shared(), so the fixture empties both its memory and the projects root before a
 * case runs. A typical case puts folders or records on disk, calls reload() to make the store read
 * them, then compares. Two parameterised suites cover identifiers made from names and the reading
 * of complete, partial and broken records. The last case starts this same program again as a
 * child, kills it while it saves and inspects the file left behind.
 */
#include "store/ProjectManager.h"

#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString discussionsDescription = QStringLiteral(
    "Discussions libres, sans dossier de travail — l'agent y dispose d'un espace jetable.");

// Joins the id to the root as plain text, without checking it or touching the disk, so it also
// serves for folders that must not exist.
QString projectDir(const QString& id) {
    return QDir(ProjectManager::rootDir()).filePath(id);
}

// Gives an empty object when the file cannot be opened or does not hold a whole JSON object. A
// missing or half-written record therefore shows up in a test as absent members, which the value
// comparisons then report.
QJsonObject readProjectJson(const QString& id) {
    QFile file(projectDir(id) + "/project.json");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Keeps the order of the list, so comparing the result checks the store's sorting as well as its
// content.
QStringList names(const QList<Project>& projects) {
    QStringList list;
    for (const Project& project : projects)
        list.append(project.name);
    return list;
}

// Every case starts from an empty projects root, even when the cases share a process.
class ProjectManagerTest : public testing::Test {
protected:
    // Brings memory and disk back to nothing. Afterwards the store holds no project at all, not
    // even "Discussions", until a case creates one or calls reload().
    void SetUp() override {
        // A writer started by the interrupted-save case works on its parent's projects.
        if (qEnvironmentVariableIsSet("KORVU_SAVE_LOOP")) return;
        // The setting outlives a case. Left in place, the "qwen3:8b" stored by the settings case
        // would replace the "gemma4:12b" that other cases expect.
        QSettings().remove("defaultModel");
        // An empty return means success here and for updateProject, hence EXPECT_FALSE on calls
        // that should work. Deleting through the store clears its memory, which removing the
        // folders by hand would not do.
        for (const Project& project : ProjectManager::shared().projects())
            EXPECT_FALSE(store.deleteProject(project));
        // Clears what the store did not know about, such as folders a case made without reloading.
        // removeRecursively() deletes the root itself too, so mkpath() has to put it back.
        QDir root(ProjectManager::rootDir());
        root.removeRecursively();
        root.mkpath(".");
    }

    // Reads the disk again, leaving only what the case put there (plus "Discussions").
    void reload() { store.loadProjects(); }

    // A reference to the shared instance, so whatever a case leaves in it is still there for the
    // next one; SetUp relies on this to find the projects to delete.
    ProjectManager& store = ProjectManager::shared();
};

} // namespace

TEST_F(ProjectManagerTest, RootIsUnderTheDocumentsFolder) {
    // SetUp empties this same folder, so the home these cases run under must not hold projects
    // worth keeping.
    EXPECT_EQ(ProjectManager::rootDir(), QDir::homePath() + "/Documents/Korvu/projects");
    EXPECT_EQ(Project::rootDir(), ProjectManager::rootDir());
    EXPECT_EQ(ProjectManager::appDataDir(), QDir::homePath() + "/Documents/Korvu");
}

TEST_F(ProjectManagerTest, FirstUseCreatesDiscussionsProject) {
    // The first access in this process already loaded an empty root.
    reload();
    // Stops the case here if the list is empty, because first() on an empty list is not allowed.
    ASSERT_EQ(store.projects().size(), 1);
    const Project discussions = store.projects().first();
    EXPECT_EQ(discussions.id, "Discussions");
    EXPECT_EQ(discussions.name, "Discussions");
    EXPECT_EQ(discussions.description, discussionsDescription);
    EXPECT_EQ(discussions.model, "gemma4:12b");
    EXPECT_FALSE(discussions.couleur);
    // The project has a "workspace" subfolder of its own, checked below, but that does not count
    // as a custom one.
    EXPECT_FALSE(store.hasCustomWorkspace(discussions.id));
    EXPECT_TRUE(store.conversations().contains(discussions.id));
    for (const char* sub : {"files", "chat", "workspace"})
        EXPECT_TRUE(QFileInfo(projectDir("Discussions") + "/" + sub).isDir()) << sub;
    EXPECT_EQ(readProjectJson("Discussions").value("description").toString(),
              discussionsDescription);
}

TEST_F(ProjectManagerTest, DiscussionsIsRecreatedAtLoadWhenDeleted) {
    reload();
    // The default project can be deleted like another, and nothing brings it back on the spot: the
    // list stays empty until the next load.
    EXPECT_FALSE(store.deleteProject(*store.project("Discussions")));
    EXPECT_TRUE(store.projects().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(projectDir("Discussions")));

    reload();
    ASSERT_EQ(names(store.projects()), QStringList{"Discussions"});
    EXPECT_TRUE(QFileInfo::exists(projectDir("Discussions") + "/project.json"));
}

TEST_F(ProjectManagerTest, DiscussionsInAnyCaseCountsAsTheDefaultProject) {
    // The folder name differs from "Discussions" on purpose of the check: the match is made on the
    // name in the record, ignoring case, so "chats" is taken as the default project and no second
    // one is made.
    writeFile(projectDir("chats") + "/project.json", R"({"name": "dIsCuSsIoNs"})");
    reload();
    ASSERT_EQ(store.projects().size(), 1);
    EXPECT_EQ(store.ensureDefaultProject().id, "chats");
    EXPECT_EQ(store.projects().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(projectDir("Discussions")));
}

TEST_F(ProjectManagerTest, DefaultModelComesFromSettings) {
    // The setting must reach three paths: a folder without a record, the "Discussions" made during
    // the load, and createProject() called without a model.
    QSettings().setValue("defaultModel", "qwen3:8b");
    QDir().mkpath(projectDir("Notes"));
    reload();
    EXPECT_EQ(store.project("Notes")->model, "qwen3:8b");
    EXPECT_EQ(store.project("Discussions")->model, "qwen3:8b");
    EXPECT_EQ(store.createProject("Site", "")->model, "qwen3:8b");
}

// ---- Identifiers made from names ----

namespace {

// One name to turn into an identifier, with the entries already on disk when the project is
// created. The store is not reloaded after they are made, so it can learn that a name is taken
// only by looking at the disk.
struct IdentifierCase {
    const char* name;
    QString projectName;
    QStringList existingFolders;
    QStringList existingFiles;
    // Serves both as the project's id and as the name of its folder.
    QString expectedId;
};

// GoogleTest finds this overload by argument type and prints the case name in reports; without it,
// the struct would be shown as raw bytes.
void PrintTo(const IdentifierCase& c, std::ostream* os) {
    *os << c.name;
}

// Deriving from the fixture makes SetUp run before each parameter, so entries made for one row do
// not take names from the next.
class ProjectIdentifier : public ProjectManagerTest,
                          public testing::WithParamInterface<IdentifierCase> {};

} // namespace

TEST_P(ProjectIdentifier, IsMadeFromTheName) {
    const IdentifierCase& c = GetParam();
    for (const QString& folder : c.existingFolders)
        QDir().mkpath(projectDir(folder));
    for (const QString& file : c.existingFiles)
        writeFile(projectDir(file), "x");

    const Project project = *store.createProject(c.projectName, "");
    EXPECT_EQ(project.id, c.expectedId);
    // The name loses only its outer white space, while the id also has characters replaced: "  Mon
    // Projet!  " keeps the name "Mon Projet!" but gets the id "Mon_Projet_".
    EXPECT_EQ(project.name, c.projectName.trimmed());
    EXPECT_EQ(readProjectJson(c.expectedId).value("name").toString(), c.projectName.trimmed());
    // Compares whole projects, so the value returned by createProject() must equal the one the
    // store keeps.
    EXPECT_EQ(store.project(c.expectedId), project);
}

// Trimming comes first, then each scalar outside the kept characters becomes "_": "../../etc" has
// six such characters and gives "______etc", and the emoji, two UTF-16 units, gives a single "_".
// A result made only of underscores falls back to "projet": "?_ ?" becomes "____" and then
// "projet". When a folder or plain file holds the name, a number is added to the base: with
// "projet" and "projet_2" taken the id is "projet_3", not "projet_2_2".
INSTANTIATE_TEST_SUITE_P(
    Names, ProjectIdentifier,
    testing::Values(
        IdentifierCase{"TrimmedAndPunctuationReplaced", "  Mon Projet!  ", {}, {}, "Mon_Projet_"},
        IdentifierCase{"SecondOfSameName", "  Mon Projet!  ", {"Mon_Projet_"}, {}, "Mon_Projet__2"},
        IdentifierCase{"KeptCharacters", "a-b_C9", {}, {}, "a-b_C9"},
        IdentifierCase{"LineBreaksTrimmed", "\n\tSite\n", {}, {}, "Site"},
        IdentifierCase{"OnlySpaces", "   ", {}, {}, "projet"},
        IdentifierCase{"OnlyPunctuation", "!!!", {}, {}, "projet"},
        IdentifierCase{"OnlyUnderscoresAfterReplacing", "?_ ?", {}, {}, "projet"},
        IdentifierCase{"ProjetTaken", "!!!", {"projet"}, {}, "projet_2"},
        IdentifierCase{"SuffixAlwaysOnTheBase", "???", {"projet", "projet_2"}, {}, "projet_3"},
        IdentifierCase{"PlainFileTakesTheName", "Mon site", {}, {"Mon_site"}, "Mon_site_2"},
        IdentifierCase{"AccentsAreOneScalarEach", QStringLiteral("été"), {}, {}, "_t_"},
        IdentifierCase{"DecomposedAccentIsTwoScalars", QStringLiteral("e\u0301t"), {}, {}, "e_t"},
        IdentifierCase{"EmojiIsOneScalar", QStringLiteral("a\U0001F600b"), {}, {}, "a_b"},
        IdentifierCase{"NoPathEscape", "../../etc", {}, {}, "______etc"}),
    [](const testing::TestParamInfo<IdentifierCase>& info) { return info.param.name; });

// ---- Loading folders ----

namespace {

// One project.json for the folder "Notes" and what the store must make of it. Empty expectations
// mean the fallback applies, and they are checked as strictly as filled ones.
struct LoadCase {
    const char* name;
    // An empty byte array is a different case: it writes a file of zero bytes.
    std::optional<QByteArray> projectJson; // absent: no file at all
    QString expectedName;
    QString expectedDescription;
    QString expectedModel; // empty: the default model
    // Compared as an optional, so leaving it empty requires that the project has no colour.
    std::optional<QString> expectedCouleur;
    std::optional<QDateTime> expectedCreated; // absent: the load time
    // When absent, hasCustomWorkspace() must answer false.
    std::optional<QString> expectedWorkspace;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class ProjectLoading : public ProjectManagerTest, public testing::WithParamInterface<LoadCase> {};

} // namespace

TEST_P(ProjectLoading, ReadsWhatIsValidAndFillsTheRest) {
    const LoadCase& c = GetParam();
    QDir().mkpath(projectDir("Notes"));
    if (c.projectJson) writeFile(projectDir("Notes") + "/project.json", *c.projectJson);

    // The window is widened by a second on both sides, so a creation time kept in whole seconds
    // still fits: a load at 12:00:05.700 recorded as 12:00:05 is later than a bound of
    // 12:00:04.700.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    reload();
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    const std::optional<Project> project = store.project("Notes");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->name, c.expectedName);
    EXPECT_EQ(project->description, c.expectedDescription);
    // The literal is the built-in default; it applies because SetUp removed the setting.
    EXPECT_EQ(project->model, c.expectedModel.isEmpty() ? "gemma4:12b" : c.expectedModel);
    EXPECT_EQ(project->couleur, c.expectedCouleur);
    if (c.expectedCreated) {
        EXPECT_EQ(project->created, *c.expectedCreated);
    } else {
        EXPECT_GE(project->created, before);
        EXPECT_LE(project->created, after);
    }
    EXPECT_EQ(store.hasCustomWorkspace("Notes"), c.expectedWorkspace.has_value());
    if (c.expectedWorkspace)
        EXPECT_EQ(store.customWorkspaces().value("Notes"), *c.expectedWorkspace);
    // The subfolders are expected for each row, including those where the record is absent or
    // broken.
    for (const char* sub : {"files", "chat", "workspace"})
        EXPECT_TRUE(QFileInfo(projectDir("Notes") + "/" + sub).isDir()) << sub;
}

namespace {
// Kept in UTC, so it equals the record written as 15:05 at +02:00: the comparison is between
// instants, not between clock readings.
const QDateTime march15 = QDateTime(QDate(2025, 3, 15), QTime(13, 5), Qt::UTC);
} // namespace

// A record that is not a JSON object, whether cut short, an array or empty, leaves the folder name
// as the project name. Members of the wrong type fall back one by one. A creation date needs a
// time and a zone: "2025-03-15T13:05:00" and "2025-03-15" are dropped for the load time, while
// "13:05:00.250Z" keeps its 250 milliseconds. An empty model means the default one, an empty
// workspace means none, and a colour is kept without being checked against a list.
INSTANTIATE_TEST_SUITE_P(
    Folders, ProjectLoading,
    testing::Values(
        LoadCase{"NoProjectJson", std::nullopt, "Notes", "", "", {}, {}, {}},
        LoadCase{"BrokenJson", "{\"name\": \"Site\",", "Notes", "", "", {}, {}, {}},
        LoadCase{"JsonArray", "[\"name\"]", "Notes", "", "", {}, {}, {}},
        LoadCase{"EmptyFile", "", "Notes", "", "", {}, {}, {}},
        LoadCase{"Complete",
                 R"({"name": "Mon site", "description": "Sois bref", "model": "qwen3:8b",
                     "created": "2025-03-15T13:05:00Z", "couleur": "vert",
                     "workspace": "/srv/site"})",
                 "Mon site", "Sois bref", "qwen3:8b", "vert", march15, "/srv/site"},
        LoadCase{"EmptyModel", R"({"name": "N", "model": ""})", "N", "", "", {}, {}, {}},
        LoadCase{"MistypedMembers",
                 R"({"name": 3, "description": null, "model": 1, "couleur": 2, "workspace": 5})",
                 "Notes",
                 "",
                 "",
                 {},
                 {},
                 {}},
        LoadCase{"CreatedWithOffset",
                 R"({"created": "2025-03-15T15:05:00+02:00"})",
                 "Notes",
                 "",
                 "",
                 {},
                 march15,
                 {}},
        LoadCase{"CreatedWithFraction",
                 R"({"created": "2025-03-15T13:05:00.250Z"})",
                 "Notes",
                 "",
                 "",
                 {},
                 march15.addMSecs(250),
                 {}},
        LoadCase{"CreatedNotADate", R"({"created": "hier"})", "Notes", "", "", {}, {}, {}},
        LoadCase{"CreatedWithoutZone",
                 R"({"created": "2025-03-15T13:05:00"})",
                 "Notes",
                 "",
                 "",
                 {},
                 {},
                 {}},
        LoadCase{"CreatedDateOnly", R"({"created": "2025-03-15"})", "Notes", "", "", {}, {}, {}},
        LoadCase{"CreatedNumber", R"({"created": 1700000000})", "Notes", "", "", {}, {}, {}},
        LoadCase{"EmptyWorkspace", R"({"workspace": ""})", "Notes", "", "", {}, {}, {}},
        LoadCase{
            "UnknownColourKept", R"({"couleur": "Fuchsia"})", "Notes", "", "", "Fuchsia", {}, {}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST_F(ProjectManagerTest, ProjectJsonThatIsAFolderCountsAsMissing) {
    // mkpath() makes "Notes" and, inside it, a folder named project.json, which cannot be opened
    // as a file. The project must still load under its folder name.
    QDir().mkpath(projectDir("Notes") + "/project.json");
    reload();
    ASSERT_TRUE(store.project("Notes"));
    EXPECT_EQ(store.project("Notes")->name, "Notes");
}

TEST_F(ProjectManagerTest, HiddenEntriesAndPlainFilesAreNotProjects) {
    QDir().mkpath(projectDir(".cache"));
    writeFile(projectDir("readme.txt"), "hello");
    QDir().mkpath(projectDir("Notes"));
    reload();
    // "Discussions" was not put there by the case; the load creates it. The dot folder and the
    // text file must not appear beside it.
    EXPECT_EQ(names(store.projects()), (QStringList{"Discussions", "Notes"}));
}

TEST_F(ProjectManagerTest, LoadOrdersByFolderAndCreationByName) {
    // Names and folders sort in opposite ways, so the resulting ids tell which key was used: by
    // name, "Aardvark" in b-folder comes before "Zebra" in A-folder.
    writeFile(projectDir("b-folder") + "/project.json", R"({"name": "Aardvark"})");
    writeFile(projectDir("A-folder") + "/project.json", R"({"name": "Zebra"})");
    reload();
    // Folder order at load ("Discussions" is appended by the default-project creation,
    // which sorts by name).
    QStringList ids;
    for (const Project& project : store.projects())
        ids.append(project.id);
    EXPECT_EQ(ids, (QStringList{"b-folder", "Discussions", "A-folder"}));

    EXPECT_TRUE(store.createProject("Zeta", "").ok());
    EXPECT_TRUE(store.createProject("alpha", "").ok());
    // The order ignores case: by raw character values "alpha" would come after "Zeta".
    EXPECT_EQ(names(store.projects()),
              (QStringList{"Aardvark", "alpha", "Discussions", "Zebra", "Zeta"}));
}

TEST_F(ProjectManagerTest, LoadWithoutDefaultProjectKeepsFolderOrder) {
    writeFile(projectDir("b-folder") + "/project.json", R"({"name": "Aardvark"})");
    writeFile(projectDir("A-folder") + "/project.json", R"({"name": "Zebra"})");
    // With the default project already on disk, the load creates nothing and so does not sort by
    // name. The folder order also ignores case, since "b-folder" comes before "Discussions".
    writeFile(projectDir("Discussions") + "/project.json", R"({"name": "Discussions"})");
    reload();
    QStringList ids;
    for (const Project& project : store.projects())
        ids.append(project.id);
    EXPECT_EQ(ids, (QStringList{"A-folder", "b-folder", "Discussions"}));
}

TEST_F(ProjectManagerTest, UnusableRootStillGivesDiscussionsInMemory) {
    const QString root = ProjectManager::rootDir();
    QDir(root).removeRecursively();
    // A plain file in place of the root makes it impossible to create folders below it, so
    // "Discussions" can exist only in memory.
    writeFile(root, "not a folder");
    reload();
    EXPECT_EQ(names(store.projects()), QStringList{"Discussions"});
    EXPECT_TRUE(QFileInfo(root).isFile());
    // Needed by the next case: mkpath() in SetUp cannot create the root while a plain file holds
    // its path.
    QFile::remove(root);
}

// ---- Saving ----

TEST_F(ProjectManagerTest, ProjectJsonIsPrettyAndOnlyHasGivenMembers) {
    const Project project = *store.createProject("Site", "  Garde les espaces  ", "qwen3:8b");
    QFile file(projectDir(project.id) + "/project.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Four members, one per line, give at least five line breaks, counting the one after the
    // opening brace; a compact record would fail this.
    EXPECT_GE(text.count('\n'), 5) << text.constData();
    EXPECT_TRUE(text.contains("\n    \"name\": \"Site\"")) << text.constData();

    const QJsonObject json = QJsonDocument::fromJson(text).object();
    // keys() returns sorted names, so this does not depend on the order in the file. A colour and
    // a workspace that were not given must leave no key, not an empty value.
    EXPECT_EQ(json.keys(), (QStringList{"created", "description", "model", "name"}));
    // Unlike the name, the description keeps its outer spaces.
    EXPECT_EQ(json.value("description").toString(), "  Garde les espaces  ");
    EXPECT_EQ(json.value("model").toString(), "qwen3:8b");
    const QString created = json.value("created").toString();
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(created)
                    .hasMatch())
        << created.toStdString();
    // Compared in whole seconds because the file drops the fraction, which the project in memory
    // may still have.
    EXPECT_EQ(QDateTime::fromString(created, Qt::ISODate).toSecsSinceEpoch(),
              project.created.toSecsSinceEpoch());
}

TEST_F(ProjectManagerTest, RemovingTheColourDropsItFromTheFile) {
    const Project project = *store.createProject("Site", "", "m", "vert");
    EXPECT_EQ(readProjectJson(project.id).value("couleur").toString(), "vert");

    // Created after the project, so it counts the update's signal alone.
    QSignalSpy changed(&store, &ProjectManager::projectsChanged);
    EXPECT_FALSE(store.updateProject(project.id, [](Project& p) { p.couleur.reset(); }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(store.project(project.id)->couleur);
    EXPECT_FALSE(readProjectJson(project.id).contains("couleur"));

    reload();
    EXPECT_FALSE(store.project(project.id)->couleur);
}

TEST_F(ProjectManagerTest, EachProjectChangeNamesItsProject) {
    QSignalSpy changed(&store, &ProjectManager::projectChanged);
    const Project site = *store.createProject("Site", "", "m");
    const Project blog = *store.createProject("Blog", "", "m");
    EXPECT_FALSE(store.updateProject(site.id, [](Project& p) { p.model = "autre"; }));
    store.refreshReferenceFiles(blog.id);
    // An unknown id reports no error and emits no signal, which is why "absent" is not in the list
    // expected below.
    EXPECT_FALSE(store.updateProject("absent", [](Project& p) { p.model = "x"; }));
    EXPECT_FALSE(store.deleteProject(site));

    QStringList ids;
    for (const QList<QVariant>& arguments : std::as_const(changed))
        ids << arguments.at(0).toString();
    // One entry per effective call, in call order: two creations, the model change, the refresh of
    // reference files and the deletion.
    EXPECT_EQ(ids, (QStringList{site.id, blog.id, site.id, blog.id, site.id}));
}

TEST_F(ProjectManagerTest, EditsRewriteTheFileAndSurviveAReload) {
    const Project project = *store.createProject("Site", "", "m");
    EXPECT_FALSE(store.updateProject(project.id, [](Project& p) {
        p.name = "Site vitrine";
        p.description = "Sois bref";
        p.model = "qwen3:8b";
        p.id = "ailleurs"; // the identifier cannot be changed
    }));
    // The edit function wrote another id into the project, yet the store must keep it under the
    // first one and make no folder for the new one.
    EXPECT_FALSE(store.project("ailleurs"));
    reload();
    const std::optional<Project> reloaded = store.project(project.id);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->name, "Site vitrine");
    EXPECT_EQ(reloaded->description, "Sois bref");
    EXPECT_EQ(reloaded->model, "qwen3:8b");
    // The reloaded date comes from the file, which holds whole seconds, so the two are compared at
    // that precision.
    EXPECT_EQ(reloaded->created.toSecsSinceEpoch(), project.created.toSecsSinceEpoch());
    EXPECT_FALSE(QFileInfo::exists(projectDir("ailleurs")));
}

TEST_F(ProjectManagerTest, UpdatingAnUnknownProjectDoesNothing) {
    bool called = false;
    // The function must not be run at all, since there is no project to hand to it.
    EXPECT_FALSE(store.updateProject("absent", [&](Project&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(QFileInfo::exists(projectDir("absent")));
}

TEST_F(ProjectManagerTest, CustomWorkspaceSurvivesAColourChangeAndAReload) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const Project project = *store.createProject("Client", "", "m", std::nullopt, folder.path());
    EXPECT_TRUE(store.hasCustomWorkspace(project.id));

    // The edit touches the colour alone, but the record is written again; the workspace path has
    // to come through that rewrite.
    EXPECT_FALSE(store.updateProject(project.id, [](Project& p) { p.couleur = "rose"; }));
    EXPECT_EQ(readProjectJson(project.id).value("workspace").toString(), folder.path());

    reload();
    EXPECT_TRUE(store.hasCustomWorkspace(project.id));
    EXPECT_EQ(store.customWorkspaces().value(project.id), folder.path());
    EXPECT_EQ(store.project(project.id)->couleur, "rose");
}

// A record read in part keeps every member it could read, and an edit writes only the member
// it changed: one of the wrong type, or one this version does not know, stays as it was.
TEST_F(ProjectManagerTest, ARecordReadInPartKeepsWhatItCouldReadAndWhatAnEditDidNotChange) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const Project made = *store.createProject("Client", "Sois bref", "m", "vert", folder.path());
    // The record is altered behind the store's back: "couleur" gets the wrong type and "epingle"
    // is a member the store does not use.
    QJsonObject json = readProjectJson(made.id);
    json.insert("couleur", 5);
    json.insert("epingle", true);
    writeFile(projectDir(made.id) + "/project.json", QJsonDocument(json).toJson());

    reload();
    const std::optional<Project> read = store.project(made.id);
    ASSERT_TRUE(read);
    // One bad member does not make the whole record count as unreadable; the colour alone is read
    // as unset.
    EXPECT_FALSE(read->recordUnreadable);
    EXPECT_EQ(read->name, "Client");
    EXPECT_EQ(read->description, "Sois bref");
    EXPECT_FALSE(read->couleur);
    EXPECT_EQ(store.customWorkspaces().value(made.id), folder.path());

    EXPECT_EQ(store.updateProject(made.id, [](Project& p) { p.description = "Long"; }),
              std::nullopt);
    const QJsonObject written = readProjectJson(made.id);
    EXPECT_EQ(written.value("description").toString(), "Long");
    // In memory the colour is absent, but the file keeps the 5: saving the description must not
    // turn a value that could not be read into a removed one.
    EXPECT_EQ(written.value("couleur").toInt(), 5);
    EXPECT_TRUE(written.value("epingle").toBool());
    EXPECT_EQ(written.value("workspace").toString(), folder.path());
    EXPECT_EQ(written.value("created"), json.value("created"));
}

// ---- Deleting ----

TEST_F(ProjectManagerTest, DeletingLeavesTheCustomWorkspaceUntouched) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    writeFile(folder.filePath("index.html"), "<h1>Client</h1>");
    const Project project = *store.createProject("Client", "", "m", std::nullopt, folder.path());
    // Sits in the project's own folder, so it must go with the project, unlike the page in the
    // custom workspace.
    writeFile(projectDir(project.id) + "/files/brief.txt", "brief");

    EXPECT_FALSE(store.deleteProject(project));
    EXPECT_FALSE(store.project(project.id));
    EXPECT_FALSE(store.hasCustomWorkspace(project.id));
    EXPECT_FALSE(store.conversations().contains(project.id));
    EXPECT_FALSE(QFileInfo::exists(projectDir(project.id)));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("index.html")));
}

TEST_F(ProjectManagerTest, DeletingAProjectWithAPathLikeIdRemovesNothingOnDisk) {
    reload();
    const QString outside = ProjectManager::appDataDir() + "/Memoire.md";
    writeFile(outside, "notes");
    // Joined to the projects root, ".." names the folder holding Memoire.md, "." and the empty id
    // name the root itself, and "../.." climbs one level higher. The calls report no error but
    // must leave these folders alone.
    for (const char* id : {"..", ".", "", "../.."}) {
        Project project;
        project.id = id;
        EXPECT_FALSE(store.deleteProject(project));
    }
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(projectDir("Discussions") + "/project.json"));
}

TEST_F(ProjectManagerTest, LinkToAFolderIsNotAProjectAndItsTargetIsNeverEmptied) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    writeFile(elsewhere.filePath("precious.txt"), "keep");
    ASSERT_TRUE(QFile::link(elsewhere.path(), projectDir("Linked")));

    reload();
    EXPECT_FALSE(store.project("Linked"));

    // Built by hand because the load does not list the link, so the store has no project to give
    // for it.
    Project linked;
    linked.id = "Linked";
    EXPECT_FALSE(store.deleteProject(linked));
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath("precious.txt")));
    // The link itself is removed while the file behind it stays: the deletion must not go through
    // the link.
    EXPECT_FALSE(QFileInfo(projectDir("Linked")).isSymLink());
}

// ---- Interrupted saves ----

// The same program, started again with KORVU_SAVE_LOOP set, rewrites the project's file
// without end until it is killed; the file must always hold a whole JSON object.
TEST_F(ProjectManagerTest, KilledWhileSavingLeavesAWholeProjectJson) {
    // Taken in the child process alone. SetUp has returned early there, so the project made by the
    // parent is still on disk to be rewritten.
    if (qEnvironmentVariableIsSet("KORVU_SAVE_LOOP")) {
        const QString id = qEnvironmentVariable("KORVU_SAVE_LOOP");
        // A long description makes a save take longer, so that a kill has more chance to land
        // inside one. The round number added to it makes successive versions differ, which lets
        // the parent count them.
        const QString filler(200000, QLatin1Char('x'));
        for (int round = 0;; ++round)
            EXPECT_FALSE(store.updateProject(
                id, [&](Project& p) { p.description = filler + QString::number(round); }));
    }

    const Project project = *store.createProject("Atomique", "début", "m");
    // The threshold grows by 7 per attempt, giving 20, 27, 34 and 41 rewrites, so the kills come
    // at different moments.
    for (int attempt = 0; attempt < 4; ++attempt) {
        QProcess writer;
        // Starts from the parent's environment because setProcessEnvironment() replaces the whole
        // of it, and the child must find the same home to work on the same root.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KORVU_SAVE_LOOP", project.id);
        writer.setProcessEnvironment(environment);
        writer.start(
            QCoreApplication::applicationFilePath(),
            {"--gtest_filter=ProjectManagerTest.KilledWhileSavingLeavesAWholeProjectJson"});
        ASSERT_TRUE(writer.waitForStarted());

        // Watch the file while it is being rewritten, then kill the writer mid-stream. The kill
        // comes after a number of rewrites seen, however slowly the writer goes; only a writer
        // that ended or hangs stops the watch early.
        int rewrites = 0;
        QString lastDescription;
        const QDeadlineTimer deadline(TestWait::readyLimit);
        while (rewrites < 20 + attempt * 7 && !deadline.hasExpired()) {
            // With a zero timeout this returns at once, and false means the child is still
            // running.
            ASSERT_FALSE(writer.waitForFinished(0)) << "the writer ended on its own";
            const QJsonObject json = readProjectJson(project.id);
            // A torn file parses to an empty object, so its name would read as empty instead of
            // "Atomique".
            ASSERT_EQ(json.value("name").toString(), "Atomique") << "torn file while saving";
            const QString description = json.value("description").toString();
            // Counts versions seen, not saves made: those between two reads are missed. The first
            // read counts as one, since lastDescription starts empty.
            if (description != lastDescription) {
                ++rewrites;
                lastDescription = description;
            }
        }
        writer.kill();
        // The process must be gone before the file is judged, or a save still under way could
        // change it between the reads.
        writer.waitForFinished();
        // The bound is 20 for each attempt, so a later one stopped by the deadline short of its
        // own threshold can still pass.
        EXPECT_GE(rewrites, 20) << "the writer stalled";

        const QJsonObject json = readProjectJson(project.id);
        EXPECT_EQ(json.value("name").toString(), "Atomique") << "torn file after kill";
        // After the kill, the file must hold a complete version written by the child, with the
        // full filler.
        EXPECT_TRUE(json.value("description").toString().startsWith(QString(200000, 'x')));
    }
}
