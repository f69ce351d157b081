/*
 * Checks the symbol icon at two levels: the static functions that find, draw and cache an image,
 * and the QML item as it appears in a window. The first tests need no window and look at the
 * returned images directly. The window tests load a snippet of QML, wait for frames, grab the
 * window and compare it pixel by pixel with what SymbolIcon::render gives for the same name, size
 * and colour. That comparison proves the item against render, while the earlier tests check render
 * itself.
 */
#include "ui/controls/SymbolIcon.h"

#include "QmlTestWindow.h"

#include <QFile>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// Pulls in the static QML plugin, which the import of Korvu.Controls in the snippets below relies
// on.
Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)

namespace {

// The symbol names of the map file, in its order.
QStringList mappedSymbols() {
    QFile map(QStringLiteral(KORVU_SOURCE_DIR "/src/ui/controls/symbols/SymbolMap.txt"));
    // An unreadable map gives an empty list, which the caller asserts against; otherwise its loop
    // would run zero times and pass.
    if (!map.open(QIODevice::ReadOnly)) return {};
    QStringList symbols;
    for (const QString& line : QString::fromUtf8(map.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // Only the first field counts. The name must start the line, since leading blanks would
        // make that field empty.
        symbols.append(line.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0));
    }
    return symbols;
}

// Every pixel that is not clear has the colour; returns how many are not clear.
int paintedPixels(const QImage& image, const QColor& color) {
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgba(image.pixel(x, y));
            if (pixel.alpha() == 0) continue;
            ++painted;
            // Only opaque pixels are compared. In a premultiplied image a half-clear edge pixel
            // holds scaled channels: at alpha 128, a red of 0x4E is stored as about 0x27.
            if (pixel.alpha() == 255) EXPECT_EQ(pixel.rgb(), color.rgb()) << "at " << x << "," << y;
        }
    }
    return painted;
}

TEST(SymbolIconTest, EveryMappedSymbolIsBundledAndDrawsInItsColour) {
    const QStringList symbols = mappedSymbols();
    ASSERT_FALSE(symbols.isEmpty());
    const QColor tint(0x4E, 0xCD, 0xC4);
    for (const QString& symbol : symbols) {
        SCOPED_TRACE(symbol.toStdString());
        // An assertion here ends the whole test at the first missing symbol; the trace above tells
        // which one it was.
        ASSERT_TRUE(SymbolIcon::symbolFile(symbol).has_value());
        const QImage image = SymbolIcon::render(symbol, QSize(32, 32), tint);
        ASSERT_EQ(image.size(), QSize(32, 32));
        const int painted = paintedPixels(image, tint);
        // Together the two bounds rule out an empty image and a filled square: 21 to 1,023 of the
        // 1,024 pixels may be painted.
        EXPECT_GT(painted, 20);
        EXPECT_LT(painted, 32 * 32);
    }
}

// The test above walks the map itself, so it can't notice a symbol dropped from it. This list is
// kept apart from the map for that reason, and a name has to be added here by hand.
TEST(SymbolIconTest, TheWindowsSymbolsAreMapped) {
    const QStringList used{"checkmark",
                           "chevron.up.chevron.down",
                           "chevron.left",
                           "pip",
                           "sparkles.rectangle.stack",
                           "minus.magnifyingglass",
                           "plus.magnifyingglass",
                           "arrow.counterclockwise",
                           "arrow.up.forward.app",
                           "safari",
                           "paintbrush",
                           "chevron.left.forwardslash.chevron.right",
                           "swift",
                           "curlybraces",
                           "doc.plaintext",
                           "photo",
                           "film",
                           "waveform",
                           "doc"};
    for (const QString& symbol : used)
        EXPECT_TRUE(SymbolIcon::symbolFile(symbol).has_value()) << symbol.toStdString();
}

