#include "ui/controls/Theme.h"

#include <gtest/gtest.h>

TEST(ThemeTest, FolderPaletteHasItsEightColoursInOrder) {
    const QList<std::pair<QString, QString>> expected{
        {"turquoise", "#4ecdc4"}, {"vert", "#7bc98a"}, {"ambre", "#ddb060"},
        {"corail", "#e08e85"},    {"rose", "#d990b4"}, {"violet", "#a794e8"},
        {"indigo", "#8aa0e8"},    {"bleu", "#74b3dc"},
    };
    const QList<Theme::DossierCouleur>& palette = Theme::dossierCouleurs();
    ASSERT_EQ(palette.size(), expected.size());
    for (qsizetype i = 0; i < palette.size(); ++i) {
        SCOPED_TRACE(expected[i].first.toStdString());
        EXPECT_EQ(palette[i].name, expected[i].first);
        EXPECT_EQ(palette[i].color.name(), expected[i].second);
        EXPECT_EQ(palette[i].color.alpha(), 255);
    }
}
