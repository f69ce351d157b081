/*
 * Checks the npm package lookup from the name typed to the text handed to the model. Most tests
 * start a local HTTP server, point KORVU_NPM_REGISTRY_URL at it, register an answer and call
 * describe(), then compare the text and sometimes the requests that arrived. Other groups cover
 * name rules, the choice of the entry file for the CDN address, and addresses that give no HTTP
 * answer. The variable belongs to the process and outlasts each test, so a test that calls
 * describe() must first set or unset it.
 */
#include "agent/PackageLookup.h"

#include "fixtures/StandinServer.h"
#include "support/LoopbackPorts.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// The registry stand-in on loopback, with the lookup pointed at it.
class RegistryStandIn {
public:
    // The server must be listening before its address is read and published. The variable is not
    // restored on destruction, so it still names this server afterwards.
    RegistryStandIn() {
        server.listen();
        qputenv("KORVU_NPM_REGISTRY_URL", server.baseUrl().toString().toUtf8());
    }

    // Takes the bare package name, without "npm:", and puts it in the path as it stands, so
    // "@babel/core" is served at /@babel/core/latest.
    void answer(const QString& package, int status, const QByteArray& body) {
        server.route("GET", QLatin1Char('/') + package + QStringLiteral("/latest"),
                     StandinResponse::text(status, body, "application/json"));
    }

    // The request targets as they arrived, still encoded.
    QStringList targets() const {
        QStringList result;
        for (const StandinRequest& request : server.requests())
            result.append(QString::fromLatin1(request.target));
        return result;
    }

    StandinServer server;
};

// Blocks until the lookup has finished, so that the result and the server's request list can be
// checked straight away.
PackageLookup::Result describe(const QString& name) {
    return QCoro::waitFor(PackageLookup::describe(name));
}

const QString unreachable = QStringLiteral(
    "Le registre npm est injoignable. Verifie la connexion, ou installe la dependance avec "
    "`execute` si un package.json existe.");

} // namespace

TEST(PackageLookup, SuccessTextIsExact) {
    RegistryStandIn registry;
    registry.answer(QStringLiteral("chart.js"), 200,
                    R"({"name":"chart.js","version":"4.4.1","description":"Simple charts",
        "homepage":"https://www.chartjs.org","module":"./dist/chart.mjs","main":"./dist/chart.cjs"})");

    // Outer white space and the "npm:" prefix are both dropped before the request. In the CDN
    // address "./dist/chart.mjs" loses its "./", and module is used although main is present too.
    const PackageLookup::Result result = describe(QStringLiteral("  npm:chart.js\t"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text,
              QStringLiteral(
                  "Paquet : chart.js\n"
                  "Version actuelle : 4.4.1\n"
                  "Description : Simple charts\n"
                  "Documentation : https://www.chartjs.org\n"
                  "\n"
                  "Page statique (import map) :\n"
                  "  \"chart.js\": \"https://cdn.jsdelivr.net/npm/chart.js@4.4.1/dist/chart.mjs\"\n"
                  "\n"
                  "Projet node : execute `npm install chart.js@4.4.1`\n"
                  "Ces URL viennent du registre, pas de ta memoire : utilise-les telles quelles."));
    EXPECT_EQ(registry.targets(), QStringList{QStringLiteral("/chart.js/latest")});
}

