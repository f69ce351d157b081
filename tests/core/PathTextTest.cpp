#include "core/PathText.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

TEST(PathText, RefusesEveryControlCharacter) {
    for (const char16_t c : {u'\0', u'\x01', u'\t', u'\n', u'\r', u'\x1b', u'\x7f', u'\x85'}) {
        const QString path = QStringLiteral("a/") + QChar(c) + QStringLiteral("b");
        EXPECT_TRUE(PathText::hasControlCharacter(path)) << int(c);
    }
}

TEST(PathText, AcceptsOrdinaryNames) {
    for (const char* path : {"", "/", "a b/c.txt", "été/日本/🙂.md", "..", "a\\b"})
        EXPECT_FALSE(PathText::hasControlCharacter(QString::fromUtf8(path))) << path;
}

} // namespace
