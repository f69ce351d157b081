#include "backends/web/ImportMapCheck.h"

#include "fixtures/StandinServer.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using ImportMapCheck::ImportMap;

// The first map has a single-quoted type and an upper-case closing tag, and must still be read and
// end there. The key "b" of the second map must not be merged in.
TEST(ImportMapRead, FirstMapOnly) {
    const QString html = "<script type='importmap'>{\"imports\":{\"three\":\"https://a/three.js\"}}"
                         "</SCRIPT><script type=\"importmap\">{\"imports\":{\"b\":\"c\"}}</script>";
    EXPECT_EQ(ImportMapCheck::importMap(html), (ImportMap{{"three", "https://a/three.js"}}));
}

struct UnreadableMapCase {
    const char* name;
    QString html;

    friend void PrintTo(const UnreadableMapCase& c, std::ostream* os) { *os << c.name; }
};

class UnreadableMap : public testing::TestWithParam<UnreadableMapCase> {};

// One bad entry voids the whole map: in the NonTextValue row, "a" has a valid address but is
// dropped because "b" is a number. A map whose script tag is never closed counts as absent too.
TEST_P(UnreadableMap, IsEmpty) {
    EXPECT_TRUE(ImportMapCheck::importMap(GetParam().html).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Maps, UnreadableMap,
    testing::Values(UnreadableMapCase{"None", "<script type=module src=a.js></script>"},
                    UnreadableMapCase{"InvalidJson", "<script type=importmap>{imports:</script>"},
                    UnreadableMapCase{"NoImports",
                                      "<script type=\"importmap\">{\"scopes\":{}}</script>"},
                    UnreadableMapCase{
                        "NonTextValue",
                        "<script type=\"importmap\">{\"imports\":{\"a\":\"x\",\"b\":1}}</script>"},
                    UnreadableMapCase{"Unclosed", "<script type=\"importmap\">{\"imports\":{}}"}),
    [](const testing::TestParamInfo<UnreadableMapCase>& info) {
        return std::string(info.param.name);
    });

// Of the four tags, one qualifies. The second has its source before its type, the third points to
// another host, and the fourth has no source at all.
TEST(ModuleScripts, TypeBeforeSourceAndLocalOnly) {
    const QString html = "<script type=\"module\" src=\"./js/app.js\"></script>"
                         "<script src=\"late.js\" type=\"module\"></script>"
                         "<script type='module' src='https://cdn.example/x.js'></script>"
                         "<script type=\"module\">import x from 'inline';</script>";
    EXPECT_EQ(ImportMapCheck::moduleScripts(html), QStringList{"./js/app.js"});
}

// A bare name starts with neither a slash, a dot nor a scheme, so the local file, the rooted path
// and the full address are left out. The spaces around the parenthesis of the dynamic import must
// not hide it. The result is a set, so order plays no part.
TEST(BareSpecifiers, StaticDynamicAndReexports) {
    const QString code =
        "import * as THREE from 'three';\n"
        "import { OrbitControls } from \"three/addons/controls/OrbitControls.js\";\n"
        "export { a } from './local.js';\n"
        "const m = await import ( 'lodash-es' );\n"
        "import '/side-effect.js';\n"
        "import x from 'https://cdn.example/x.js';\n";
    EXPECT_EQ(ImportMapCheck::bareSpecifiers(code),
              (QSet<QString>{"three", "three/addons/controls/OrbitControls.js", "lodash-es"}));
}

// "a/b/c.js" matches both "a/" and "a/b/"; the longer key wins and the rest, "c.js", is appended
// to its address. "three" has no trailing slash, so it matches that exact name and not
// "three/addons/x.js".
TEST(Resolve, ExactKeyThenLongestPrefix) {
    const ImportMap map{{"a/", "https://x/a/"}, {"a/b/", "https://y/ab/"}, {"three", "https://t/"}};
    EXPECT_EQ(ImportMapCheck::resolve("three", map), "https://t/");
    EXPECT_EQ(ImportMapCheck::resolve("a/b/c.js", map), "https://y/ab/c.js");
    EXPECT_EQ(ImportMapCheck::resolve("a/c.js", map), "https://x/a/c.js");
    EXPECT_FALSE(ImportMapCheck::resolve("three/addons/x.js", map).has_value());
}

// A page, a script source found in it, and the expected file path relative to the workspace root.
// No path means that the source does not name a workspace file.
struct ModulePathCase {
    const char* name;
    QString page;
    QString source;
    std::optional<QString> path;

    friend void PrintTo(const ModulePathCase& c, std::ostream* os) { *os << c.name; }
};

class ModulePath : public testing::TestWithParam<ModulePathCase> {};

// The source is taken from the page's folder: "../lib/app.js" in "site/index.html" leaves "site"
// and gives "lib/app.js". Going up stops at the root, so "../../etc/passwd" becomes "etc/passwd"
// inside the workspace. Queries, fragments and doubled slashes are removed.
TEST_P(ModulePath, ResolvesLikeABrowser) {
    EXPECT_EQ(ImportMapCheck::moduleFilePath(GetParam().page, GetParam().source), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ModulePath,
    testing::Values(
        ModulePathCase{"Relative", "site/index.html", "./js/app.js", "site/js/app.js"},
        ModulePathCase{"ParentFolder", "site/index.html", "../lib/app.js", "lib/app.js"},
        ModulePathCase{"QueryAndFragment", "index.html", "app.js?v=2#x", "app.js"},
        ModulePathCase{"Rooted", "site/index.html", "/main.js", "main.js"},
        ModulePathCase{"DoubledSlash", "index.html", ".//app.js", "app.js"},
        ModulePathCase{"DoubledSlashInAFolder", "site/index.html", "./js//app.js",
                       "site/js/app.js"},
        ModulePathCase{"ManyLeadingSlashes", "index.html", "/.///app.js", "app.js"},
        ModulePathCase{"ClimbingStopsAtTheRoot", "index.html", "../../etc/passwd", "etc/passwd"},
        ModulePathCase{"OtherHost", "index.html", "//evil.example/a.js", std::nullopt},
        ModulePathCase{"FileScheme", "index.html", "file:///etc/passwd", std::nullopt}),
    [](const testing::TestParamInfo<ModulePathCase>& info) {
        return std::string(info.param.name);
    });

// googletest builds a new fixture object for each case, so files, routes and recorded requests do
// not carry over.
class ImportMapRunTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(workspace.isValid());
        ASSERT_TRUE(cdn.listen());
        // Just these two addresses are declared, and for HEAD requests. The cases below count on a
        // 404 for an address that has no route.
        cdn.route("HEAD", "/three.module.js", StandinResponse::text(200, ""));
        cdn.route("HEAD", "/examples/jsm/controls/OrbitControls.js",
                  StandinResponse::text(200, ""));
    }

    // Callers give the path without its leading slash, unlike the routes declared in SetUp().
    QString cdnAddress(const QString& path) const { return cdn.baseUrl().toString() + path; }

    // Maps "three" to an existing address and the prefix "three/addons/" to the one given, which
    // must end in a slash because the rest of the name is appended to it. The script also imports
    // "tween", which the map leaves out on purpose.
    void writePage(const QString& addons) {
        writeFile(workspace.filePath("site/index.html"),
                  ("<script type=\"importmap\">{\"imports\":{\"three\":\"" +
                   cdnAddress("three.module.js") + "\",\"three/addons/\":\"" + addons +
                   "\"}}</script><script type=\"module\" src=\"./js/main.js\"></script>")
                      .toUtf8());
        writeFile(workspace.filePath("site/js/main.js"),
                  "import * as THREE from 'three';\n"
                  "import { OrbitControls } from 'three/addons/controls/OrbitControls.js';\n"
                  "import { Tween } from 'tween';\n");
    }
    QStringList run(const QString& page = "site/index.html") {
        return QCoro::waitFor(ImportMapCheck::run(workspace.path(), page));
    }

    QTemporaryDir workspace;
    StandinServer cdn;
};

