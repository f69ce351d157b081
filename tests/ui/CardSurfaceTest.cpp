/*
 * Checks that the reduced image CardSurface::strip gives for a card can be stretched back into the
 * card that CardSurface::paintWhole paints in full. The parameterised tests do the stretching on
 * the CPU, first across with stretched and then down with stretchedDown, and compare the pixels.
 * Another test uses image cache keys to see which cards share a strip. The window test loads the
 * QML item, changes its properties step by step and compares each grabbed frame with a fresh
 * paintWhole of the item's current size and look.
 */
#include "ui/controls/CardSurface.h"

#include "QmlTestWindow.h"

#include <QPainter>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

// Pulls in the statically linked plugin so that "import Korvu.Controls" resolves in the window
// test. It stays outside the unnamed namespace because it refers to a symbol defined in the
// plugin's library.
Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)

namespace {

// One card and the form its strip must take. The flags are independent: whole expects no repeated
// column (middle below zero), tall expects stretched bands (top not below zero), and a narrow tall
// card has both.
struct StripCase {
    const char* name;
    QSizeF size;
    qreal ratio;
    qreal radius;
    qreal inset;
    QColor fill;
    bool whole;
    bool tall = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StripCase. Failures then show the case's name instead of the bytes of the struct.
void PrintTo(const StripCase& c, std::ostream* os) {
    *os << c.name;
}

// The strip laid out at the card's width: its left columns, its middle column repeated, its right
// columns.
QImage stretched(const CardSurface::Strip& strip, int width) {
    if (strip.middle < 0) return strip.image;
    const QImage& image = strip.image;
    // The columns after the repeated one, kept at the card's right edge. With an image 31 wide and
    // middle 15, right is 15; at width 212, columns 15 to 196 repeat column 15 and column 197
    // reads column 16.
    const int right = image.width() - strip.middle - 1;
    QImage out(width, image.height(), image.format());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            const int from = x < strip.middle     ? x
                             : x >= width - right ? image.width() - (width - x)
                                                  : strip.middle;
            out.setPixel(x, y, image.pixel(from, y));
        }
    }
    return out;
}

// A tall card's short image laid out at the card's height, as a linear filter draws it: its top
// rows, its first band stretched down to the centre, its second to its bottom rows, which follow.
QImage stretchedDown(const CardSurface::Strip& strip, const QImage& across, int height) {
    if (strip.top < 0) return across;
    const int top = strip.top;
    const int band = strip.band;
    // The short image is top rows, two bands of equal height, then bottom rows, so the bottom is
    // whatever remains.
    const int bottom = across.height() - top - 2 * band;
    QImage out(across.width(), height, across.format());
    // Sampling at pixel centres can ask for a row just above the first, as when top is 0, so the
    // position is held within the image.
    const auto row = [&](double at) { return std::clamp(at, 0.0, double(across.height() - 1)); };
    for (int y = 0; y < height; ++y) {
        double from = y;
        // The bottom is tested first, so the later branches see only head and band rows. With top
        // 20, band 80, bottom 20 and height 900, row 880 reads row 180, row 449 reads about 99.41
        // and row 450 about 99.59, so the bands meet smoothly at the centre.
        if (y >= height - bottom)
            from = y - (height - across.height());
        else if (y >= top && y < height / 2.0)
            from = top + (y + 0.5 - top) * band / (height / 2.0 - top) - 0.5;
        else if (y >= top)
            from = top + band + (y + 0.5 - height / 2.0) * band / (height / 2.0 - bottom) - 0.5;
        const double at = row(from);
        const int low = int(at);
        // On the last row there is no next one to blend with, so it blends with itself.
        const int high = std::min(low + 1, across.height() - 1);
        const double share = at - low;
        for (int x = 0; x < across.width(); ++x) {
            const QRgb a = across.pixel(x, low);
            const QRgb b = across.pixel(x, high);
            const auto mix = [share](int p, int q) {
                return int(std::lround(p + (q - p) * share));
            };
            out.setPixel(x, y,
                         qRgba(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)),
                               mix(qBlue(a), qBlue(b)), mix(qAlpha(a), qAlpha(b))));
        }
    }
    return out;
}

