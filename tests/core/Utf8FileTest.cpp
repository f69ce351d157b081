/*
 * Writes small byte sequences to real files and checks what Utf8File::readStart gives back for a
 * byte limit: the text, whether it was cut, and the size of the whole file. A second test hands it
 * a folder, an absent path and a named pipe, none of which may give a start. Each test works in
 * its own QTemporaryDir, deleted with its content when the test ends.
 */
#include "core/Utf8File.h"

#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct StartCase {
    const char* name;
    QByteArray bytes;
    // Counted in bytes, not characters: in "ab\xc3\xa9z" the é ends at byte 4, so a limit of 3
    // gives only "ab".
    qint64 limit;
    std::optional<QString> text; // nothing: not readable as UTF-8
    bool cut;
};

class Utf8FileStart : public testing::TestWithParam<StartCase> {};

TEST_P(Utf8FileStart, ReadsAtMostTheLimitWithoutSplittingACharacter) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("f.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes);
    // Closing flushes QFile's buffer; readStart is given only the path and could otherwise find
    // fewer bytes than the case holds.
    file.close();

    const std::optional<Utf8File::Start> start = Utf8File::readStart(path, GetParam().limit);
    // Stops the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(start.has_value(), GetParam().text.has_value());
    if (!start) return;
    EXPECT_EQ(start->text, *GetParam().text);
    EXPECT_EQ(start->cut, GetParam().cut);
    EXPECT_EQ(start->totalBytes, GetParam().bytes.size());
}

// A sequence broken by the limit is dropped and the text before it kept, but one broken by the end
// of the file, "ab\xc3" with a limit of 10, makes the whole read give nothing. An invalid byte
// past the limit does not count.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8FileStart,
    testing::Values(
        StartCase{"Shorter", "abc", 10, QStringLiteral("abc"), false},
        StartCase{"ExactlyTheLimit", "abcd", 4, QStringLiteral("abcd"), false},
        StartCase{"Longer", "abcdef", 4, QStringLiteral("abcd"), true},
        StartCase{"Empty", "", 4, QString(), false},
        StartCase{"TwoByteCharacterSplit", "ab\xc3\xa9z", 3, QStringLiteral("ab"), true},
        StartCase{"TwoByteCharacterWhole", "ab\xc3\xa9z", 4, QStringLiteral("abé"), true},
        StartCase{"ThreeByteCharacterSplitAfterOne", "a\xe2\x82\xac", 2, QStringLiteral("a"), true},
        StartCase{"ThreeByteCharacterSplitAfterTwo", "a\xe2\x82\xacz", 3, QStringLiteral("a"),
                  true},
        StartCase{"FourByteCharacterSplitAfterThree", "a\xf0\x9f\x98\x80z", 4, QStringLiteral("a"),
                  true},
        StartCase{"FourByteCharacterWhole", "a\xf0\x9f\x98\x80z", 5,
                  QStringLiteral("a") + QString::fromUtf8("\xf0\x9f\x98\x80"), true},
        StartCase{"InvalidInsideThePart", "a\xffz...", 3, std::nullopt, false},
        StartCase{"InvalidOnlyBeyondThePart", "abc\xff", 3, QStringLiteral("abc"), true},
        StartCase{"CutSequenceAtTheVeryEnd", "ab\xc3", 10, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8File, StartOfWhatIsNoRegularFileIsNothing) {
    QTemporaryDir folder;
    EXPECT_FALSE(Utf8File::readStart(folder.path(), 10));
    EXPECT_FALSE(Utf8File::readStart(folder.filePath(QStringLiteral("absent")), 10));
    const QString pipe = folder.filePath(QStringLiteral("tube"));
    // Nobody opens this pipe for writing, so a plain blocking open for reading would hang the test
    // rather than fail it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(Utf8File::readStart(pipe, 10));
}

} // namespace
