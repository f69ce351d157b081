/*
 * Checks the registry of MCP servers from its configuration file to the answers of calls: which
 * declarations are kept, what the catalogue says of reachable and failed servers, when programs
 * are started, reused or restarted, and where tokens may go. The fixture gives the registry its
 * own file; a test declares servers in it, then waits on catalogue() or call(). Local servers are
 * a Python program that logs its starts, so the tests can count processes. Remote ones are an
 * Endpoint, whose recorded requests show which headers were sent.
 */
#include "backends/mcp/MCPRegistry.h"

#include "backends/mcp/McpTestSupport.h"
#include "fixtures/StandinServer.h"
#include "store/KeychainStore.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QCoroTask>
#include <QJsonArray>
#include <csignal>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Declared = MCPRegistry::Declared;

// Expected in place of the endpoint's own "Unauthorized" when the GitHub server answers 401. The
// catalogue and the call must give the same words.
const QString accessText =
    "Acces refuse par GitHub (HTTP 401). Ce serveur MCP officiel demande un abonnement GitHub "
    "Copilot — ou un jeton d'acces personnel (PAT) avec l'acces approprie.";

// Builds an expected declaration with url and authService left at their defaults, so a comparison
// also fails if the parser fills them in.
Declared local(const QString& name, const QString& command, const QStringList& args = {}) {
    Declared server;
    server.name = name;
    server.command = command;
    server.args = args;
    return server;
}

// The counterpart for a server reached by address; without auth, no secret is tied to it.
Declared remote(const QString& name, const QString& url,
                std::optional<QString> auth = std::nullopt) {
    Declared server;
    server.name = name;
    server.url = url;
    server.authService = std::move(auth);
    return server;
}

struct FileCase {
    const char* name;
    const char* content;
    // The servers expected in order; an empty list means that nothing usable was found.
    QList<Declared> servers;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class DeclarationFiles : public testing::TestWithParam<FileCase> {};

// An MCP endpoint that answers every handshake with one tool, or refuses every request, or
// keeps every stream open with keep-alives and never answers.
struct Endpoint {
    StandinServer server;
    // Read again at each request, so a test can set it after construction. Any value but 200
    // refuses the request before endless is looked at.
    int status = 200;
    bool endless = false;

    Endpoint() {
        server.listen();
        // The handler keeps a pointer to this object, so an Endpoint must stay where it was built
        // and must not be copied or moved.
        server.route("POST", "/mcp/", [this](const StandinRequest& request) {
            if (status != 200) return StandinResponse::text(status, "Unauthorized");
            if (endless) {
                StandinResponse response = StandinResponse::text(200, "", "text/event-stream");
                // In an event stream a line that begins with a colon is a comment, so these pieces
                // keep the connection busy without ever carrying a message.
                response.endless = StandinResponse::Piece{": ping\n\n", 50};
                return response;
            }
            const QJsonObject message = request.json();
            const QString method = message.value("method").toString();
            // Stays empty for the other methods, the handshake included: the client has to accept
            // a result without content.
            QJsonObject result;
            if (method == "tools/list")
                result = {{"tools", QJsonArray{QJsonObject{{"name", "issues"},
                                                           {"description", "Tickets"}}}}};
            else if (method == "tools/call")
                result = {{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "fait"}}}}};
            // The identifier of the request is sent back, because a reply is tied to its request
            // by it.
            return StandinResponse::json(
                200, {{"jsonrpc", "2.0"}, {"id", message.value("id")}, {"result", result}});
        });
    }

    // The suffix has no leading slash, so the base address must end with one for the result to
    // meet the /mcp/ route.
    [[nodiscard]] QString url() const { return server.baseUrl().toString() + "mcp/"; }
};

class MCPRegistryTest : public testing::Test {
protected:
    void SetUp() override {
        registry.setConfigOverride(QDir::home().filePath("mcp-test/mcp.json"));
        // The Python server is given this path to log its starts, and counting the entries tells
        // whether a process was reused or started again.
        startLog = QDir::home().filePath("starts.log");
    }

    void declare(const QJsonObject& servers) { McpTest::writeConfig(servers); }

    // The mode selects how the fixture program behaves, for instance with a broken tool list. The
    // start log is passed in each mode.
    QJsonObject calc(const QString& mode = QStringLiteral("normal")) const {
        return McpTest::local(McpTest::python(), McpTest::fixtureArgs(mode, startLog));
    }

    MCPCallResult call(const QString& qualified, const QJsonObject& arguments = {}) {
        return QCoro::waitFor(registry.call(qualified, arguments));
    }

