/*
 * Checks how the program's arguments choose a headless mode, or none, in which case the window
 * opens. Each case gives an argument list to CommandLine::selectMode and compares the mode, its
 * two arguments and the live mark with the expected request. A last test covers the opposite
 * direction, from a mode to its flag.
 */
#include "app/CommandLine.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct SelectionCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    QStringList arguments;
    // Empty when no mode is selected.
    std::optional<ModeRequest> expected;
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class SelectModeTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectModeTest, FollowsTheFlagTable) {
    const auto selected = CommandLine::selectMode(GetParam().arguments);
    // Comparing presence first means that, past the early return, both optionals hold a value and
    // can be dereferenced.
    ASSERT_EQ(selected.has_value(), GetParam().expected.has_value());
    if (!selected) return;
    EXPECT_EQ(selected->mode, GetParam().expected->mode);
    EXPECT_EQ(selected->argument1, GetParam().expected->argument1);
    EXPECT_EQ(selected->argument2, GetParam().expected->argument2);
    EXPECT_EQ(selected->live, GetParam().expected->live);
}

using M = HeadlessMode;

// Builds an expected request; arguments left out are expected to be empty, not missing.
ModeRequest request(M mode, QString argument1 = {}, QString argument2 = {}, bool live = false) {
    return ModeRequest{mode, std::move(argument1), std::move(argument2), live};
}

// The flags' fixed order decides, not their place on the command line: `--mission` after `--check`
// still wins. The chosen flag takes the two arguments after it as they are, so "--check --lire
// f.png" gives the project "--lire" and the file "f.png". Defaults fill in one argument at a time:
// "--mission demo" keeps "demo" and adds "Dis bonjour.". `--live` selects nothing alone; it marks
// a self-test, even from in front of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectModeTest,
    ::testing::Values(
        SelectionCase{"NoFlagOpensTheWindow", {}, std::nullopt},
        SelectionCase{"UnknownArgumentsOpenTheWindow", {"--verbose", "mission"}, std::nullopt},
        SelectionCase{"LiveAloneOpensTheWindow", {"--live"}, std::nullopt},
        SelectionCase{"MissionWithBothArguments",
                      {"--mission", "demo", "Fais un site"},
                      request(M::mission, "demo", "Fais un site")},
        SelectionCase{"MissionAsLastArgumentTakesBothDefaults",
                      {"--mission"},
                      request(M::mission, "mission", "Dis bonjour.")},
        SelectionCase{"MissionWithAProjectOnly",
                      {"--mission", "demo"},
                      request(M::mission, "demo", "Dis bonjour.")},
        SelectionCase{"MissionWinsOverAnEarlierCheck",
                      {"--check", "site", "page.html", "--mission", "demo"},
                      request(M::mission, "demo", "Dis bonjour.")},
        SelectionCase{"MissionDoesNotMatchMissionPlan",
                      {"--mission-plan", "p", "Plan"},
                      request(M::missionPlan, "p", "Plan")},
        SelectionCase{"MissionPlanDefaults",
                      {"--mission-plan"},
                      request(M::missionPlan, "mission_plan", "Dis bonjour.")},
        SelectionCase{"FirstOccurrenceOfAFlagCounts",
                      {"--lire", "a", "x.mp4", "--lire", "b", "y.mp4"},
                      request(M::lire, "a", "x.mp4")},
        SelectionCase{"FlagFollowingAFlagIsItsValue",
                      {"--check", "--lire", "f.png"},
                      request(M::check, "--lire", "f.png")},
        SelectionCase{"CheckWithoutArgumentsHasAnEmptyProject",
                      {"--check"},
                      request(M::check, "", "index.html")},
        SelectionCase{"ArgumentsAreNotTrimmed",
                      {"--chrono", " p ", " clip.mp4"},
                      request(M::chrono, " p ", " clip.mp4")},
        SelectionCase{"LireWithoutArgumentsIsEmpty", {"--lire"}, request(M::lire, "", "")},
        SelectionCase{"NpmTestTakesNoArgument", {"--npmtest", "x", "y"}, request(M::npmtest)},
        SelectionCase{
            "NpmTestBeforeChrono", {"--chrono", "p", "a.mp3", "--npmtest"}, request(M::npmtest)},
        SelectionCase{"EscaladeBeforeSelfTest", {"--selftest", "--escalade"}, request(M::escalade)},
        SelectionCase{"SelfTest", {"--selftest"}, request(M::selftest)},
        SelectionCase{
            "SelfTestLiveAnywhere", {"--live", "--selftest"}, request(M::selftest, "", "", true)},
        SelectionCase{"FlagsMatchWholeArgumentsOnly",
                      {"--selftest=1", "--Mission", "-mission"},
                      std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag cannot be had from the enumerator's name alone: missionPlan is written with a hyphen.
TEST(CommandLineTest, EachModeHasItsFlag) {
    EXPECT_EQ(CommandLine::flag(HeadlessMode::missionPlan), "--mission-plan");
    EXPECT_EQ(CommandLine::flag(HeadlessMode::lire), "--lire");
    EXPECT_EQ(CommandLine::flag(HeadlessMode::escalade), "--escalade");
}

} // namespace
