/*
 * Checks how an application's Exec line becomes a list of arguments and how an entry is found by
 * name. The parameterised cases each give one Exec text and compare the whole list, with one
 * shared address. The fixture writes real entry files before each of its tests, and the lookups
 * must pick the right one from the name alone.
 */
#include "platform/DesktopApplications.h"

#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// The escaped space shows whether an address stays encoded: %20 must reach the program as it is,
// within a single argument.
const QUrl page(QStringLiteral("https://exemple.org/a%20b?q=1"));

struct ExecCase {
    const char* name;
    QString exec;
    QStringList arguments;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
    // instead of the raw bytes of the struct.
    friend void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.name; }
};

class ExecArguments : public testing::TestWithParam<ExecCase> {};

TEST_P(ExecArguments, FillTheFieldCodes) {
    EXPECT_EQ(DesktopApplications::execArguments(GetParam().exec, page), GetParam().arguments);
}

// In EscapeInsideQuotes the Exec text is appli "un \"mot\"" %u once C++ has read the literal: the
// outer quotes group, the escaped ones stay, giving un "mot" as one argument. An unclosed quote
// gives an empty list, not half a command.
INSTANTIATE_TEST_SUITE_P(
    Lines, ExecArguments,
    testing::Values(
        ExecCase{"SingleAddress", "navigateur %u", {"navigateur", "https://exemple.org/a%20b?q=1"}},
        ExecCase{"ListOfAddresses",
                 "navigateur --new-window %U",
                 {"navigateur", "--new-window", "https://exemple.org/a%20b?q=1"}},
        ExecCase{"OtherCodesDropped",
                 "navigateur %i %c %k %u",
                 {"navigateur", "https://exemple.org/a%20b?q=1"}},
        ExecCase{"QuotedProgram",
                 "\"/opt/Mon Appli/appli\" %u",
                 {"/opt/Mon Appli/appli", "https://exemple.org/a%20b?q=1"}},
        ExecCase{"EscapeInsideQuotes",
                 "appli \"un \\\"mot\\\"\" %u",
                 {"appli", "un \"mot\"", "https://exemple.org/a%20b?q=1"}},
        ExecCase{"PercentKept",
                 "appli --zoom=100%% %u",
                 {"appli", "--zoom=100%", "https://exemple.org/a%20b?q=1"}},
        ExecCase{"ShellCharactersStayText",
                 "appli ;rm -rf ~ %u",
                 {"appli", ";rm", "-rf", "~", "https://exemple.org/a%20b?q=1"}},
        ExecCase{"UnclosedQuote", "\"appli %u", {}}),
    [](const testing::TestParamInfo<ExecCase>& info) { return std::string(info.param.name); });

class DesktopEntries : public testing::Test {
protected:
    void SetUp() override {
        folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        // The second group has its own Name and Exec, so a reader that ignores group headers would
        // find Autre too.
        writeFile(folder + "/org.exemple.Visionneuse.desktop",
                  "[Desktop Entry]\nType=Application\nName=Visionneuse\nName[en]=Viewer\n"
                  "Exec=visionneuse %u\n\n[Desktop Action nouvelle]\nName=Autre\nExec=autre %u\n");
        writeFile(folder + "/cachee.desktop",
                  "[Desktop Entry]\nType=Application\nName=Cachee\nHidden=true\nExec=cachee %u\n");
        writeFile(folder + "/lien.desktop", "[Desktop Entry]\nType=Link\nName=Lien\nURL=x\n");
    }

    QString folder;
};

TEST_F(DesktopEntries, FoundByNameOrFileName) {
    // The default form of toString would decode %20 to a space, hence FullyEncoded.
    const QStringList expected{"visionneuse", page.toString(QUrl::FullyEncoded)};
    EXPECT_EQ(DesktopApplications::commandFor("visionneuse", page), expected);
    EXPECT_EQ(DesktopApplications::commandFor("org.exemple.Visionneuse", page), expected);
}

// Each name fails for its own reason: Autre belongs to an action, Viewer is only a translated
// name, Cachee is hidden, Lien is a link, and an empty name matches nothing.
TEST_F(DesktopEntries, OnlyTheMainGroupOfShownApplications) {
    EXPECT_FALSE(DesktopApplications::commandFor("Autre", page).has_value());
    EXPECT_FALSE(DesktopApplications::commandFor("Viewer", page).has_value());
    EXPECT_FALSE(DesktopApplications::commandFor("Cachee", page).has_value());
    EXPECT_FALSE(DesktopApplications::commandFor("Lien", page).has_value());
    EXPECT_FALSE(DesktopApplications::commandFor("", page).has_value());
}

TEST_F(DesktopEntries, UnknownApplicationIsSaid) {
    EXPECT_EQ(DesktopApplications::open("Inconnue", page),
              "aucune application installee ne s'appelle Inconnue");
}

} // namespace
