/*
 * Checks how skills are found on disk, parsed, listed and looked up by name, using real files
 * under the home folder's skills directory. The helpers write SKILL.md files and reference sheets
 * there, and the tests then compare what SkillLibrary returns. The built-in design-web and
 * three-js skills appear beside whatever a test writes, so exact counts and lists hold only when
 * each test starts from an empty data folder. Tables cover front matter, approximate names, sheet
 * names that try to leave their folder, and the edit distance behind the approximate lookup.
 */
#include "agent/SkillLibrary.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString skillFile(const QString& folder) {
    return QDir(SkillLibrary::skillsDir()).filePath(folder + QStringLiteral("/SKILL.md"));
}

// Takes bytes rather than a QString so that a test can write invalid UTF-8. The folder name and
// the name inside the text are independent, which several tests rely on.
void writeSkill(const QString& folder, const QByteArray& text) {
    writeFile(skillFile(folder), text);
}

// The sheet is given with its extension and may contain a subfolder, as in `sub/cachee.md`.
void writeSheet(const QString& folder, const QString& sheet, const QByteArray& text) {
    writeFile(
        QDir(SkillLibrary::skillsDir()).filePath(folder + QStringLiteral("/references/") + sheet),
        text);
}

// Keeps order and duplicates, so comparing the result also checks the sorting.
QStringList names(const QList<Skill>& skills) {
    QStringList result;
    for (const Skill& skill : skills)
        result.append(skill.name);
    return result;
}

const QString designWebLine = QStringLiteral(
    "- design-web : Charte visuelle chiffree et grille de relecture pour construire une page ou "
    "un site.");
const QString threeJsLine = QStringLiteral(
    "- three-js : Recette d'une scene 3D three.js dans une page statique, sans bundler.");

} // namespace

TEST(SkillLibrary, EmptyDataFolderGetsTheBuiltinsAndTheirCatalogue) {
    EXPECT_EQ(SkillLibrary::skillsDir(),
              QDir::homePath() + QStringLiteral("/Documents/Korvu/skills"));
    // Nothing may exist yet, so that the call to catalogue() below is what installs the built-ins.
    ASSERT_FALSE(QFileInfo::exists(SkillLibrary::skillsDir()));

    // One line per skill, joined by a newline with none at the end.
    EXPECT_EQ(SkillLibrary::catalogue(), designWebLine + QLatin1Char('\n') + threeJsLine);
    EXPECT_TRUE(QFileInfo::exists(skillFile(QStringLiteral("design-web"))));
    EXPECT_TRUE(QFileInfo::exists(skillFile(QStringLiteral("three-js"))));

    const QList<Skill> skills = SkillLibrary::all();
    ASSERT_EQ(names(skills),
              (QStringList{QStringLiteral("design-web"), QStringLiteral("three-js")}));
    // The front matter and the blank lines after it are gone: the body starts at its first
    // heading.
    EXPECT_TRUE(skills[0].body.startsWith(QLatin1Char('#')));
    // Tool calls quoted in a skill must reach the reader as intact JSON.
    EXPECT_TRUE(
        skills[0].body.contains(QStringLiteral("{\"tool\":\"base\",\"path\":\"style.css\"}")));
    EXPECT_TRUE(skills[1].body.contains(
        QStringLiteral("https://cdn.jsdelivr.net/npm/three@0.160.0/build/three.module.js")));
    EXPECT_TRUE(
        skills[1].body.contains(QStringLiteral("{\"tool\":\"check\",\"path\":\"index.html\"}")));
    EXPECT_EQ(skills[0].url, QUrl::fromLocalFile(skillFile(QStringLiteral("design-web"))));
}

TEST(SkillLibrary, EditedBuiltinIsKeptAndDeletedOneComesBack) {
    // Written before the installation, which must then leave this file alone.
    writeSkill(QStringLiteral("design-web"),
               "---\nnom: design-web\ndescription: a moi\n---\nmon corps");
    SkillLibrary::installBuiltinsIfNeeded();
    // Only the file goes; its folder stays. Reinstalling therefore has to depend on the missing
    // file, not on a missing folder.
    QFile::remove(skillFile(QStringLiteral("three-js")));

    const QList<Skill> skills = SkillLibrary::all();
    // Stops the test before the indexing below if a skill is missing.
    ASSERT_EQ(skills.size(), 2);
    EXPECT_EQ(skills[0].body, QStringLiteral("mon corps"));
    EXPECT_EQ(skills[1].name, QStringLiteral("three-js"));
    // Nothing but the skill files is left in the folders by the atomic writes.
    EXPECT_EQ(QDir(QFileInfo(skillFile(QStringLiteral("three-js"))).path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("SKILL.md")});
}

