#include "ui/controls/SymbolIcon.h"

#include <QFile>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)

namespace {

// The symbol names of the map file, in its order.
QStringList mappedSymbols() {
    QFile map(QStringLiteral(KORVU_SOURCE_DIR "/src/ui/controls/symbols/SymbolMap.txt"));
    if (!map.open(QIODevice::ReadOnly)) return {};
    QStringList symbols;
    for (const QString& line : QString::fromUtf8(map.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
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
        ASSERT_TRUE(SymbolIcon::symbolFile(symbol).has_value());
        const QImage image = SymbolIcon::render(symbol, QSize(32, 32), tint);
        ASSERT_EQ(image.size(), QSize(32, 32));
        const int painted = paintedPixels(image, tint);
        EXPECT_GT(painted, 20);
        EXPECT_LT(painted, 32 * 32);
    }
}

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

} // namespace