// The largest difference of one channel between two images of one size.
int largestChannelDifference(const QImage& a, const QImage& b) {
    // One more than any channel can differ by, so a size mismatch exceeds every tolerance.
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

class CardStrip : public testing::TestWithParam<StripCase> {};

TEST_P(CardStrip, StretchedAcrossItIsTheWholeCard) {
    const StripCase& c = GetParam();
    const QImage whole = CardSurface::paintWhole(c.size, c.ratio, c.radius, c.fill, c.inset);
    ASSERT_FALSE(whole.isNull());
    const CardSurface::Strip strip = CardSurface::strip(c.size, c.ratio, c.radius, c.fill, c.inset);
    ASSERT_FALSE(strip.image.isNull());
    EXPECT_EQ(strip.middle < 0, c.whole);
    if (!c.whole) EXPECT_LT(strip.image.width(), whole.width());
    // A tall card is painted short, whatever its height.
    EXPECT_EQ(strip.top >= 0, c.tall);
    // Counted in image pixels, so the limit holds at twice the density too.
    if (c.tall) EXPECT_LE(strip.image.height(), 200);
    // Repeating a column copies pixels, so the result must match exactly; blending rows rounds, so
    // tall cards get a tolerance of 2. The width is restored before the height, and a strip with
    // no middle passes through stretched unchanged.
    if (!c.tall)
        EXPECT_EQ(stretched(strip, whole.width()), whole);
    else // its stretched bands are as a linear filter makes them
        EXPECT_LE(largestChannelDifference(
                      stretchedDown(strip, stretched(strip, whole.width()), whole.height()), whole),
                  2);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, CardStrip,
    testing::Values(
        StripCase{"ACard", {212, 112}, 1, 9, 6, QColor("#1c1f24"), false},
        StripCase{"TwiceTheDensity", {212, 112}, 2, 9, 6, QColor("#1c1f24"), false},
        StripCase{"OneAndAHalfTheDensity", {333, 71}, 1.5, 13, 6, QColor("#1c1f24"), false},
        StripCase{"NoRadiusNorInset", {200, 30}, 1, 0, 0, QColor("#1c1f24"), false},
        StripCase{"ARadiusBeyondHalfTheHeight", {300, 24}, 1, 40, 6, QColor("#1c1f24"), false},
        StripCase{"ATranslucentFill", {240, 60}, 1, 9, 6, QColor(255, 128, 0, 140), false},
        StripCase{"JustWideEnoughForAStrip", {36, 40}, 1, 9, 6, QColor("#1c1f24"), false},
        StripCase{"TooNarrowForAStrip", {35, 40}, 1, 9, 6, QColor("#1c1f24"), true},
        StripCase{"ATallCard", {212, 3700}, 1, 10, 6, QColor("#1c1f24"), false, true},
        StripCase{"ATallCardTwiceTheDensity", {212, 900}, 2, 9, 6, QColor("#1c1f24"), false, true},
        StripCase{
            "ATallTranslucentCard", {240, 1333}, 1, 9, 6, QColor(255, 128, 0, 140), false, true},
        StripCase{"ATallNarrowCard", {30, 800}, 1, 9, 6, QColor("#1c1f24"), true, true},
        StripCase{"JustShortOfTall", {212, 512}, 1, 9, 6, QColor("#1c1f24"), false, false}),
    [](const testing::TestParamInfo<StripCase>& info) { return info.param.name; });

// Equal cache keys mean the same image data, not merely equal pixels, so a strip repainted for the
// second width would fail. Each strip in the loop changes just one of height, ratio, radius, fill
// and inset, and must get its own image. An empty width gives a null image.
TEST(CardStripTest, CardsOfOneHeightAndLookShareOneImage) {
    const QColor fill("#1c1f24");
    const qint64 key = CardSurface::strip({300, 60}, 1, 9, fill, 6).image.cacheKey();
    EXPECT_EQ(CardSurface::strip({520, 60}, 1, 9, fill, 6).image.cacheKey(), key);
    for (const CardSurface::Strip& other :
         {CardSurface::strip({300, 61}, 1, 9, fill, 6),
          CardSurface::strip({300, 60}, 2, 9, fill, 6),
          CardSurface::strip({300, 60}, 1, 8, fill, 6),
          CardSurface::strip({300, 60}, 1, 9, QColor("#1c1f25"), 6),
          CardSurface::strip({300, 60}, 1, 9, fill, 5)})
        EXPECT_NE(other.image.cacheKey(), key);
    EXPECT_TRUE(CardSurface::strip({0, 60}, 1, 9, fill, 6).image.isNull());
}

class CardSurfaceWindowTest : public ::testing::Test {
protected:
    // Runs once, before the fixture's first window is constructed.
    static void SetUpTestSuite() { QmlTestWindow::setUpRendering(); }
    QmlTestWindow window{400, 200};
};

// How far the window's pixels in the item's place are from the whole card painted over black.
int largestDifference(const QImage& grab, QPoint at, const QImage& card) {
    int largest = 0;
    // Only what the window shows of it.
    for (int y = std::max(0, -at.y()); y < std::min(card.height(), grab.height() - at.y()); ++y) {
        for (int x = 0; x < std::min(card.width(), grab.width() - at.x()); ++x) {
            const QColor want = QColor::fromRgba(card.pixel(x, y)); // premultiplied, over black
            const QColor got = QColor::fromRgb(grab.pixel(at.x() + x, at.y() + y));
            largest = std::max({largest, std::abs(want.red() - got.red()),
                                std::abs(want.green() - got.green()),
                                std::abs(want.blue() - got.blue())});
        }
    }
    return largest;
}

TEST_F(CardSurfaceWindowTest, ShowsTheWholeCardAsItsSizeAndLookChange) {
    QQuickItem* card = window.load("import QtQuick\nimport Korvu.Controls\n"
                                   "CardSurface { x: 10; y: 20; width: 300; height: 80;"
                                   " radius: 9; inset: 6; fill: '#2a3a4a' }");
    ASSERT_NE(card, nullptr);
    // Steps build on one another: a property keeps its value until a later step sets it, so the
    // order matters. The last step needs the height of 900 from the one before it to leave the
    // foot in view.
    const struct Step {
        const char* what;
        const char* property;
        QVariant value;
    } steps[] = {
        {"first shown", nullptr, {}},
        {"narrower", "width", 180},
        {"too narrow for a strip", "width", 30},
        {"wider again", "width", 360},
        {"taller", "height", 120},
        {"another fill", "fill", QColor(0xc0, 0x60, 0x20)},
        {"another radius", "radius", 20},
        // Painted short and stretched: its head, then its foot brought into the window.
        {"tall", "height", 900},
        {"the foot of a tall card", "y", -720},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // setProperty returns false for a name the item doesn't declare, so a misspelt property
        // stops the test here.
        if (step.property) ASSERT_TRUE(card->setProperty(step.property, step.value));
        // The grab must follow frames rendered after the change, or it could show the previous
        // step.
        ASSERT_TRUE(window.waitForFrames());
        // Size and look are read back from the item, so the expected card follows every step. It
        // is painted at ratio 1 because largestDifference matches item units to grabbed pixels one
        // to one.
        const QImage whole = CardSurface::paintWhole(
            card->size(), 1, card->property("radius").toReal(),
            card->property("fill").value<QColor>(), card->property("inset").toReal());
        // Rounding of the stretch at the seams may move a channel by a step or two.
        EXPECT_LE(
            largestDifference(window.window()->grabWindow(), card->position().toPoint(), whole), 2);
    }
}

} // namespace