struct ParseCase {
    const char* name;
    QByteArray file;
    // Whether parse returns a skill at all. When false, the three fields below are not compared.
    bool listed;
    // Expected to be `notes`, the folder name, when the file gives no name of its own.
    QString skillName;
    QString description;
    QString body;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class SkillParse : public testing::TestWithParam<ParseCase> {};

TEST_P(SkillParse, ReadsFrontMatterAndBody) {
    const ParseCase& c = GetParam();
    // Every case uses the same folder, so a result named `notes` shows that the name fell back to
    // the folder.
    writeSkill(QStringLiteral("notes"), c.file);
    const std::optional<Skill> skill = SkillLibrary::parse(skillFile(QStringLiteral("notes")));
    ASSERT_EQ(skill.has_value(), c.listed);
    // The ASSERT has already checked that an absent skill was expected, so the case is complete
    // here.
    if (!skill) return;
    EXPECT_EQ(skill->name, c.skillName);
    EXPECT_EQ(skill->description, c.description);
    EXPECT_EQ(skill->body, c.body);
    EXPECT_EQ(skill->url, QUrl::fromLocalFile(skillFile(QStringLiteral("notes"))));
}

// Closed front matter is removed and both values and body are trimmed; without it, or when it is
// never closed, the whole text is kept as it stands. `nom` and `name` are the same key and the
// later line wins, so `name: a` then `nom: b` gives b. A value is split at the first colon, hence
// `c: d`. An empty `nom:` gives an empty name, not the folder's. A blank body after front matter
// is no skill, yet two bare newlines are one. Invalid UTF-8 rejects the file.
INSTANTIATE_TEST_SUITE_P(
    SkillLibrary, SkillParse,
    testing::Values(
        ParseCase{"FrontMatter", "---\nnom: outil\ndescription:  Une phrase.\t\n---\n\n# Corps\n\n",
                  true, "outil", "Une phrase.", "# Corps"},
        ParseCase{"NoFrontMatter", "# Notes\nligne\n", true, "notes", "", "# Notes\nligne\n"},
        ParseCase{"UnclosedFrontMatter", "---\nnom: x\ncorps", true, "notes", "",
                  "---\nnom: x\ncorps"},
        ParseCase{"CapitalKeyWithSpaceBeforeColon", "---\nName : grand\nsans deux points\n---\nb",
                  true, "grand", "", "b"},
        ParseCase{"LaterLineOverrides", "---\nname: a\nnom: b\ndescription: c: d\n---\nb", true,
                  "b", "c: d", "b"},
        ParseCase{"EmptyNameValue", "---\nnom:\n---\nb", true, "", "", "b"},
        ParseCase{"NameDefaultsToFolder", "---\ndescription: d\n---\nb", true, "notes", "d", "b"},
        ParseCase{"FrontMatterWithBlankBody", "---\nnom: vide\n---\n\n  \n", false, "", "", ""},
        ParseCase{"BlankLinesWithoutFrontMatter", "\n\n", true, "notes", "", "\n\n"},
        ParseCase{"EmptyFile", "", false, "", "", ""},
        ParseCase{"NotUtf8", "---\nnom: x\n---\n\xff\xfe", false, "", "", ""},
        ParseCase{"CutUtf8SequenceAtTheEnd", "---\nnom: x\n---\ncaf\xc3", false, "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Opening a pipe for reading waits for a writer, and there is none here. The kind of file has to
// be checked before it is opened, or this test would hang.
TEST(SkillLibrary, NamedPipeIsNoSkillAndDoesNotBlock) {
    QDir().mkpath(QDir(SkillLibrary::skillsDir()).filePath(QStringLiteral("tube")));
    ASSERT_EQ(mkfifo(QFile::encodeName(skillFile(QStringLiteral("tube"))).constData(), 0600), 0);
    EXPECT_FALSE(SkillLibrary::parse(skillFile(QStringLiteral("tube"))).has_value());
    // Listing must skip the pipe as well, leaving the two built-ins.
    EXPECT_EQ(SkillLibrary::all().size(), 2);
}

TEST(SkillLibrary, MissingSkillFileIsNoSkill) {
    EXPECT_FALSE(SkillLibrary::parse(skillFile(QStringLiteral("absent"))).has_value());
}

// Capitals sort before small letters, so Zeta comes ahead of alpha. Hidden folders, an empty
// SKILL.md and a folder without one are left out without disturbing the rest.
TEST(SkillLibrary, AllSortsCaseSensitivelyAndSkipsHiddenAndBrokenEntries) {
    writeSkill(QStringLiteral("zeta"), "---\nnom: Zeta\n---\nz");
    writeSkill(QStringLiteral("alpha"), "---\nnom: alpha\n---\na");
    // A valid skill, left out only because its folder is hidden.
    writeSkill(QStringLiteral(".cache"), "---\nnom: cache\n---\nc");
    writeSkill(QStringLiteral("vide"), "");
    QDir().mkpath(QDir(SkillLibrary::skillsDir()).filePath(QStringLiteral("sans-fichier")));
    // Takes the same name as the skill in folder `alpha`. Both are listed, and `alpha` comes first
    // because it precedes `double` among the folders.
    writeSkill(QStringLiteral("double"), "---\nnom: alpha\n---\nsecond");

    const QList<Skill> skills = SkillLibrary::all();
    EXPECT_EQ(names(skills),
              (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("alpha"),
                           QStringLiteral("design-web"), QStringLiteral("three-js")}));
    // Equal names keep the folder order.
    EXPECT_EQ(skills[1].body, QStringLiteral("a"));
    EXPECT_EQ(skills[2].body, QStringLiteral("second"));
}

// Sheets are listed without their extension. The text file and the hidden sheet are left out, and
// loaders is written first so that the expected order cannot come from the order of writing.
TEST(SkillLibrary, ReferencesAreSortedMarkdownSheets) {
    writeSheet(QStringLiteral("three-js"), QStringLiteral("loaders.md"), "l");
    writeSheet(QStringLiteral("three-js"), QStringLiteral("controles.md"), "c");
    writeSheet(QStringLiteral("three-js"), QStringLiteral("notes.txt"), "n");
    writeSheet(QStringLiteral("three-js"), QStringLiteral(".brouillon.md"), "b");
    EXPECT_EQ(SkillLibrary::references(QStringLiteral("three-js")),
              (QStringList{QStringLiteral("controles"), QStringLiteral("loaders")}));
    // A skill for which no sheet was written gives an empty list, not an error.
    EXPECT_TRUE(SkillLibrary::references(QStringLiteral("design-web")).isEmpty());
}

struct ResolveCase {
    const char* name;
    QString query;
    // Empty when the query must find nothing.
    std::optional<QString> skillName;
    // True only for the exact name of a skill that has sheets. The same skill reached through a
    // misspelt name comes without the list.
    bool withSheetList;
};

void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << c.name;
}

class SkillResolve : public testing::TestWithParam<ResolveCase> {};

TEST_P(SkillResolve, FindsExactOrNearNames) {
    const ResolveCase& c = GetParam();
    // Only design-web gets a sheet, so no other skill can end with the list.
    writeSheet(QStringLiteral("design-web"), QStringLiteral("formulaires.md"), "f");
    writeSkill(QStringLiteral("css"), "---\nnom: css\n---\ncss");
    const std::optional<Skill> skill = SkillLibrary::resolve(c.query);
    ASSERT_EQ(skill.has_value(), c.skillName.has_value());
    if (!skill) return;
    EXPECT_EQ(skill->name, *c.skillName);
    // Each sheet is offered as a ready-made tool call, with the `skill/sheet` name that load
    // accepts.
    const QString sheetCall =
        QStringLiteral("\n\nFICHES DE REFERENCE (charge celle qui correspond a ta tache) :\n"
                       "{\"tool\":\"skill\",\"name\":\"design-web/formulaires\"}");
    EXPECT_EQ(skill->body.endsWith(sheetCall), c.withSheetList);
}

// Case and outer spaces are ignored. Up to two edits are forgiven: `dseign-web` is 2 away from
// design-web and `three-s` 1 away from three-js, while `desi-w` lacks four letters and finds
// nothing. Very short queries must match exactly: `cs` is a single edit from css and is still
// refused, whereas `CSS` finds it.
INSTANTIATE_TEST_SUITE_P(
    SkillLibrary, SkillResolve,
    testing::Values(ResolveCase{"ExactInCapitalsWithTrailingSpace", "DESIGN-WEB ", "design-web",
                                true},
                    ResolveCase{"TwoLettersSwapped", "dseign-web", "design-web", false},
                    ResolveCase{"OneLetterMissing", "three-s", "three-js", false},
                    ResolveCase{"DistanceThree", "desi-w", std::nullopt, false},
                    ResolveCase{"FourLettersFarFromAll", "zzzz", std::nullopt, false},
                    ResolveCase{"ThreeLettersNear", "cs", std::nullopt, false},
                    ResolveCase{"ThreeLettersExact", "CSS", "css", false},
                    ResolveCase{"Empty", "", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// `abcz` is one edit from both abcd and abce, so the first listed wins. `abxz` is two edits from
// those and one from abxy, so the search must not stop at the first name that is near enough.
TEST(SkillLibrary, NearestNameWinsAndTiesGoToTheFirst) {
    writeSkill(QStringLiteral("abcd"), "---\nnom: abcd\n---\n1");
    writeSkill(QStringLiteral("abce"), "---\nnom: abce\n---\n2");
    writeSkill(QStringLiteral("abxy"), "---\nnom: abxy\n---\n3");
    EXPECT_EQ(SkillLibrary::resolve(QStringLiteral("abcz"))->name, QStringLiteral("abcd"));
    EXPECT_EQ(SkillLibrary::resolve(QStringLiteral("abxz"))->name, QStringLiteral("abxy"));
}

TEST(SkillLibrary, LoadsReferenceSheets) {
    writeSheet(QStringLiteral("three-js"), QStringLiteral("controles.md"), "  Orbit\n");

    // The skill and the sheet are both matched without regard to case or outer spaces, and the
    // result carries their real names rather than the query's spelling.
    const std::optional<Skill> sheet = SkillLibrary::load(QStringLiteral(" Three-JS/CONTROLES"));
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(sheet->name, QStringLiteral("three-js/controles"));
    EXPECT_EQ(sheet->description, QStringLiteral("reference de three-js"));
    // Unlike a skill body after front matter, a sheet is returned untouched, with its leading
    // spaces and final newline.
    EXPECT_EQ(sheet->body, QStringLiteral("  Orbit\n"));
    EXPECT_EQ(QFileInfo(sheet->url.toLocalFile()).fileName(), QStringLiteral("controles.md"));

    // A leading slash is skipped like an empty part.
    EXPECT_TRUE(SkillLibrary::load(QStringLiteral("/three-js/controles")).has_value());
    // An empty sheet name does not fall back to the skill itself. An unknown sheet or an unknown
    // skill gives nothing either.
    EXPECT_FALSE(SkillLibrary::load(QStringLiteral("three-js/")).has_value());
    EXPECT_FALSE(SkillLibrary::load(QStringLiteral("three-js/absente")).has_value());
    EXPECT_FALSE(SkillLibrary::load(QStringLiteral("inconnue/controles")).has_value());
}

struct EscapeCase {
    const char* name;
    const char* query;
};

// Prints the query instead of the case name, so a failure shows the path that got through.
void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.query;
}

class SkillSheetEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(SkillSheetEscape, SheetNamesCannotLeaveTheReferencesFolder) {
    // Markdown files the model must not reach through a sheet name.
    writeSheet(QStringLiteral("three-js"), QStringLiteral("sub/cachee.md"), "cachee");
    // These files really exist where the climbing queries point, so a refusal cannot be explained
    // by a missing file.
    writeFile(QDir(SkillLibrary::skillsDir()).filePath(QStringLiteral("three-js/secret.md")),
              "secret");
    // Three levels above the references folder, past three-js and skills: the place that
    // `../../../prive` reaches.
    writeFile(QDir::homePath() + QStringLiteral("/Documents/Korvu/prive.md"),
              "prive");
    writeFile(QDir::homePath() + QStringLiteral("/dehors.md"), "dehors");
    // The link has a harmless name inside the references folder, so checking the name is not
    // enough; where it leads has to be checked too.
    QFile::link(
        QDir::homePath() + QStringLiteral("/dehors.md"),
        QDir(SkillLibrary::skillsDir()).filePath(QStringLiteral("three-js/references/lien.md")));

    const QString query = QString::fromUtf8(GetParam().query);
    // Both ways in must refuse. In particular, resolve must not answer with three-js as a near
    // match for the query.
    EXPECT_FALSE(SkillLibrary::load(query).has_value());
    EXPECT_FALSE(SkillLibrary::resolve(query).has_value());
}

// Climbing is refused with either kind of slash, and so is going down: `sub/cachee` stays below
// the references folder but is still no sheet name. The doubled backslashes are C++ escapes for a
// single one.
INSTANTIATE_TEST_SUITE_P(SkillLibrary, SkillSheetEscape,
                         testing::Values(EscapeCase{"ParentFolder", "three-js/../secret"},
                                         EscapeCase{"DataFolder", "three-js/../../../prive"},
                                         EscapeCase{"DoubleSlash", "three-js//../secret"},
                                         EscapeCase{"SubFolder", "three-js/sub/cachee"},
                                         EscapeCase{"Backslash", "three-js/..\\secret"},
                                         EscapeCase{"BackslashSubFolder", "three-js/sub\\cachee"},
                                         EscapeCase{"DotDotAlone", "three-js/.."},
                                         EscapeCase{"SymlinkOutside", "three-js/lien"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counterpart of the outside link: links are not refused as such, only those that lead out of the
// folder. The relative target is resolved from the folder that holds the link.
TEST(SkillLibrary, SymlinkInsideTheReferencesFolderStillLoads) {
    writeSheet(QStringLiteral("three-js"), QStringLiteral("vrai.md"), "vrai");
    QFile::link(
        QStringLiteral("vrai.md"),
        QDir(SkillLibrary::skillsDir()).filePath(QStringLiteral("three-js/references/alias.md")));
    const std::optional<Skill> sheet = SkillLibrary::load(QStringLiteral("three-js/alias"));
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(sheet->body, QStringLiteral("vrai"));
    // The sheet is located by the name asked for, not by where the link points.
    EXPECT_EQ(sheet->url,
              QUrl::fromLocalFile(QDir(SkillLibrary::skillsDir())
                                      .filePath(QStringLiteral("three-js/references/alias.md"))));
}

struct DistanceCase {
    const char* name;
    QString a;
    QString b;
    int distance;
};

void PrintTo(const DistanceCase& c, std::ostream* os) {
    *os << c.name;
}

class SkillEditDistance : public testing::TestWithParam<DistanceCase> {};

TEST_P(SkillEditDistance, CountsCharacterEdits) {
    EXPECT_EQ(SkillLibrary::editDistance(GetParam().a, GetParam().b), GetParam().distance);
}

// Swapping two letters costs 2, as there is no cheaper move for it. When the lengths are too far
// apart the result stops at 3, already more than a lookup forgives: `ab` against `abcdefgh` gives
// 3, not 6. An empty side is not capped and gives the full length of the other, 6 for `abcdef`. An
// e followed by a combining accent is one edit away from a plain e.
INSTANTIATE_TEST_SUITE_P(
    SkillLibrary, SkillEditDistance,
    testing::Values(DistanceCase{"Equal", "three-js", "three-js", 0},
                    DistanceCase{"Swap", "dseign-web", "design-web", 2},
                    DistanceCase{"Insertion", "desgn-web", "design-web", 1},
                    DistanceCase{"Substitution", "desiqn-web", "design-web", 1},
                    DistanceCase{"EmptySecond", "abcdef", "", 6},
                    DistanceCase{"EmptyFirst", "", "ab", 2},
                    DistanceCase{"LengthGapCapsAtThree", "ab", "abcdefgh", 3},
                    DistanceCase{"CombiningAccentIsOneCharacter", QStringLiteral("cafe\u0301"),
                                 QStringLiteral("cafe"), 1}),
    [](const auto& info) { return std::string(info.param.name); });