// The two paths end in checkmark, a symbol that does exist, so what is tested there is the refusal
// of a path and not of an unknown symbol.
TEST(SymbolIconTest, UnknownOrPathLikeNamesDrawNothing) {
    for (const QString& name :
         {QStringLiteral("no.such.symbol"), QString(), QStringLiteral("../symbols/checkmark"),
          QStringLiteral("/Korvu/Controls/symbols/checkmark")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(SymbolIcon::symbolFile(name).has_value());
        EXPECT_TRUE(SymbolIcon::render(name, QSize(16, 16), Qt::white).isNull());
    }
}

TEST(SymbolIconTest, AnEmptySizeDrawsNothing) {
    EXPECT_TRUE(SymbolIcon::render(QStringLiteral("checkmark"), QSize(0, 0), Qt::white).isNull());
}

TEST(SymbolIconTest, TheSameSymbolIsReadOnceAndShared) {
    const QColor tint(0x4E, 0xCD, 0xC4);
    const QImage first = SymbolIcon::cachedRender(QStringLiteral("doc"), QSize(24, 24), tint);
    const QImage again = SymbolIcon::cachedRender(QStringLiteral("doc"), QSize(24, 24), tint);
    // Null images all have the cache key 0, so without this check two failed renders would pass as
    // one shared image.
    ASSERT_FALSE(first.isNull());
    // One image, not two equal ones: the second call did not read the file again.
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    // Image equality compares pixels, not keys, so the cached image has to look just like a fresh
    // render.
    EXPECT_EQ(first, SymbolIcon::render(QStringLiteral("doc"), QSize(24, 24), tint));
    // Another colour, size or symbol is another image.
    for (const QImage& other :
         {SymbolIcon::cachedRender(QStringLiteral("doc"), QSize(24, 24), Qt::red),
          SymbolIcon::cachedRender(QStringLiteral("doc"), QSize(48, 48), tint),
          SymbolIcon::cachedRender(QStringLiteral("photo"), QSize(24, 24), tint)}) {
        ASSERT_FALSE(other.isNull());
        EXPECT_NE(other.cacheKey(), first.cacheKey());
    }
    EXPECT_TRUE(
        SymbolIcon::cachedRender(QStringLiteral("no.such.symbol"), QSize(24, 24), tint).isNull());
}

// The window's pixels in a rectangle, against what the image drawn over the black window gives;
// returns how many pixels the image paints.
int expectShows(const QImage& grab, const QRect& rect, const QImage& image) {
    // A null image asks for plain black over the whole rectangle, and the count is then 0.
    if (!image.isNull()) EXPECT_EQ(rect.size(), image.size());
    int painted = 0;
    for (int y = 0; y < rect.height(); ++y) {
        for (int x = 0; x < rect.width(); ++x) {
            // Premultiplied over black: the colour channels as they are (the image is
            // premultiplied, and so is what pixel() gives).
            const QRgb expected = image.isNull() ? qRgb(0, 0, 0) : image.pixel(x, y);
            const QRgb shown = grab.pixel(rect.x() + x, rect.y() + y);
            // Counts what the expected image paints, not what the window shows. Callers use it to
            // make sure the comparison was not between two blank areas.
            if (!image.isNull() && qAlpha(expected) > 0) ++painted;
            const QColor want = QColor::fromRgba(expected);
            const QColor got = QColor::fromRgb(shown);
            const int off =
                std::max({std::abs(want.red() - got.red()), std::abs(want.green() - got.green()),
                          std::abs(want.blue() - got.blue())});
            // Leaves room for rounding in the drawing: 0x43 shown for 0x40 passes, 0x44 is off by
            // 4 and fails.
            if (off > 3) {
                ADD_FAILURE() << "at " << x << "," << y << " off by " << off;
                // One failure is enough: a shifted symbol would otherwise report hundreds of
                // pixels. The count returned is then partial.
                return painted;
            }
        }
    }
    return painted;
}

class SymbolIconWindowTest : public ::testing::Test {
protected:
    // Runs once, before the first test object and the window it holds are constructed.
    static void SetUpTestSuite() { QmlTestWindow::setUpRendering(); }
    QmlTestWindow window;
};

TEST_F(SymbolIconWindowTest, ShowsItsSymbolCentredAndFollowsColourAndName) {
    // A wide item: the square stands in its middle.
    QQuickItem* icon = window.load("import QtQuick\nimport Korvu.Controls\n"
                                   "SymbolIcon { x: 10; y: 20; width: 48; height: 32;"
                                   " name: 'checkmark'; color: '#ff4000' }");
    ASSERT_NE(icon, nullptr);
    // The item is 48 by 32, so the square has a side of 32 and the 16 pixels left over split into
    // 8 on each side.
    const QRect square(10 + 8, 20, 32, 32);
    // The steps run on one item and build on each other: the name change expects the green set by
    // the colour change, so their order matters.
    const struct Step {
        const char* what;
        // Null for the first step, which checks the item as it was loaded.
        const char* property;
        QVariant value;
        QString name;
        QColor color;
    } steps[] = {
        {"first shown", nullptr, {}, QStringLiteral("checkmark"), QColor(0xff, 0x40, 0x00)},
        {"colour change", "color", QColor(0x20, 0xc0, 0x60), QStringLiteral("checkmark"),
         QColor(0x20, 0xc0, 0x60)},
        {"name change", "name", QStringLiteral("doc"), QStringLiteral("doc"),
         QColor(0x20, 0xc0, 0x60)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.property) ASSERT_TRUE(icon->setProperty(step.property, step.value));
        ASSERT_TRUE(window.waitForFrames());
        const QImage expected = SymbolIcon::render(step.name, QSize(32, 32), step.color);
        ASSERT_FALSE(expected.isNull());
        const QImage grab = window.window()->grabWindow();
        EXPECT_GT(expectShows(grab, square, expected), 20);
        // Nothing outside the square.
        EXPECT_EQ(expectShows(grab, QRect(10, 20, 8, 32), QImage()), 0);
        // The strips cover x 10 to 17 and 50 to 57, the rest of the item's width. The returned 0
        // is certain for a null image; a stray pixel shows up as the failure recorded inside the
        // helper.
        EXPECT_EQ(expectShows(grab, QRect(10 + 40, 20, 8, 32), QImage()), 0);
    }
}

TEST_F(SymbolIconWindowTest, AnUnknownNameDrawsNothing) {
    QQuickItem* icon = window.load("import QtQuick\nimport Korvu.Controls\n"
                                   "SymbolIcon { width: 32; height: 32;"
                                   " name: 'checkmark'; color: 'white' }");
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(window.waitForFrames());
    const QImage shown = SymbolIcon::render(QStringLiteral("checkmark"), QSize(32, 32), Qt::white);
    // Proves that the symbol was on screen first, so the black found at the end comes from the
    // name change.
    EXPECT_GT(expectShows(window.window()->grabWindow(), QRect(0, 0, 32, 32), shown), 20);
    // The icon that was drawn goes away too.
    ASSERT_TRUE(icon->setProperty("name", QStringLiteral("no.such.symbol")));
    ASSERT_TRUE(window.waitForFrames());
    EXPECT_TRUE(qobject_cast<SymbolIcon*>(icon)->image().isNull());
    EXPECT_EQ(expectShows(window.window()->grabWindow(), QRect(0, 0, 32, 32), QImage()), 0);
}

TEST_F(SymbolIconWindowTest, IconsOfOneSymbolShareOneImage) {
    QQuickItem* row = window.load("import QtQuick\nimport Korvu.Controls\n"
                                  "Row { Repeater { model: 6; SymbolIcon { width: 20; height: 20;"
                                  " name: index < 5 ? 'photo' : 'film'; color: 'white' } } }");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(window.waitForFrames());
    QList<qint64> keys;
    for (QQuickItem* child : row->childItems()) {
        // The Repeater is itself a child item of the row; the cast leaves it out.
        if (auto* icon = qobject_cast<SymbolIcon*>(child)) keys.append(icon->image().cacheKey());
    }
    // Guards the fixed indexes below. Keys 0 to 4 belong to photo and key 5 to film, as the
    // children come in model order.
    ASSERT_EQ(keys.size(), 6);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(keys[i], keys[0]);
    EXPECT_NE(keys[5], keys[0]);
}

} // namespace
