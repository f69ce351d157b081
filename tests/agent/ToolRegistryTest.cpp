#include "agent/ToolRegistry.h"

#include "agent/ToolCatalogue.h"
#include "agent/ToolFrame.h"

#include <gtest/gtest.h>

namespace {

QCoro::Task<ToolResult> answersFirst(ToolCall call, ToolContext) {
    co_return ToolFrame::ok(call, QStringLiteral("premier"));
}

QCoro::Task<ToolResult> answersSecond(ToolCall call, ToolContext) {
    co_return ToolFrame::ok(call, QStringLiteral("second"));
}

struct NameCase {
    const char* name;
    QString tool;
    bool accepted;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolRegistryNames : public testing::TestWithParam<NameCase> {};

} // namespace

TEST_P(ToolRegistryNames, OnlyExecutableToolsTakeAHandler) {
    ToolRegistry registry;
    EXPECT_EQ(registry.add(GetParam().tool, answersFirst), GetParam().accepted);
    // A refused name must also stay unknown to find: "read " with its trailing space gives false
    // from add and null here, so names are neither trimmed nor case-folded.
    EXPECT_EQ(registry.find(GetParam().tool) != nullptr, GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(ToolRegistry, ToolRegistryNames,
                         testing::Values(NameCase{"CatalogueTool", "read", true},
                                         NameCase{"LastInDispatchOrder", "grep", true},
                                         // The engine answers it; the executor never does.
                                         NameCase{"Question", "question", false},
                                         NameCase{"Capitalised", "Read", false},
                                         NameCase{"TrailingSpace", "read ", false},
                                         NameCase{"Invented", "deploy", false},
                                         NameCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToolRegistry, ExecutableToolsAreTheCatalogueButQuestion) {
    QStringList catalogue = TOOL_NAMES();
    catalogue.removeOne(QStringLiteral("question"));
    QStringList executable = ToolRegistry::executableTools();
    // Sorting both lists leaves order out of the comparison, while a missing, extra or repeated
    // name still fails it.
    std::sort(catalogue.begin(), catalogue.end());
    std::sort(executable.begin(), executable.end());
    EXPECT_EQ(executable, catalogue);
}

TEST(ToolRegistry, ANullHandlerIsRefused) {
    ToolRegistry registry;
    // "read" is a name the table above accepts, so only the null handler can cause this refusal.
    EXPECT_FALSE(registry.add(QStringLiteral("read"), nullptr));
    EXPECT_TRUE(registry.registered().isEmpty());
}

TEST(ToolRegistry, ALaterHandlerReplacesTheEarlierOne) {
    ToolRegistry registry;
    // ASSERT rather than EXPECT, because the handler found below is called directly and must
    // exist.
    ASSERT_TRUE(registry.add(QStringLiteral("plan"), answersFirst));
    ASSERT_TRUE(registry.add(QStringLiteral("plan"), answersSecond));
    ToolCall call;
    call.tool = QStringLiteral("plan");
    EXPECT_EQ(QCoro::waitFor(registry.find(QStringLiteral("plan"))(call, ToolContext{})).output,
              QStringLiteral("second"));
    EXPECT_EQ(registry.registered(), QStringList{QStringLiteral("plan")});
}

TEST(ToolRegistry, RegisteredToolsComeInDispatchOrder) {
    ToolRegistry registry;
    // Added in an order that is neither the expected one nor alphabetical, so the result can come
    // from neither insertion nor sorting by name.
    for (const char* tool : {"grep", "memoire", "execute", "read"})
        ASSERT_TRUE(registry.add(QString::fromUtf8(tool), answersFirst));
    EXPECT_EQ(registry.registered(), (QStringList{"execute", "read", "memoire", "grep"}));
}
