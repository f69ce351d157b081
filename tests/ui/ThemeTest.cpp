/*
 * Pins the exact values of the design tokens, first through the C++ functions of Theme and then
 * through the QML singleton. Two parameterised suites run one check over a table of cases: plain
 * colours in the first, name lookups in the second. Single tests cover the values with another
 * shape, namely the translucent accent, the gradient, the radii, the label font and the ordered
 * palette. The last test evaluates an inline QML object and reads its properties back, so a token
 * changed on purpose has to be changed in these tables too.
 */
#include "ui/controls/Theme.h"

#include "QmlTestWindow.h"

#include <QQmlComponent>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// A statically linked QML plugin has to be referenced from the executable, or the import of
// Korvu.Controls in the last test may not resolve.
Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)

namespace {

struct TokenCase {
    std::string name;
    // A pointer to the token function, so the colour is fetched while the test runs and not while
    // the case table is built.
    QColor (*token)();
    QString hex;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TokenCase; without it a failing case is printed as raw bytes.
void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.name;
}

class ThemeColour : public testing::TestWithParam<TokenCase> {};

TEST_P(ThemeColour, HasItsValueAndIsOpaque) {
    const QColor color = GetParam().token();
    // name() gives lower-case #rrggbb and leaves alpha out, so the expected strings must be lower
    // case and opacity needs its own check.
    EXPECT_EQ(color.name(), GetParam().hex);
    EXPECT_EQ(color.alpha(), 255);
    EXPECT_EQ(color.spec(), QColor::Rgb);
}

// The last argument turns each case name into the test's suffix, as in
// Tokens/ThemeColour.HasItsValueAndIsOpaque/bg. Names must therefore be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ThemeColour,
    testing::Values(TokenCase{"bg", Theme::bg, "#121316"},
                    TokenCase{"panel", Theme::panel, "#16181c"},
                    TokenCase{"surface", Theme::surface, "#1c1f24"},
                    TokenCase{"surfaceHover", Theme::surfaceHover, "#23272e"},
                    TokenCase{"border", Theme::border, "#20242b"},
                    TokenCase{"borderStrong", Theme::borderStrong, "#2c323c"},
                    TokenCase{"text", Theme::text, "#e6e8ec"},
                    TokenCase{"textSecondary", Theme::textSecondary, "#9ba3af"},
                    TokenCase{"textTertiary", Theme::textTertiary, "#646c79"},
                    TokenCase{"accent", Theme::accent, "#4ecdc4"},
                    TokenCase{"success", Theme::success, "#5fd08a"},
                    TokenCase{"warning", Theme::warning, "#e2b14f"},
                    TokenCase{"danger", Theme::danger, "#e8685f"},
                    TokenCase{"diffAdd", Theme::diffAdd, "#5fd08a"},
                    TokenCase{"diffRemove", Theme::diffRemove, "#e8685f"}),
    [](const testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

TEST(ThemeTest, AccentSoftIsTheAccentAtFourteenPercent) {
    const QColor soft = Theme::accentSoft();
    // rgb() reports an opaque value whatever the alpha, so this compares the three channels alone.
    EXPECT_EQ(soft.rgb(), Theme::accent().rgb());
    // The tolerance leaves room for alpha rounded to 8 bits: 36/255 is 0.1412 and passes, while
    // 35/255 is 0.1373 and fails.
    EXPECT_NEAR(soft.alphaF(), 0.14, 0.002);
}

TEST(ThemeTest, AccentGradientRunsFromLightTopToDarkBottom) {
    const QGradientStops stops = Theme::accentGradient();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops[0].first, 0.0);
    // HexArgb puts alpha first, so the leading ff also checks that the stop is opaque.
    EXPECT_EQ(stops[0].second.name(QColor::HexArgb), "#ff5cd8cf");
    EXPECT_EQ(stops[1].first, 1.0);
    EXPECT_EQ(stops[1].second.name(QColor::HexArgb), "#ff3eb9af");
}

TEST(ThemeTest, RadiiAndSectionLabel) {
    EXPECT_EQ(Theme::R::sm, 6);
    EXPECT_EQ(Theme::R::md, 9);
    EXPECT_EQ(Theme::R::lg, 13);
    EXPECT_EQ(Theme::R::xl, 18);
    const QFont label = Theme::sectionLabel();
    // pixelSize() is -1 for a font sized in points, so this also requires a size set in pixels.
    EXPECT_EQ(label.pixelSize(), 10);
    EXPECT_EQ(label.weight(), QFont::DemiBold);
}

TEST(ThemeTest, FolderPaletteHasItsEightColoursInOrder) {
    const QList<std::pair<QString, QString>> expected{
        {"turquoise", "#4ecdc4"}, {"vert", "#7bc98a"}, {"ambre", "#ddb060"},
        {"corail", "#e08e85"},    {"rose", "#d990b4"}, {"violet", "#a794e8"},
        {"indigo", "#8aa0e8"},    {"bleu", "#74b3dc"},
    };
    const QList<Theme::DossierCouleur>& palette = Theme::dossierCouleurs();
    // Stops the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(palette.size(), expected.size());
    for (qsizetype i = 0; i < palette.size(); ++i) {
        SCOPED_TRACE(expected[i].first.toStdString());
        EXPECT_EQ(palette[i].name, expected[i].first);
        EXPECT_EQ(palette[i].color.name(), expected[i].second);
        EXPECT_EQ(palette[i].color.alpha(), 255);
    }
    // Comparing QColor objects covers alpha and colour spec too, which the hex names above do not.
    EXPECT_EQ(palette[0].color, Theme::accent());
}

struct CouleurCase {
    std::string name;
    // nullopt means no name was given, a separate case from the empty string.
    std::optional<QString> given;
    std::optional<QString> expected;
};

void PrintTo(const CouleurCase& c, std::ostream* os) {
    *os << c.name;
}

class CouleurDossier : public testing::TestWithParam<CouleurCase> {};

TEST_P(CouleurDossier, FindsTheExactName) {
    const std::optional<QColor> color = Theme::couleurDossier(GetParam().given);
    // Once both sides agree on having a value, a found colour guarantees that expected can be
    // dereferenced below.
    ASSERT_EQ(color.has_value(), GetParam().expected.has_value());
    if (color) EXPECT_EQ(color->name(), *GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CouleurDossier,
    testing::Values(CouleurCase{"Vert", "vert", "#7bc98a"},
                    CouleurCase{"TurquoiseIsTheAccent", "turquoise", "#4ecdc4"},
                    CouleurCase{"LastOfThePalette", "bleu", "#74b3dc"},
                    CouleurCase{"CapitalLetterIsAnotherName", "Vert", std::nullopt},
                    CouleurCase{"SurroundingSpaceIsAnotherName", " vert", std::nullopt},
                    CouleurCase{"EmptyName", "", std::nullopt},
                    CouleurCase{"NoName", std::nullopt, std::nullopt},
                    CouleurCase{"OutsideThePalette", "rouge", std::nullopt}),
    [](const testing::TestParamInfo<CouleurCase>& info) { return info.param.name; });

// The views read the same values through the Theme singleton.
TEST(ThemeTest, ViewsSeeTheTokensThroughTheSingleton) {
    QmlTestWindow::setUpRendering();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The lookups that should fail are reduced to booleans inside QML. The strict !== undefined
    // means that a lookup returning null would count as found.
    component.setData(R"(
        import QtQuick
        import Korvu.Controls
        QtObject {
            property color bg: Theme.bg
            property color accentSoft: Theme.accentSoft
            property color gradientTop: Theme.accentGradientTop
            property real md: Theme.R.md
            property int labelSize: Theme.sectionLabel.pixelSize
            property int paletteSize: Theme.dossierCouleurs.length
            property string firstName: Theme.dossierCouleurs[0].name
            property var vert: Theme.couleurDossier("vert")
            property bool capitalFound: Theme.couleurDossier("Vert") !== undefined
            property bool nullFound: Theme.couleurDossier(null) !== undefined
            property bool emptyFound: Theme.couleurDossier("") !== undefined
        })",
                      QUrl(QStringLiteral("qrc:/tests/Theme.qml")));
    // create() returns null when the QML has errors, and the caller owns the result. Declared
    // after the engine, the object is destroyed before it.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("bg").value<QColor>(), Theme::bg());
    EXPECT_EQ(object->property("accentSoft").value<QColor>(), Theme::accentSoft());
    EXPECT_EQ(object->property("gradientTop").value<QColor>().name(), "#5cd8cf");
    EXPECT_EQ(object->property("md").toDouble(), 9);
    EXPECT_EQ(object->property("labelSize").toInt(), 10);
    EXPECT_EQ(object->property("paletteSize").toInt(), 8);
    EXPECT_EQ(object->property("firstName").toString(), "turquoise");
    // Had the lookup found nothing, the conversion would give an invalid colour, whose name is
    // #000000, and the comparison would fail.
    EXPECT_EQ(object->property("vert").value<QColor>().name(), "#7bc98a");
    EXPECT_FALSE(object->property("capitalFound").toBool());
    EXPECT_FALSE(object->property("nullFound").toBool());
    EXPECT_FALSE(object->property("emptyFound").toBool());
}

} // namespace
