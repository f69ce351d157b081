/*
 * Checks how records are read from disk and put aside when damaged. A table of file contents goes
 * through readRecord with a parser for arrays of numbers, and each row states whether the outcome
 * is read, missing or unreadable. Later tests give readJson and readText folders, dangling links
 * and bytes that are not text, then check that keepAside moves a bad file beside its old place
 * with its bytes intact. Each test works in a temporary folder of its own, so they share no state.
 */
#include "core/RecordFile.h"

#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using RecordFile::State;

// A record that must be a JSON array of numbers.
std::optional<QList<int>> numbers(const QJsonDocument& document) {
    if (!document.isArray()) return std::nullopt;
    QList<int> list;
    for (const QJsonValue& value : document.array()) {
        // One element of another type refuses the whole array instead of being skipped: [1,"deux"]
        // is valid JSON but gives nothing here, and readRecord then reports it as unreadable.
        if (!value.isDouble()) return std::nullopt;
        list.append(value.toInt());
    }
    return list;
}

struct ReadCase {
    const char* name;
    std::optional<QByteArray> bytes; // nothing: no file
    State state;
};

// GoogleTest finds this overload through the argument's type and prints the case's name in
// failures instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordFileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(RecordFileRead, TellsUnreadableFromMissing) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("r.json"));
    // An empty but present value still writes a file of zero bytes; only nullopt leaves the path
    // bare. That keeps the Empty row (unreadable) apart from Missing.
    if (GetParam().bytes) writeFile(path, *GetParam().bytes);
    const RecordFile::Record<QList<int>> read = RecordFile::readRecord<QList<int>>(path, numbers);
    EXPECT_EQ(read.state, GetParam().state);
    // A refused record hands back no partial value: for [1,"deux"] the 1 already parsed must not
    // show up in the list.
    if (read.state != State::read) EXPECT_TRUE(read.value.isEmpty());
    // Whatever it holds, a read never changes the file.
    if (GetParam().bytes) EXPECT_EQ(contentOf(path), *GetParam().bytes);
}

// The explicit lengths 11 and 9 keep the NUL bytes. A QByteArray made from a bare literal stops at
// the first NUL, so NulInside would shrink to a cut-off array and no longer test a NUL within a
// string.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordFileRead,
    testing::Values(ReadCase{"Missing", std::nullopt, State::missing},
                    ReadCase{"Whole", QByteArray("[1,2,3]"), State::read},
                    ReadCase{"EmptyArray", QByteArray("[]"), State::read},
                    ReadCase{"CutShort", QByteArray("[1,2,"), State::unreadable},
                    ReadCase{"NotJson", QByteArray("bonjour"), State::unreadable},
                    ReadCase{"Empty", QByteArray(""), State::unreadable},
                    ReadCase{"WrongType", QByteArray("{\"a\":1}"), State::unreadable},
                    ReadCase{"WrongElement", QByteArray("[1,\"deux\"]"), State::unreadable},
                    ReadCase{"Binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11),
                             State::unreadable},
                    ReadCase{"NotUtf8", QByteArray("[1,\"d\xe9ux\"]"), State::unreadable},
                    ReadCase{"NulInside", QByteArray("[1,\"a\0b\"]", 9), State::unreadable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordFile, AFolderOrADanglingLinkInPlaceIsUnreadableNotMissing) {
    QTemporaryDir folder;
    const QString dir = folder.filePath(QStringLiteral("dir.json"));
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_EQ(RecordFile::readJson(dir).state, State::unreadable);
    const QString link = folder.filePath(QStringLiteral("link.json"));
    // QFileInfo::exists follows links and gives false when the target is absent, so that call
    // alone can't tell this link from a missing file.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("nowhere")), link));
    EXPECT_EQ(RecordFile::readText(link).state, State::unreadable);
}

TEST(RecordFile, TextKeepsAnEmptyFileAsEmptyTextAndRefusesBinary) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.md"));
    // Empty text is valid text, whereas zero bytes are not valid JSON: the same file is unreadable
    // in the table above.
    writeFile(path, "");
    EXPECT_EQ(RecordFile::readText(path).state, State::read);
    writeFile(path, "Cl\xc3\xa9ment");
    EXPECT_EQ(RecordFile::readText(path).text, QStringLiteral("Clément"));
    // In UTF-8 the byte e9 opens a three-byte sequence, and the m after it can't continue one.
    writeFile(path, "Cl\xe9ment");
    EXPECT_EQ(RecordFile::readText(path).state, State::unreadable);
    // Length 3 keeps the NUL and the b behind it. These bytes are valid UTF-8, so it is the NUL
    // that makes the file unreadable.
    writeFile(path, QByteArray("a\0b", 3));
    EXPECT_EQ(RecordFile::readText(path).state, State::unreadable);
}

TEST(RecordFile, KeepAsideMovesTheBytesBesideUnderANewNameEachTime) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("titres.json"));
    writeFile(path, "{abime");
    const std::optional<QString> first = RecordFile::keepAside(path);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->startsWith(path + QStringLiteral(".illisible-")));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(contentOf(*first), "{abime");
    EXPECT_TRUE(RecordFile::isKeptCopy(QFileInfo(*first).fileName()));

    // A second copy within the same millisecond never replaces the first.
    writeFile(path, "{encore");
    const std::optional<QString> second = RecordFile::keepAside(path);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(contentOf(*first), "{abime");
    EXPECT_EQ(RecordFile::keptCopies(path).size(), 2);
    EXPECT_TRUE(RecordFile::keptCopies(path).contains(*second));
}

TEST(RecordFile, AFolderInPlaceIsNeverMovedAside) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Memoire.md"));
    // The inner folder shows at the end that the content stayed in place too, not only the outer
    // folder.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/dedans")));
    EXPECT_FALSE(RecordFile::keepAside(path));
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/dedans")).isDir());
}

TEST(RecordFile, KeepAsideInAFolderThatRefusesItGivesNothingAndMovesNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("project.json"));
    writeFile(path, "{abime");
    // Moving a file changes the entries of its folder, so the folder's write permission decides,
    // not the file's. Mode 0500 still lets it be listed and entered.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0500), 0);
    EXPECT_FALSE(RecordFile::keepAside(path));
    // Write permission comes back so that QTemporaryDir can delete the content. The check above is
    // an EXPECT, which doesn't leave the test, so this line runs even when it fails.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0700), 0);
    EXPECT_EQ(contentOf(path), "{abime");
    EXPECT_TRUE(RecordFile::keptCopies(path).isEmpty());
}

} // namespace
