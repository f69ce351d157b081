#include "app/window/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* name;
    QRect available;
    QRect expected;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacementTest, FitsTheFreeAreaAndIsCentred) {
    const PlacementCase& c = GetParam();
    const QRect geometry = WindowPlacement::initialGeometry(c.available, QSize(1280, 840));
    EXPECT_EQ(geometry, c.expected);
    // Title bar included, the window never leaves the free area.
    const QRect frame = geometry.adjusted(0, -WindowPlacement::titleBarAllowance, 0, 0);
    EXPECT_TRUE(c.available.contains(frame));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPlacementTest,
    testing::Values(
        // Room to spare: the default size, centred.
        PlacementCase{"LargeScreen", QRect(0, 0, 1920, 1080), QRect(320, 140, 1280, 840)},
        // A panel at the top: the free area starts below it.
        PlacementCase{"PanelAbove", QRect(0, 32, 1920, 1048), QRect(320, 156, 1280, 840)},
        PlacementCase{"Laptop1366x768", QRect(0, 0, 1366, 768), QRect(43, 40, 1280, 728)},
        // 2560 x 1600 at a scale of 2 is 1280 x 800 logical pixels.
        PlacementCase{"HalfScaleLaptop", QRect(0, 0, 1280, 800), QRect(0, 40, 1280, 760)},
        PlacementCase{"SmallScreen", QRect(0, 0, 1024, 600), QRect(0, 40, 1024, 560)},
        // A second screen to the right of the first.
        PlacementCase{"SecondScreen", QRect(1920, 0, 1366, 768), QRect(1963, 40, 1280, 728)}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the free area is not told (Wayland gives the whole output), the window opens maximised
// unless its preferred size fits with the panels and the title bar; where it is told, the
// placement is the free area's.
TEST(WindowPlacementWholeOutputTest, OpensMaximisedUnlessThereIsRoomForPanelsAndTitleBar) {
    const struct {
        const char* name;
        QRect output;
        bool freeAreaKnown;
        bool maximised;
    } cases[] = {
        {"Laptop1366x768", QRect(0, 0, 1366, 768), false, true},
        {"Output1280x720", QRect(0, 0, 1280, 720), false, true},
        {"Output1440x900", QRect(0, 0, 1440, 900), false, true},
        {"HalfScaleLaptop", QRect(0, 0, 1280, 800), false, true},
        {"NarrowTallOutput", QRect(0, 0, 1024, 1280), false, true},
        {"FullHd", QRect(0, 0, 1920, 1080), false, false},
        {"SecondFullHd", QRect(1920, 0, 1920, 1080), false, false},
        {"FreeAreaToldIsUsedAsIs", QRect(0, 0, 1366, 768), true, false},
    };
    const QSize preferred(1280, 840);
    for (const auto& c : cases) {
        const WindowPlacement::Placement placement =
            WindowPlacement::initialPlacement(c.output, preferred, c.freeAreaKnown);
        EXPECT_EQ(placement.maximised, c.maximised) << c.name;
        if (c.freeAreaKnown) {
            EXPECT_EQ(placement.geometry, WindowPlacement::initialGeometry(c.output, preferred))
                << c.name;
            continue;
        }
        // Restored from maximised or opened as is, the window with its title bar and a panel
        // above it stays on the output.
        const QRect frame =
            placement.geometry.adjusted(0, -WindowPlacement::titleBarAllowance, 0, 0)
                .adjusted(0, -WindowPlacement::panelAllowance, 0, 0);
        EXPECT_TRUE(c.output.contains(frame)) << c.name;
        if (!c.maximised) EXPECT_EQ(placement.geometry.size(), preferred) << c.name;
    }
}

} // namespace
