/*
 * Checks the messages given when no window can be opened, using made-up environments instead of
 * the process's own. The first group covers when missingDisplayMessage refuses to start; the
 * second covers how platformFailureMessage names the platform or display that failed. Both
 * messages must end with the same advice.
 */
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
    // An unrelated variable, so that an environment which is not empty but names no display is
    // still refused.
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
    for (const auto& [name, value] : GetParam().variables)
        environment.insert(name, value);
    const auto message = DisplayCheck::missingDisplayMessage(environment);
    // The message is itself the refusal: an empty optional means that the program may go on.
    ASSERT_EQ(message.has_value(), GetParam().refused);
    if (message) {
        EXPECT_TRUE(message->contains("desktop session")) << message->toStdString();
        EXPECT_TRUE(message->contains("xvfb-run")) << message->toStdString();
    }
}

// One variable with a value is enough, whichever of the three it is; an empty value does not
// count.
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

struct FailureCase {
    const char* name;
    QList<std::pair<QString, QString>> variables;
    // The whole first line, including the name of what could not start.
    const char* firstLine;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PlatformFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(PlatformFailureTest, NamesWhatCouldNotStartAndTheFix) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : GetParam().variables)
        environment.insert(name, value);
    const QStringList lines = DisplayCheck::platformFailureMessage(environment).split('\n');
    // The cause takes the first line and the advice at least two more; without this check,
    // lines[0] could be read from too short a list.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QString::fromUtf8(GetParam().firstLine));
    // The same fix as when nothing names a display.
    const QString missing = *DisplayCheck::missingDisplayMessage(QProcessEnvironment());
    // The first lines differ because they state different causes, so the comparison starts at the
    // second.
    EXPECT_EQ(lines.mid(1), missing.split('\n').mid(1));
}

// The cases fix which variable is blamed when several are set: QT_QPA_PLATFORM comes before
// DISPLAY, and so does WAYLAND_DISPLAY. With "nowhere" and ":0" both set, the message names
// "nowhere".
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformFailureTest,
    testing::Values(
        FailureCase{"UnknownPlatform",
                    {{"QT_QPA_PLATFORM", "nowhere"}, {"DISPLAY", ":0"}},
                    "korvu: no display to open a window on (the Qt platform \"nowhere\" could "
                    "not start)."},
        FailureCase{"X11ServerGone",
                    {{"DISPLAY", ":99"}},
                    "korvu: no display to open a window on (the display \":99\" could not be "
                    "opened)."},
        FailureCase{"WaylandNamedFirst",
                    {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-9"}},
                    "korvu: no display to open a window on (the display \"wayland-9\" could not "
                    "be opened)."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