TEST(PackageLookup, ThreeGetsTheAddonsLineAndNoDescriptionLines) {
    RegistryStandIn registry;
    // The empty homepage and the absent description must leave no line at all, not an empty label.
    // A .cjs file does not qualify as an entry, so the address ends in "+esm".
    registry.answer(QStringLiteral("three"), 200,
                    R"({"version":"0.160.0","homepage":"","main":"build/three.cjs"})");

    const PackageLookup::Result result = describe(QStringLiteral("three"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(
        result.text,
        QStringLiteral(
            "Paquet : three\n"
            "Version actuelle : 0.160.0\n"
            "\n"
            "Page statique (import map) :\n"
            "  \"three\": \"https://cdn.jsdelivr.net/npm/three@0.160.0/+esm\"\n"
            "  \"three/addons/\": \"https://cdn.jsdelivr.net/npm/three@0.160.0/examples/jsm/\"\n"
            "\n"
            "Projet node : execute `npm install three@0.160.0`\n"
            "Ces URL viennent du registre, pas de ta memoire : utilise-les telles quelles."));

    // Shares only its beginning with "three": the addons line depends on the exact name, not on a
    // prefix.
    registry.answer(QStringLiteral("three-stdlib"), 200, R"({"version":"2.0.0"})");
    const PackageLookup::Result other = describe(QStringLiteral("three-stdlib"));
    EXPECT_TRUE(other.ok);
    EXPECT_FALSE(other.text.contains(QStringLiteral("three/addons/")));
}

TEST(PackageLookup, ScopedNameKeepsItsAtAndSlash) {
    RegistryStandIn registry;
    registry.answer(QStringLiteral("@babel/core"), 200, R"({"version":"1.0.0"})");
    // Registered although it must not be used: if the name were let through, the lookup would
    // succeed and a second target would appear in the list below.
    registry.answer(QStringLiteral("a b"), 200, R"({"version":"1.0.0"})");
    EXPECT_TRUE(describe(QStringLiteral("@babel/core")).ok);
    // A space breaks npm's rules: refused even though it could be sent encoded.
    EXPECT_EQ(describe(QStringLiteral("a b")).text, QStringLiteral("Nom de paquet invalide : a b"));
    EXPECT_EQ(registry.targets(), QStringList{QStringLiteral("/@babel/core/latest")});
}

struct FailureCase {
    const char* name;
    int status;
    QByteArray body;
    // The full message expected, including the HTTP status of the case.
    QString text;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PackageLookupFailure : public testing::TestWithParam<FailureCase> {};

// The package is asked for with its prefix, but the route and the messages use the bare name
// "left-pad".
TEST_P(PackageLookupFailure, IsWordedForTheModel) {
    RegistryStandIn registry;
    registry.answer(QStringLiteral("left-pad"), GetParam().status, GetParam().body);
    const PackageLookup::Result result = describe(QStringLiteral("npm:left-pad"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, GetParam().text);
}

// A 200 status is not enough for success: the body must be a JSON object whose version is text.
// Each other body gets the same "introuvable" wording with its real status, which is why some of
// these messages say HTTP 200. The 500 case shows that server errors are worded in this way too.
INSTANTIATE_TEST_SUITE_P(
    PackageLookup, PackageLookupFailure,
    testing::Values(
        FailureCase{
            "NotFound", 404, R"({"error":"Not found"})",
            QStringLiteral(
                "Paquet « left-pad » introuvable sur npm (HTTP 404). Verifie l'orthographe.")},
        FailureCase{
            "ArrayBody", 200, "[1,2]",
            QStringLiteral(
                "Paquet « left-pad » introuvable sur npm (HTTP 200). Verifie l'orthographe.")},
        FailureCase{
            "NotJson", 200, "<html>",
            QStringLiteral(
                "Paquet « left-pad » introuvable sur npm (HTTP 200). Verifie l'orthographe.")},
        FailureCase{
            "VersionNotText", 200, R"({"version":1})",
            QStringLiteral(
                "Paquet « left-pad » introuvable sur npm (HTTP 200). Verifie l'orthographe.")},
        FailureCase{
            "ServerError", 500, "",
            QStringLiteral(
                "Paquet « left-pad » introuvable sur npm (HTTP 500). Verifie l'orthographe.")}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    // UTF-8 bytes, decoded in the test; the accent case depends on this.
    const char* packageName;
    bool valid;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.packageName;
}

class PackageLookupName : public testing::TestWithParam<NameCase> {};

// A route is registered for refused names as well, so an empty request list shows that the name
// was stopped before the network, not that the server had no answer.
TEST_P(PackageLookupName, InvalidNamesAreRefusedBeforeAnyRequest) {
    RegistryStandIn registry;
    const QString name = QString::fromUtf8(GetParam().packageName);
    registry.answer(name, 200, R"({"version":"1.0.0"})");
    const PackageLookup::Result result = describe(name);
    if (GetParam().valid) {
        EXPECT_TRUE(result.ok) << result.text.toStdString();
        EXPECT_EQ(registry.targets().size(), 1);
    } else {
        EXPECT_FALSE(result.ok);
        // The message quotes the name as given: for "npm:" the prefix is still there, though
        // nothing remains once it is removed.
        EXPECT_EQ(result.text, QStringLiteral("Nom de paquet invalide : ") + name);
        EXPECT_TRUE(registry.targets().isEmpty());
    }
}

// A slash is accepted only once, between a scope and its package, so "@types/node" passes while
// "a/b" and "@scope/a/b" do not. The query mark, fragment and percent cases hold characters with a
// meaning of their own in a URL, which would make the request ask for something else. Capitals
// stay allowed for old packages such as JSONStream.
INSTANTIATE_TEST_SUITE_P(
    PackageLookup, PackageLookupName,
    testing::Values(
        NameCase{"Plain", "lodash", true}, NameCase{"DotsAndDashes", "lodash.debounce-x_y", true},
        NameCase{"LegacyCapitals", "JSONStream", true}, NameCase{"Scoped", "@types/node", true},
        NameCase{"NpmPrefixInTheMiddle", "a-npm:b", false}, NameCase{"Space", "chart js", false},
        NameCase{"Empty", "", false}, NameCase{"OnlyPrefix", "npm:", false},
        NameCase{"ParentPath", "../../-/user/org.couchdb.user:x", false},
        NameCase{"Slash", "a/b", false}, NameCase{"ScopeWithoutPackage", "@scope", false},
        NameCase{"ScopeWithEmptyPackage", "@scope/", false},
        NameCase{"ScopeWithTwoSlashes", "@scope/a/b", false}, NameCase{"LeadingDot", ".bin", false},
        NameCase{"LeadingUnderscore", "_private", false},
        NameCase{"QueryMark", "a?write=true", false}, NameCase{"Fragment", "a#b", false},
        NameCase{"Percent", "a%2fb", false}, NameCase{"Accent", "caf\xc3\xa9", false},
        NameCase{"LineFeed", "a\nb", false}, NameCase{"Reserved", "node_modules", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct EntryCase {
    const char* name;
    QByteArray manifest;
    // Relative to the package root, or "+esm" when no field names a usable file.
    QString path;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

class PackageLookupEntry : public testing::TestWithParam<EntryCase> {};

// Calls the selection directly, so no server or environment variable is needed.
TEST_P(PackageLookupEntry, PicksTheFirstJavaScriptEntry) {
    const QJsonObject manifest = QJsonDocument::fromJson(GetParam().manifest).object();
    EXPECT_EQ(PackageLookup::esmPath(manifest, QStringLiteral("x")), GetParam().path);
}

// A field counts only if it is text ending in lower-case .js or .mjs; otherwise the next one is
// tried. So "x.JS" is passed over for "y.mjs", an array in module falls through to main, and a
// lone .cjs leaves "+esm". One leading "./" is removed, once: "././a.js" becomes "./a.js".
INSTANTIATE_TEST_SUITE_P(
    PackageLookup, PackageLookupEntry,
    testing::Values(
        EntryCase{"ModuleMjsWithoutDotSlash", R"({"module":"./dist/x.mjs"})", "dist/x.mjs"},
        EntryCase{"MainCjsOnly", R"({"main":"index.cjs"})", "+esm"},
        EntryCase{"ModuleWinsOverMain", R"({"main":"main.js","module":"esm.js"})", "esm.js"},
        EntryCase{"CdnFieldBeforeUnpkg", R"({"unpkg":"u.js","jsdelivr":"j.js"})", "j.js"},
        EntryCase{"UnpkgBeforeMain", R"({"unpkg":"u.min.js","main":"m.js"})", "u.min.js"},
        EntryCase{"CaseCounts", R"({"module":"x.JS","main":"y.mjs"})", "y.mjs"},
        EntryCase{"NotText", R"({"module":["a.js"],"main":"b.js"})", "b.js"},
        EntryCase{"OnlyOneDotSlashRemoved", R"({"main":"././a.js"})", "./a.js"},
        EntryCase{"Nothing", R"({})", "+esm"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both sides of the limit: 214 characters are looked up and 215 are refused. The single recorded
// request belongs to the shorter name.
TEST(PackageLookup, NamesLongerThan214CharactersAreRefused) {
    RegistryStandIn registry;
    registry.answer(QString(214, QLatin1Char('a')), 200, R"({"version":"1.0.0"})");
    EXPECT_TRUE(describe(QString(214, QLatin1Char('a'))).ok);
    const QString tooLong(215, QLatin1Char('a'));
    EXPECT_EQ(describe(tooLong).text, QStringLiteral("Nom de paquet invalide : ") + tooLong);
    EXPECT_EQ(registry.targets().size(), 1);
}

TEST(PackageLookup, UnreachableRegistry) {
    // With nothing listening on this port the connection fails before any HTTP status exists,
    // which must give the "injoignable" text, not the "introuvable" one.
    const quint16 port = LoopbackPorts::unused();
    qputenv("KORVU_NPM_REGISTRY_URL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    const PackageLookup::Result result = describe(QStringLiteral("lodash"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, unreachable);
}

TEST(PackageLookup, AnswerThatIsNotHttpIsUnexpected) {
    // A registry address that is a folder gives an answer without any HTTP status.
    const QString folder = QDir::homePath() + QStringLiteral("/registre");
    QDir().mkpath(folder + QStringLiteral("/lodash"));
    // Mirrors the registry's path, <name>/latest, so that the lookup finds a file at the address
    // it builds.
    QFile file(folder + QStringLiteral("/lodash/latest"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version":"4.17.21"})");
    // Closing flushes the manifest to disk before the lookup reads it.
    file.close();
    qputenv("KORVU_NPM_REGISTRY_URL", QUrl::fromLocalFile(folder).toString().toUtf8());

    // The manifest is valid and has a version, so the missing HTTP status alone makes this a
    // failure.
    const PackageLookup::Result result = describe(QStringLiteral("lodash"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, QStringLiteral("Reponse inattendue du registre npm."));
}

TEST(PackageLookup, RealRegistryWhenOnlineTestsAreOn) {
    // Skipped unless asked for, since the result depends on the network and on a live registry.
    if (qEnvironmentVariable("KORVU_ONLINE_TESTS") != QLatin1String("1"))
        GTEST_SKIP() << "set KORVU_ONLINE_TESTS=1 to ask the public npm registry";
    // An address left by an earlier test would send the lookup there and not to the public
    // registry.
    qunsetenv("KORVU_NPM_REGISTRY_URL");
    const PackageLookup::Result result = describe(QStringLiteral("chart.js"));
    ASSERT_TRUE(result.ok) << result.text.toStdString();
    // The published version changes over time, so the checks stop just before it, here and after
    // the "@" below.
    EXPECT_TRUE(result.text.startsWith(QStringLiteral("Paquet : chart.js\nVersion actuelle : ")));
    EXPECT_TRUE(result.text.contains(
        QStringLiteral("\"chart.js\": \"https://cdn.jsdelivr.net/npm/chart.js@")));

    const PackageLookup::Result missing = describe(QStringLiteral("korvu-no-such-package-zz9"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.text.contains(QStringLiteral("(HTTP 404)"))) << missing.text.toStdString();
}