    QString catalogue() { return QCoro::waitFor(registry.catalogue()); }

    MCPRegistry registry;
    QString startLog;
};

} // namespace

TEST_P(DeclarationFiles, DeclareTheUsableEntriesSortedByName) {
    EXPECT_EQ(MCPRegistry::parseDeclared(GetParam().content), GetParam().servers);
}

// "serveurs" is taken as soon as it is present: as an empty array it hides a valid "servers" table
// and gives no server. Names sort by code point, so "C" (67) comes before "a" (97). An argument
// list that is not all text is dropped whole, so ["a",1] leaves the command with no arguments, not
// with "a". An auth that is not text is ignored and the server kept, while an entry with neither
// command nor address is left out.
INSTANTIATE_TEST_SUITE_P(
    MCPRegistry, DeclarationFiles,
    testing::Values(
        FileCase{"LocalProgram",
                 R"({"serveurs":{"calc":{"command":"/usr/bin/python3","args":["srv.py"]}}})",
                 {local("calc", "/usr/bin/python3", {"srv.py"})}},
        FileCase{"EnglishTable",
                 R"({"servers":{"calc":{"command":"/usr/bin/python3"}}})",
                 {local("calc", "/usr/bin/python3")}},
        FileCase{"FrenchTableWinsEvenUnusable",
                 R"({"serveurs":[],"servers":{"calc":{"command":"/usr/bin/python3"}}})",
                 {}},
        FileCase{"OneEntryNotAnObjectLeavesTheOthers",
                 R"({"serveurs":{"calc":{"command":"/usr/bin/python3"},"note":"x"}})",
                 {local("calc", "/usr/bin/python3")}},
        FileCase{"CodePointOrder",
                 R"({"serveurs":{"b":{"command":"/b"},"a":{"command":"/a"},"C":{"command":"/c"}}})",
                 {local("C", "/c"), local("a", "/a"), local("b", "/b")}},
        FileCase{"CommandWinsOverUrl",
                 R"({"serveurs":{"x":{"command":"/x","url":"https://h/"}}})",
                 {local("x", "/x")}},
        FileCase{"RemoteWithAuth",
                 R"({"serveurs":{"r":{"url":"https://h/mcp","auth":"org.jeton"}}})",
                 {remote("r", "https://h/mcp", "org.jeton")}},
        FileCase{"AuthNotText",
                 R"({"serveurs":{"r":{"url":"https://h/mcp","auth":3}}})",
                 {remote("r", "https://h/mcp")}},
        FileCase{"ArgumentsNotAllText",
                 R"({"serveurs":{"x":{"command":"/x","args":["a",1]}}})",
                 {local("x", "/x")}},
        FileCase{"NeitherCommandNorUrl",
                 R"({"serveurs":{"x":{"args":["a"]},"y":{"command":"/y"}}})",
                 {local("y", "/y")}},
        FileCase{"NotJson", "serveurs", {}}, FileCase{"TopLevelArray", "[]", {}},
        FileCase{"NoTable", R"({"autre":{}})", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// What of the file could not be used is said with the file's place, to the model (catalogue,
// unknown server) and to the person (the settings' help); a file read whole says nothing.
TEST_F(MCPRegistryTest, AFileThatCannotBeUsedWholeIsSaidNeverTakenAsEmpty) {
    // The override was set in SetUp, so the optional holds a value here.
    const QString path = *registry.configOverride();
    const QString place = "mcp.json (" + path + ") : ";
    const struct {
        const char* name;
        QByteArray content;
        // nullopt means that nothing is reported. That includes a valid object without any server
        // table, which counts as declaring nothing.
        std::optional<QString> problem;
    } cases[] = {
        {"whole", R"({"serveurs":{"calc":{"command":"/bin/true"}}})", std::nullopt},
        {"no table", R"({"autre":{}})", std::nullopt},
        {"not UTF-8", "{\"serveurs\":{\"caf\xe9\":{\"command\":\"/x\"}}}",
         place + "illisible (pas du JSON en UTF-8)"},
        {"cut short", R"({"serveurs":{"calc":{"comm)", place + "illisible (pas du JSON en UTF-8)"},
        {"empty", "", place + "illisible (pas du JSON en UTF-8)"},
        {"an array", "[]", place + "son contenu n'est pas un objet JSON"},
        {"table not an object", R"({"serveurs":[]})", place + "« serveurs » n'est pas un objet"},
        {"entries not objects", R"({"serveurs":{"a":1,"calc":{"command":"/x"},"b":"y"}})",
         place + "entree ignoree, pas un objet : a, b"},
    };
    // One registry reads the same path for all the cases, so each pass also checks that the new
    // content replaces what was read before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.content);
        EXPECT_EQ(registry.configProblem(), c.problem);
        // The cases without a problem stop here: the checks below look for a message that they do
        // not have.
        if (!c.problem) continue;
        // The problem comes last, after the lines of the servers that could still be read. In the
        // last case "calc" remains declared beside the ignored "a" and "b".
        EXPECT_TRUE(catalogue().endsWith("- " + *c.problem));
        EXPECT_TRUE(call("meteo/previsions").text.endsWith(" " + *c.problem + "."));
        // Reading must leave the file as it is, even when it cannot be understood, so that the
        // user can repair it.
        EXPECT_EQ(contentOf(path), c.content);
    }
}

TEST_F(MCPRegistryTest, NothingDeclaredMeansNoCatalogueAndAnUnknownServer) {
    EXPECT_EQ(catalogue(), QString());
    // Without any declaration the list of known servers reads "aucun" instead of being left blank.
    EXPECT_EQ(
        call("meteo/previsions"),
        (MCPCallResult{false, "Serveur MCP inconnu ou injoignable : meteo. Declares : aucun."}));
}

TEST_F(MCPRegistryTest, AStoredGitHubTokenDeclaresTheBuiltInServer) {
    // Replaces the address of the built-in server, so the expected declaration does not depend on
    // the default one.
    qputenv("KORVU_GITHUB_MCP_URL", "https://github.exemple/mcp/");
    ASSERT_TRUE(KeychainStore::set(QString(), "com.korvu.github"));
    // No file has been written at this point: the stored secret alone is enough to declare the
    // server.
    EXPECT_EQ(registry.declaredServers(),
              QList<Declared>{remote("github", "https://github.exemple/mcp/", "com.korvu.github")});

    declare({{"b", QJsonObject{{"command", "/b"}}}, {"a", QJsonObject{{"command", "/a"}}}});
    EXPECT_EQ(
        registry.declaredServers(),
        (QList<Declared>{local("a", "/a"), local("b", "/b"),
                         remote("github", "https://github.exemple/mcp/", "com.korvu.github")}));

    // A server of the file named "github" takes its place.
    declare({{"github", QJsonObject{{"command", "/gh"}}}});
    EXPECT_EQ(registry.declaredServers(), QList<Declared>{local("github", "/gh")});
}

TEST_F(MCPRegistryTest, CatalogueListsEveryToolAndEveryUnreachableServer) {
    // "vide" runs a mode with an odd tool list, which must still yield its two named tools.
    declare({{"calc", calc()},
             {"absent", McpTest::local("/nonexistent/server", {})},
             {"vide", McpTest::local(McpTest::python(), McpTest::fixtureArgs("liste-etrange"))}});
    // Servers follow the order of their names, but the tools of a server keep the order it gave:
    // echo comes before additionner. A server that fails takes one line of its own and does not
    // hide the others. A tool without a description still ends with " : ".
    EXPECT_EQ(catalogue(), "- absent : (serveur injoignable)\n"
                           "- calc/echo : Renvoie ses arguments\n"
                           "- calc/additionner : Additionne a et b\n"
                           "- calc/lent : Repond apres rapide\n"
                           "- calc/rapide : \n"
                           "- vide/a : \n"
                           "- vide/b : B");
}

struct NameCase {
    const char* name;
    const char* qualified;
    MCPCallResult result;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the parameter from WithParamInterface, because TestWithParam would bring in testing::Test
// a second time beside MCPRegistryTest.
class QualifiedNames : public MCPRegistryTest, public testing::WithParamInterface<NameCase> {};

TEST_P(QualifiedNames, NameAServerAndOneOfItsTools) {
    declare({{"calc", calc()}});
    // The same arguments go with each name, so the plain case answers 2 + 3 = 5 and the rest
    // differ by the name alone.
    EXPECT_EQ(call(GetParam().qualified, {{"a", 2}, {"b", 3}}), GetParam().result);
}

// Shared by the three malformed names, which are answered with the expected form instead of an
// unknown server.
const MCPCallResult nameFormat{false, "Nom attendu : serveur/outil (ex : meteo/previsions)."};

// Leading slashes are skipped before the name is cut: "//calc/additionner" reaches the tool,
// whereas "/additionner" is left with no slash and counts as malformed. With
// "calc/previsions/jour" the server is "calc" and the tool "previsions/jour"; the server itself
// then refuses it.
INSTANTIATE_TEST_SUITE_P(
    MCPRegistry, QualifiedNames,
    testing::Values(NameCase{"Plain", "calc/additionner", {true, "5"}},
                    NameCase{"LeadingSlashes", "//calc/additionner", {true, "5"}},
                    // Everything after the first "/" is the tool's name.
                    NameCase{"ToolWithSlash",
                             "calc/previsions/jour",
                             {false, "Erreur du serveur : Unknown tool: previsions/jour"}},
                    NameCase{"NoTool", "calc/", nameFormat},
                    NameCase{"NoServer", "/additionner", nameFormat},
                    NameCase{"NoSlash", "calc", nameFormat},
                    NameCase{
                        "Unknown",
                        "meteo/previsions",
                        {false, "Serveur MCP inconnu ou injoignable : meteo. Declares : calc."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MCPRegistryTest, TwoFirstUsesAtOnceStartOneProcess) {
    declare({{"calc", calc()}});
    // Both calls are begun before either is waited for, so the second arrives while the first is
    // still opening the server. Waiting for each in turn would not exercise the shared start.
    auto first = registry.call("calc/additionner", {{"a", 1}, {"b", 1}});
    auto second = registry.call("calc/additionner", {{"a", 2}, {"b", 2}});
    // The sums differ, 2 and 4, so an answer given to the wrong call would be noticed.
    EXPECT_EQ(QCoro::waitFor(std::move(first)), (MCPCallResult{true, "2"}));
    EXPECT_EQ(QCoro::waitFor(std::move(second)), (MCPCallResult{true, "4"}));
    EXPECT_EQ(McpTest::starts(startLog).size(), 1);
    // A later call uses the same process too, and the count below stays at one.
    EXPECT_EQ(call("calc/additionner"), (MCPCallResult{true, "0"}));
    EXPECT_EQ(McpTest::starts(startLog).size(), 1);
}

TEST_F(MCPRegistryTest, AServerThatExitedIsStartedAfresh) {
    declare({{"calc", calc()}});
    const qint64 pid = call("calc/pid").text.toLongLong();
    // Text that is not a number converts to 0, and kill() with 0 would signal the whole process
    // group of the test. The fatal check prevents that.
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    // The end of the process and the moment the registry learns of it are two separate events,
    // hence two waits.
    ASSERT_TRUE(TestWait::until([&] { return TestWait::processGone(pid); }));
    // Once the application has seen it go, the next call starts the program again.
    const auto exited = [&] {
        // Asking for the connection is also what restarts the program. The old one may still look
        // alive at first, so the second start in the log is required as well.
        const auto kept = QCoro::waitFor(registry.connection("calc"));
        return kept && kept->isAlive() && McpTest::starts(startLog).size() == 2;
    };
    EXPECT_TRUE(TestWait::until(exited));
    const qint64 second = call("calc/pid").text.toLongLong();
    EXPECT_NE(second, pid);
    EXPECT_GT(second, 0);
}

TEST_F(MCPRegistryTest, ShutdownAllStopsTheServersAndTheNextUseStartsThemAgain) {
    declare({{"calc", calc()}});
    const qint64 pid = call("calc/pid").text.toLongLong();
    registry.shutdownAll();
    // Polls for the end, since shutdownAll() is not relied on to have waited for the processes.
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(pid); }));
    // The registry stays usable after the shutdown: the call starts a second process, as the count
    // confirms.
    EXPECT_EQ(call("calc/additionner", {{"a", 1}, {"b", 2}}), (MCPCallResult{true, "3"}));
    EXPECT_EQ(McpTest::starts(startLog).size(), 2);
}

TEST_F(MCPRegistryTest, StoppingAtTheEndWaitsForEveryServer) {
    // Uses the mode "tetu" rather than the normal one, so the stop is tried on a server that
    // behaves differently.
    declare({{"tetu", calc("tetu")}});
    const qint64 pid = call("tetu/pid").text.toLongLong();
    ASSERT_GT(pid, 0);
    registry.stopAllAndWait();
    // The server runs under the process guard, whose keeper ends it just after the guard.
    EXPECT_TRUE(TestWait::until([&] { return TestWait::processGone(pid); }));
}

TEST_F(MCPRegistryTest, AFailedServerRestsBetweenCatalogues) {
    declare({{"casse", calc("liste-cassee")}});
    // The program starts but its tool list is broken, which is reported like a server that cannot
    // be reached.
    EXPECT_EQ(catalogue(), "- casse : (serveur injoignable)");
    EXPECT_EQ(catalogue(), "- casse : (serveur injoignable)");
    // The second catalogue reported the failure from memory: two catalogues, one start.
    EXPECT_EQ(McpTest::starts(startLog).size(), 1);
    // A call is the agent's explicit wish: it tries again.
    EXPECT_FALSE(call("casse/echo").ok);
    EXPECT_EQ(McpTest::starts(startLog).size(), 2);
    // With no pause left, the next catalogue may try at once, which brings the third start.
    registry.setRetryPause(0ms);
    catalogue();
    EXPECT_EQ(McpTest::starts(startLog).size(), 3);
}

// A server that never finishes its handshake holds no turn: the catalogue goes on without its
// tools and says why, and its opening goes on for a later turn.
TEST_F(MCPRegistryTest, AServerNotReadyInTimeIsLeftOutOfTheCatalogue) {
    Endpoint hanging;
    // Set before the server is declared, so its first request already meets the endless stream.
    hanging.endless = true;
    declare({{"calc", calc()}, {"distant", McpTest::remote(hanging.url())}});
    // Shorter than the 4 s allowed for the handshake, so the catalogue gives up while the opening
    // is still going on. Both limits appear in the expected messages, which must change with them.
    registry.setCatalogueWait(2s);
    MCPHTTPConnection::Options options;
    options.handshakeTimeout = 4s;
    registry.setHttpOptions(options);
    const QString waiting =
        "- distant : (serveur injoignable — pas pret apres 2 s ; ses outils manquent a ce tour)";
    const QString tools = "- calc/echo : Renvoie ses arguments\n"
                          "- calc/additionner : Additionne a et b\n"
                          "- calc/lent : Repond apres rapide\n"
                          "- calc/rapide : \n";
    // Started first, so that the wait bears on the hanging server only.
    ASSERT_TRUE(call("calc/echo").ok);
    // The 30 s are only a ceiling that keeps the test from hanging; the expected text is what
    // shows that the 2 s limit applied.
    EXPECT_EQ(McpTest::finishedWithin(registry.catalogue(), 30s), tools + waiting);
    // At rest until the retry pause has passed.
    EXPECT_EQ(McpTest::finishedWithin(registry.catalogue(), 30s), tools + waiting);
    // The opening then ends at its own limit with the reason.
    EXPECT_TRUE(TestWait::until([&] {
        // The first reason, "not ready", must be replaced by the final one when the handshake
        // reaches its own limit. Polling is needed because no call is waiting for that moment.
        return registry.failureReason("distant") ==
               QStringLiteral("Le serveur MCP n'a pas termine sa reponse en 4 s.");
    }));
}

TEST_F(MCPRegistryTest, ARefusedGitHubServerShowsWhy) {
    Endpoint github;
    // Affects the handshake as well, so the server is refused before any tool is known.
    github.status = 401;
    qputenv("KORVU_GITHUB_MCP_URL", github.url().toUtf8());
    ASSERT_TRUE(KeychainStore::set("jeton", "com.korvu.github"));
    EXPECT_EQ(catalogue(), "- github : (serveur injoignable — " + accessText + ")");
    // The tool's name does not matter here, since the call fails on opening the server.
    EXPECT_EQ(call("github/issues"),
              (MCPCallResult{false, "Serveur MCP inconnu ou injoignable : github. Declares : "
                                    "github. Raison : " +
                                        accessText}));
    // The token did go out with the first request, so the refusal is the server's answer and not
    // one decided on this side.
    EXPECT_EQ(github.server.requests().first().header("Authorization"), "Bearer jeton");
}

TEST_F(MCPRegistryTest, TheGitHubServerGetsItsToken) {
    Endpoint github;
    qputenv("KORVU_GITHUB_MCP_URL", github.url().toUtf8());
    ASSERT_TRUE(KeychainStore::set("jeton", "com.korvu.github"));
    EXPECT_EQ(catalogue(), "- github/issues : Tickets");
    EXPECT_EQ(call("github/issues"), (MCPCallResult{true, "fait"}));
    // Goes through the recorded requests one by one, because the handshake, the list and the call
    // each need the token, not just the first.
    for (const StandinRequest& request : github.server.requests())
        EXPECT_EQ(request.header("Authorization"), "Bearer jeton");
}

struct RefusalCase {
    const char* name;
    // The name under which the secret is stored and also the one declared for the server.
    const char* auth;
    // Where the server is: on loopback, or a plain address elsewhere.
    bool loopback;
    // The same text is expected in the catalogue and in the answer of a call.
    QString reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class TokenRefusals : public MCPRegistryTest, public testing::WithParamInterface<RefusalCase> {};

// No request leaves: the reason shows in the catalogue and in a call's answer.
TEST_P(TokenRefusals, KeepSecretsHome) {
    // Stands for a server that is not GitHub's; its recorded requests reveal anything that got
    // out.
    Endpoint elsewhere;
    Endpoint github;
    qputenv("KORVU_GITHUB_MCP_URL", github.url().toUtf8());
    // The secret really exists, so the refusal cannot come from a missing entry.
    ASSERT_TRUE(KeychainStore::set("secret", GetParam().auth));
    // The ".invalid" domain is reserved and never resolves, so this address leads to no real host.
    const QString url = GetParam().loopback ? elsewhere.url() : "http://mcp.exemple.invalid/mcp/";
    declare({{"outil", McpTest::remote(url, GetParam().auth)}});
    // A stored GitHub token also declares the built-in server, which gets it.
    const bool builtIn = QString(GetParam().auth) == "com.korvu.github";
    // The built-in server follows those of the file and is not sorted among them: "github" comes
    // after "outil".
    EXPECT_EQ(catalogue(), "- outil : (serveur injoignable — " + GetParam().reason + ")" +
                               (builtIn ? "\n- github/issues : Tickets" : ""));
    // The built-in server is also named among the declared ones, after "outil", although only
    // "outil" was called.
    EXPECT_EQ(call("outil/x"),
              (MCPCallResult{false, "Serveur MCP inconnu ou injoignable : outil. Declares : "
                                    "outil" +
                                        QString(builtIn ? ", github" : "") +
                                        ". Raison : " + GetParam().reason}));
    // The refusal must come before the handshake: a single recorded request would mean that
    // contact was made.
    EXPECT_TRUE(elsewhere.server.requests().isEmpty());
}

// The first three secrets are refused by their name, even for a server on this machine. The GitHub
// token is refused because of its destination, while the built-in server, also on loopback here,
// still receives it. The last case uses an ordinary secret and fails on the address alone: plain
// http to another host.
INSTANTIATE_TEST_SUITE_P(
    MCPRegistry, TokenRefusals,
    testing::Values(
        RefusalCase{"AccountSession", "com.korvu.account", true,
                    "Le secret « com.korvu.account » appartient a Korvu : il n'est jamais envoye a "
                    "un serveur MCP."},
        RefusalCase{"MailPassword", "com.korvu.courriel", true,
                    "Le secret « com.korvu.courriel » appartient a Korvu : il n'est jamais envoye "
                    "a un serveur MCP."},
        RefusalCase{"CloudKey", "com.korvu.ollama-cloud", true,
                    "Le secret « com.korvu.ollama-cloud » appartient a Korvu : il n'est jamais "
                    "envoye a un serveur MCP."},
        RefusalCase{"GitHubTokenElsewhere", "com.korvu.github", true,
                    "Le jeton GitHub ne part que vers GitHub, pas vers 127.0.0.1."},
        RefusalCase{"PlainHttpAway", "org.exemple.jeton", false,
                    "Un jeton ne part qu'en https ou vers cette machine, pas vers "
                    "http://mcp.exemple.invalid/mcp/."}),
    [](const auto& info) { return std::string(info.param.name); });

// The same kind of secret as in PlainHttpAway, accepted this time because http stays on this
// machine.
TEST_F(MCPRegistryTest, ATokenOfTheUserGoesToALocalServerOverHttp) {
    Endpoint local;
    ASSERT_TRUE(KeychainStore::set("secret", "org.exemple.jeton"));
    declare({{"outil", McpTest::remote(local.url(), "org.exemple.jeton")}});
    EXPECT_EQ(call("outil/issues"), (MCPCallResult{true, "fait"}));
    EXPECT_EQ(local.server.requests().first().header("Authorization"), "Bearer secret");
}

// Nothing is stored under the declared name. The call still goes through, without the header, so a
// server that needs no token remains usable.
TEST_F(MCPRegistryTest, AMissingTokenSendsNoAuthorization) {
    Endpoint local;
    declare({{"outil", McpTest::remote(local.url(), "org.exemple.absent")}});
    EXPECT_EQ(call("outil/issues"), (MCPCallResult{true, "fait"}));
    EXPECT_FALSE(local.server.requests().first().hasHeader("Authorization"));
}
