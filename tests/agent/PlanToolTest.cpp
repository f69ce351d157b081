/*
 * Checks the plan tool, which turns a list of steps and a current step number into a text
 * checklist plus the structured steps. Two tables feed one helper that runs the call: the first
 * covers blank steps and numbers out of range, the second the lists that leave no usable step and
 * must fail.
 */
#include "agent/ToolFrame.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

// An empty context is enough: the tool works from the call's own arguments, without a project or a
// pilot.
ToolResult plan(const std::optional<QStringList>& steps, std::optional<qint64> etape) {
    ToolCall call;
    call.tool = QStringLiteral("plan");
    call.steps = steps;
    call.etape = etape;
    return QCoro::waitFor(executeTool(call, ToolContext{}));
}

// Expected values for one call. The kept steps and the current number describe the list after
// blank steps are dropped, while the label counts the steps as they were given.
struct PlanCase {
    const char* name;
    std::optional<QStringList> steps;
    std::optional<qint64> etape;
    QString checklist;
    QStringList kept;
    qint64 current;
    QString label;
};

class PlanTool : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTool, AnswersTheChecklistWithItsCurrentStep) {
    const PlanCase& c = GetParam();
    const ToolResult result = plan(c.steps, c.etape);
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.tool, QStringLiteral("plan"));
    EXPECT_EQ(result.label, c.label);
    EXPECT_EQ(result.output, c.checklist);
    // These two results are optional; comparing them with plain values also fails if they are
    // unset.
    EXPECT_EQ(result.steps, c.kept);
    EXPECT_EQ(result.currentStep, c.current);
    // A plan answers with text and steps only, so no diff, picture or sound may come along.
    EXPECT_FALSE(result.diff || result.screenshot || result.frames || result.audioClip);
}

// Four entries of which three are kept. This makes a number taken before the blanks are dropped
// differ from one taken after.
const QStringList withBlank{"a", "  ", "b", "c"};

// Checklist marks are [x] before the current step, [>] on it and [ ] after it. With withBlank and
// etape 9, the current step is limited to 3, the last kept one, while the label is limited to the
// four given and reads "etape 4/4". Zero, negative and absent numbers all become 1. In the last
// row blankness only decides whether a step stays: " a " and a tabbed "b" keep their spaces.
INSTANTIATE_TEST_SUITE_P(Table, PlanTool,
                         testing::Values(PlanCase{"BlankStepDropped",
                                                  withBlank,
                                                  2,
                                                  "[x] a\n[>] b\n[ ] c",
                                                  {"a", "b", "c"},
                                                  2,
                                                  "etape 2/4"},
                                         PlanCase{"StepBeyondTheEndIsTheLast",
                                                  withBlank,
                                                  9,
                                                  "[x] a\n[x] b\n[>] c",
                                                  {"a", "b", "c"},
                                                  3,
                                                  "etape 4/4"},
                                         PlanCase{"StepZeroIsTheFirst",
                                                  withBlank,
                                                  0,
                                                  "[>] a\n[ ] b\n[ ] c",
                                                  {"a", "b", "c"},
                                                  1,
                                                  "etape 1/4"},
                                         PlanCase{"NegativeStepIsTheFirst",
                                                  QStringList{"a", "b"},
                                                  -3,
                                                  "[>] a\n[ ] b",
                                                  {"a", "b"},
                                                  1,
                                                  "etape 1/2"},
                                         PlanCase{"NoStepIsTheFirst",
                                                  withBlank,
                                                  std::nullopt,
                                                  "[>] a\n[ ] b\n[ ] c",
                                                  {"a", "b", "c"},
                                                  1,
                                                  "etape 1/4"},
                                         PlanCase{"StepsKeepTheirSpaces",
                                                  QStringList{" a ", "\tb"},
                                                  2,
                                                  "[x]  a \n[>] \tb",
                                                  {" a ", "\tb"},
                                                  2,
                                                  "etape 2/2"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MissingCase {
    const char* name;
    std::optional<QStringList> steps;
};

class PlanToolMissing : public testing::TestWithParam<MissingCase> {};

// The step number 2 is given each time, so the error can come only from the list. A failure must
// also leave the structured steps and current step unset.
TEST_P(PlanToolMissing, FailsWithoutAStep) {
    const ToolResult result = plan(GetParam().steps, 2);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output, QStringLiteral("Parametre 'steps' manquant."));
    EXPECT_FALSE(result.steps || result.currentStep);
}

// No list, an empty list and a list of nothing but spaces and tabs count as the same mistake and
// get the same message.
INSTANTIATE_TEST_SUITE_P(Table, PlanToolMissing,
                         testing::Values(MissingCase{"Absent", std::nullopt},
                                         MissingCase{"Empty", QStringList{}},
                                         MissingCase{"AllBlank", QStringList{"", " ", "\t"}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
