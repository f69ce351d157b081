/*
 * Sends "mcp" tool calls through executeTool and checks what the caller gets back. The fixture
 * writes a config declaring one Python server, "calc", and hands its registry to each call by
 * pointer, so name parsing, server lookup and tool answer are exercised together. Results must
 * carry the tool's text on success, and an error flag with exact wording on failure.
 */
#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "backends/mcp/MCPRegistry.h"
#include "support/TestFiles.h"

#include <QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Runs one "mcp" call against a registry that declares our scripted server as "calc".
class McpToolTest : public testing::Test {
protected:
    void SetUp() override {
        const QString config = QDir::home().filePath("mcp-tool/mcp.json");
        const QJsonObject calc{{"command", QStandardPaths::findExecutable("python3")},
                               {"args", QJsonArray{QStringLiteral(KORVU_MCP_FIXTURE), "normal"}}};
        // Written before the registry is given the path, so the config is complete whenever the
        // registry reads it.
        writeFile(config,
                  QJsonDocument(QJsonObject{{"serveurs", QJsonObject{{"calc", calc}}}}).toJson());
        registry.setConfigOverride(config);
    }

    // Runs even when an assertion in the test body has failed, and before the registry member is
    // destroyed.
    void TearDown() override { registry.stopAllAndWait(); }

    // Blocks until the coroutine has finished, so the local call and context outlive it. A nullopt
    // leaves the field unset, which is not the same input as an empty string or an empty object.
    ToolResult run(std::optional<QString> name, std::optional<JSONValue> arguments) {
        ToolCall call;
        call.tool = QStringLiteral("mcp");
        call.name = std::move(name);
        call.arguments = std::move(arguments);
        ToolContext context;
        context.backends.mcp = &registry;
        return QCoro::waitFor(executeTool(call, context));
    }

    MCPRegistry registry;
};

struct ArgumentsCase {
    const char* name;
    std::optional<JSONValue> arguments;
    QString echoed;
};

// Has to share the namespace of ArgumentsCase, since GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const ArgumentsCase& c, std::ostream* os) {
    *os << c.name;
}

class McpToolArguments : public McpToolTest, public testing::WithParamInterface<ArgumentsCase> {};

} // namespace

TEST(McpTool, IsRegistered) {
    EXPECT_NE(ToolRegistry::shared().find(QStringLiteral("mcp")), nullptr);
}

// Anything but an object reaches the server as {} and the call still succeeds: the array [1,2] is
// dropped, not reported.
TEST_P(McpToolArguments, OnlyAnObjectIsPassedOn) {
    const ToolResult result = run(QStringLiteral("calc/echo"), GetParam().arguments);
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.tool, QStringLiteral("mcp"));
    EXPECT_EQ(result.output, GetParam().echoed);
}

INSTANTIATE_TEST_SUITE_P(
    McpTool, McpToolArguments,
    testing::Values(
        ArgumentsCase{"Object",
                      JSONValue(JSONValue::Object{{"a", 2}, {"b", JSONValue::Array{true, "x"}}}),
                      R"({"a":2,"b":[true,"x"]})"},
        ArgumentsCase{"Absent", std::nullopt, "{}"},
        ArgumentsCase{"Array", JSONValue(JSONValue::Array{1, 2}), "{}"},
        ArgumentsCase{"Text", JSONValue("a=1"), "{}"}, ArgumentsCase{"Number", JSONValue(3), "{}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(McpToolTest, AMissingNameIsRefused) {
    // Absent and empty names must give the same message.
    for (const std::optional<QString>& name :
         {std::optional<QString>(), std::optional<QString>("")}) {
        const ToolResult result = run(name, std::nullopt);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.output,
                  QStringLiteral("Parametre 'name' manquant (forme : serveur/outil)."));
    }
}

TEST_F(McpToolTest, TheRegistrysFailuresComeBackAsErrors) {
    // Three stages of failure: no slash in the name, a well-formed name whose server is not
    // declared, then a known server whose tool reports an error, with its text "x" passed on
    // unchanged.
    const ToolResult unnamed = run(QStringLiteral("calc"), std::nullopt);
    EXPECT_TRUE(unnamed.isError);
    EXPECT_EQ(unnamed.output,
              QStringLiteral("Nom attendu : serveur/outil (ex : meteo/previsions)."));

    const ToolResult unknown = run(QStringLiteral("meteo/previsions"), std::nullopt);
    EXPECT_TRUE(unknown.isError);
    EXPECT_EQ(unknown.output,
              QStringLiteral("Serveur MCP inconnu ou injoignable : meteo. Declares : calc."));

    const ToolResult flagged = run(QStringLiteral("calc/erreur"), std::nullopt);
    EXPECT_TRUE(flagged.isError);
    EXPECT_EQ(flagged.output, QStringLiteral("x"));
}

TEST_F(McpToolTest, ASuccessIsTheToolsTextWithoutDiff) {
    const ToolResult result =
        run(QStringLiteral("calc/additionner"), JSONValue(JSONValue::Object{{"a", 2}, {"b", 3}}));
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.output, QStringLiteral("5"));
    EXPECT_EQ(result.diff, std::nullopt);
}