TEST_F(ImportMapRunTest, UndeclaredAndMissingAddresses) {
    writePage(cdnAddress("examples/jsm/"));
    // The prefix resolves to examples/jsm/controls/OrbitControls.js, which has a route, so the
    // undeclared "tween" is the one finding.
    EXPECT_EQ(run(), QStringList{"L'import « tween » n'est declare nulle part dans l'import map. "
                                 "Ajoute-le, sinon le module entier est abandonne."});

    // Same script, but the prefix now leads to an address without a route. The list is compared in
    // order: the dead address first, then the undeclared name.
    writePage(cdnAddress("absent/"));
    EXPECT_EQ(run(), (QStringList{"« three/addons/controls/OrbitControls.js » pointe vers " +
                                      cdnAddress("absent/controls/OrbitControls.js") +
                                      " — HTTP 404. Cette URL n'existe pas : corrige l'import map.",
                                  "L'import « tween » n'est declare nulle part dans l'import map. "
                                  "Ajoute-le, sinon le module entier est abandonne."}));
}

// The page has no import map, so any bare import is undeclared. The finding can appear only if
// "../lib/app.js?v=3" was turned into lib/app.js and that file was read.
TEST_F(ImportMapRunTest, ModuleInAParentFolderIsRead) {
    writeFile(workspace.filePath("site/index.html"),
              "<script type=\"module\" src=\"../lib/app.js?v=3\"></script>");
    writeFile(workspace.filePath("lib/app.js"), "import confetti from 'canvas-confetti';\n");
    EXPECT_EQ(run(), QStringList{"L'import « canvas-confetti » n'est declare nulle part dans "
                                 "l'import map. Ajoute-le, sinon le module entier est abandonne."});
}

