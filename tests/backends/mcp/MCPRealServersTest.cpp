#include "backends/mcp/MCPHTTPConnection.h"
#include "backends/mcp/MCPRegistry.h"
#include "backends/mcp/McpTestSupport.h"
#include "support/LoopbackPorts.h"
#include "support/Waiting.h"

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The MCP servers of the npm registry, run with node: the reference server over standard
// streams and over streamable HTTP, and the file-system server over standard streams.

namespace {

/// The reference server over streamable HTTP on a free loopback port.
class HttpEverything {
public:
    // A constructor cannot use the fatal assertions of GoogleTest, so a failed start only leaves
    // listening false. Each test that creates the server must assert that flag first.
    HttpEverything() {
        port = LoopbackPorts::unused();
        if (port == 0) return;
        // Starts from the system environment so that PORT is added to it; a fresh environment
        // would leave node without PATH and the rest.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PORT", QString::number(port));
        process.setProcessEnvironment(environment);
        // It announces its port on standard error once it listens.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(McpTest::node(), {McpTest::npmServer("server-everything"), "streamableHttp"});
        // Reads line by line until the announcement. If the lines run out first, the loop ends
        // with listening still false.
        while (auto line = TestWait::firstLine(process)) {
            if (line->contains("listening on port")) {
                listening = true;
                break;
            }
        }
    }

    ~HttpEverything() {
        process.kill();
        // Waits for the exit, so that the port is no longer served once the object is gone. The
        // test of the vanished server depends on it.
        process.waitForFinished();
    }

    [[nodiscard]] QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/mcp").arg(port);
    }

    QProcess process;
    quint16 port = 0;
    bool listening = false;
};

class MCPRealServersTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so nothing is started without node.
        ASSERT_FALSE(McpTest::node().isEmpty());
        registry.setConfigOverride(QDir::home().filePath("mcp-test/mcp.json"));
    }

    // Stops the programs started by the test and waits for them before the registry is destroyed.
    void TearDown() override { registry.stopAllAndWait(); }

    QJsonObject everythingOverStreams() const {
        return McpTest::local(McpTest::node(), {McpTest::npmServer("server-everything"), "stdio"});
    }

    MCPCallResult call(const QString& qualified, const QJsonObject& arguments = {}) {
        // waitFor runs an event loop until the coroutine ends, so process and network events are
        // still handled while the test waits.
        return QCoro::waitFor(registry.call(qualified, arguments));
    }

    MCPRegistry registry;
};

} // namespace

TEST_F(MCPRealServersTest, EverythingOverStandardStreams) {
    McpTest::writeConfig({{"tout", everythingOverStreams()}});
    // Split into lines because only two tools are checked; the server may list others, in another
    // order.
    const QStringList lines = QCoro::waitFor(registry.catalogue()).split('\n');
    EXPECT_TRUE(lines.contains("- tout/echo : Echoes back the input string"));
    EXPECT_TRUE(lines.contains("- tout/get-sum : Returns the sum of two numbers"));
    EXPECT_EQ(call("tout/echo", {{"message", "bonjour « toi »"}}),
              (MCPCallResult{true, "Echo: bonjour « toi »"}));
    // The numbers go as JSON numbers and the server's sentence confirms both: 2 and 3 give 5.
    EXPECT_EQ(call("tout/get-sum", {{"a", 2}, {"b", 3}}),
              (MCPCallResult{true, "The sum of 2 and 3 is 5."}));
    // An image-only answer carries no text.
    EXPECT_TRUE(call("tout/get-tiny-image").ok);
    const MCPCallResult unknown = call("tout/inexistant");
    // Only the failure is checked, as the wording belongs to the server.
    EXPECT_FALSE(unknown.ok);
}

TEST_F(MCPRealServersTest, EverythingOverStreamableHttpKeepsItsSession) {
    // Declared before the connection, so it is destroyed after it and outlives its last use.
    HttpEverything server;
    ASSERT_TRUE(server.listening);
    const auto connection = MCPHTTPConnection::create("distant", server.url(), std::nullopt);
    // The handshake comes first: the session identifier checked next is the one obtained from it.
    ASSERT_TRUE(QCoro::waitFor(connection->handshake()));
    ASSERT_TRUE(connection->sessionID().has_value());
    EXPECT_FALSE(connection->sessionID()->isEmpty());
    // The server refuses requests outside a session it knows: these answers prove it is carried.
    EXPECT_EQ(QCoro::waitFor(connection->call("echo", {{"message", "salut"}})),
              (MCPCallResult{true, "Echo: salut"}));
    EXPECT_EQ(QCoro::waitFor(connection->call("get-sum", {{"a", 40}, {"b", 2}})),
              (MCPCallResult{true, "The sum of 40 and 2 is 42."}));
}

TEST_F(MCPRealServersTest, TheRegistryReachesEverythingOverHttpUnderItsDeclaredName) {
    HttpEverything server;
    ASSERT_TRUE(server.listening);
    McpTest::writeConfig({{"distant", McpTest::remote(server.url())}});
    const QStringList lines = QCoro::waitFor(registry.catalogue()).split('\n');
    EXPECT_TRUE(lines.contains("- distant/echo : Echoes back the input string"));
    EXPECT_EQ(call("distant/echo", {{"message", "salut"}}), (MCPCallResult{true, "Echo: salut"}));
}

TEST_F(MCPRealServersTest, AnHttpServerThatIsGoneIsNamedWithItsReason) {
    quint16 port = 0;
    {
        // The inner scope ends the server but keeps its port number, which gives an address where
        // nothing listens any more.
        HttpEverything server;
        ASSERT_TRUE(server.listening);
        port = server.port;
    }
    McpTest::writeConfig(
        {{"distant", McpTest::remote(QStringLiteral("http://127.0.0.1:%1/mcp").arg(port))}});
    const QString line = QCoro::waitFor(registry.catalogue());
    // Only the beginning is compared, because the network error that follows is not fixed text.
    EXPECT_TRUE(line.startsWith("- distant : (serveur injoignable — Reseau injoignable : "))
        << line.toStdString();
    const MCPCallResult result = call("distant/echo");
    EXPECT_TRUE(result.text.startsWith("Serveur MCP inconnu ou injoignable : distant. Declares : "
                                       "distant. Raison : Reseau injoignable : "))
        << result.text.toStdString();
}

TEST_F(MCPRealServersTest, FilesystemOverStandardStreams) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    // The file must exist before the listing, which is expected to show exactly this one entry.
    writeFile(shared.filePath("a.txt"), "bonjour\n");
    McpTest::writeConfig(
        {{"fichiers", McpTest::local(McpTest::node(),
                                     {McpTest::npmServer("server-filesystem"), shared.path()})}});
    const QStringList lines = QCoro::waitFor(registry.catalogue()).split('\n');
    // The description after the colon is left open, since its wording is the server's.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith("- fichiers/list_directory : ");
    }));
    EXPECT_EQ(call("fichiers/list_directory", {{"path", shared.path()}}),
              (MCPCallResult{true, "[FILE] a.txt"}));
    // The final line break is part of the expected text: the content comes back untrimmed.
    EXPECT_EQ(call("fichiers/read_text_file", {{"path", shared.filePath("a.txt")}}),
              (MCPCallResult{true, "bonjour\n"}));
    // The server's own refusal comes back as a failed call with its text.
    const MCPCallResult outside = call("fichiers/read_text_file", {{"path", "/etc/hostname"}});
    EXPECT_FALSE(outside.ok);
    EXPECT_TRUE(outside.text.contains("Access denied")) << outside.text.toStdString();
}
