#include "app/DisplayCheck.h"

#include <gtest/gtest.h>

namespace {

struct DisplayCase {
    const char* name;
    QList<std::pair<QString, QString>> variables;
    bool refused;
};

void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class DisplayCheckTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCheckTest, RefusesOnlyWhenNothingNamesADisplay) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
    for (const auto& [name, value] : GetParam().variables)
        environment.insert(name, value);
    const auto message = DisplayCheck::missingDisplayMessage(environment);
    ASSERT_EQ(message.has_value(), GetParam().refused);
    if (message) {
        EXPECT_TRUE(message->contains("desktop session")) << message->toStdString();
        EXPECT_TRUE(message->contains("xvfb-run")) << message->toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayCheckTest,
    testing::Values(DisplayCase{"NoDisplayAtAll", {}, true},
                    DisplayCase{"EmptyVariablesCountAsUnset",
                                {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
                                true},
                    DisplayCase{"X11", {{"DISPLAY", ":0"}}, false},
                    DisplayCase{"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
                    DisplayCase{"ChosenQtPlatform", {{"QT_QPA_PLATFORM", "offscreen"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