TEST_F(ImportMapRunTest, NothingOutsideTheWorkspaceIsRead) {
    QTemporaryDir outside;
    writeFile(outside.filePath("evil.js"), "import x from 'secret-package';\n");
    // The link lies inside the workspace but its target does not, so a check on the path text
    // alone would let it through. Had the file been read, "secret-package" would be reported as
    // undeclared, and the empty result shows it was not.
    ASSERT_TRUE(QFile::link(outside.filePath("evil.js"), workspace.filePath("evil.js")));
    writeFile(workspace.filePath("index.html"),
              "<script type=\"module\" src=\"evil.js\"></script>");
    EXPECT_TRUE(run("index.html").isEmpty());
    EXPECT_TRUE(run("../" + QFileInfo(outside.path()).fileName() + "/index.html").isEmpty());
}

// "lib" is declared, so it is not reported as missing, and its relative address is not requested
// from any server.
TEST_F(ImportMapRunTest, RelativeMapAddressesAreNotProbed) {
    writeFile(workspace.filePath("index.html"),
              "<script type=\"importmap\">{\"imports\":{\"lib\":\"./vendor/lib.js\"}}</script>"
              "<script type=\"module\" src=\"app.js\"></script>");
    writeFile(workspace.filePath("app.js"), "import lib from 'lib';\n");
    EXPECT_TRUE(run("index.html").isEmpty());
    EXPECT_TRUE(cdn.requests().isEmpty());
}

// The inline script imports an undeclared "three", yet without a source there is no file to read
// and nothing is reported. A page that does not exist gives an empty list as well, not an error.
TEST_F(ImportMapRunTest, InlineModulesAndMissingPagesGiveNothing) {
    writeFile(workspace.filePath("inline.html"),
              "<script type=\"module\">import x from 'three';</script>");
    EXPECT_TRUE(run("inline.html").isEmpty());
    EXPECT_TRUE(run("absente.html").isEmpty());
}

} // namespace
