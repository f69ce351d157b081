/*
 * Checks that DurableFile replaces files whole, appends whole lines and claims names, and that
 * FileLock keeps other processes out. Each test works in its own temporary folder and reads the
 * outcome back from the disk. A full disk is imitated by a file size limit held for one block, and
 * a rival process by flock(1) run as a child, so the lock tests need /usr/bin/flock.
 */
#include "core/DurableFile.h"

#include "core/FileLock.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as "<absent>", so a single comparison checks both that the
// file is there and what it holds.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// Prepares a file without going through DurableFile, so the starting state does not depend on the
// code being tested. A failed assertion here ends this function and marks the test as failed, but
// the calling test carries on.
void writePlain(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class DurableFileTest : public testing::Test {
protected:
    // Must stay declared before path, whose initialiser uses it: members are initialised in the
    // order of declaration.
    QTemporaryDir folder;
    QString path = folder.filePath("record.json");
};

TEST_F(DurableFileTest, ReplacesTheFileWholeAndLeavesNothingBeside) {
    writePlain(path, "ancien");
    EXPECT_EQ(DurableFile::replace(path, "nouveau contenu"), std::nullopt);
    EXPECT_EQ(contentOf(path), "nouveau contenu");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"record.json"});
}

// In each row newSize is greater than limit, so the new content can never fit.
struct FullDiskCase {
    const char* name;
    QByteArray previous; // absent when empty
    qsizetype newSize;
    rlim_t limit;
};

class DurableFileFullDisk : public testing::TestWithParam<FullDiskCase> {};

// What the disk cannot take whole is not saved at all: the previous file stays as it was, no
// temporary file is left, and the cause is given.
TEST_P(DurableFileFullDisk, KeepsThePreviousFileAndGivesTheCause) {
    QTemporaryDir folder;
    const QString path = folder.filePath("conversation.json");
    if (!GetParam().previous.isEmpty()) writePlain(path, GetParam().previous);
    std::optional<QString> failure;
    {
        // The block keeps the limit to the replace alone. The previous file has to be written
        // before it, since a limit of 0 would stop that write as well.
        const FileSizeLimit full(GetParam().limit);
        failure = DurableFile::replace(path, QByteArray(GetParam().newSize, 'x'));
    }
    ASSERT_TRUE(failure.has_value());
    // Writing past a process's file size limit fails with EFBIG, where a disk that is really full
    // would give ENOSPC.
    EXPECT_EQ(*failure, qt_error_string(EFBIG));
    EXPECT_EQ(contentOf(path),
              GetParam().previous.isEmpty() ? QByteArray("<absent>") : GetParam().previous);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(),
              GetParam().previous.isEmpty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DurableFileFullDisk,
    testing::Values(FullDiskCase{"LongerThanRoomLeft", QByteArray(6000, 'a'), 200'000, 12'288},
                    FullDiskCase{"NoRoomAtAll", QByteArray(6000, 'a'), 10, 0},
                    FullDiskCase{"NewFileNotMadeShort", QByteArray(), 50'000, 4096}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DurableFileTest, KeepsThePermissionsOfTheFileItReplaces) {
    writePlain(path, "ancien");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_EQ(DurableFile::replace(path, "nouveau"), std::nullopt);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type and keeps the permission bits. A new file made under the common
    // umask of 022 would have 0644 and fail here.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(DurableFileTest, ReplacesALinkInsteadOfWritingThroughIt) {
    const QString target = folder.filePath("ailleurs.txt");
    writePlain(target, "cible");
    ASSERT_TRUE(QFile::link(target, path));
    ASSERT_EQ(DurableFile::replace(path, "nouveau"), std::nullopt);
    EXPECT_EQ(contentOf(target), "cible");
    // contentOf follows links, so the content alone would not show whether the name still is one.
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(contentOf(path), "nouveau");
}

TEST_F(DurableFileTest, FolderThatCannotBeWrittenIsReported) {
    EXPECT_TRUE(DurableFile::replace(folder.filePath("absent/record.json"), "x").has_value());
}

struct AppendCase {
    const char* name;
    QByteArray before; // "<absent>": no file
    QByteArray after;
};

class DurableFileAppend : public testing::TestWithParam<AppendCase> {};

// The new record must start on its own line. When the file ends in the middle of a record, as in
// {"b", a break is added first, so the broken record spoils only its own line.
TEST_P(DurableFileAppend, AddsTheLineAfterWholeLines) {
    QTemporaryDir folder;
    const QString path = folder.filePath("usage.jsonl");
    if (GetParam().before != "<absent>") writePlain(path, GetParam().before);
    EXPECT_EQ(DurableFile::appendLine(path, "{\"c\":3}\n"), std::nullopt);
    EXPECT_EQ(contentOf(path), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Table, DurableFileAppend,
                         testing::Values(AppendCase{"MissingFileIsMade", "<absent>", "{\"c\":3}\n"},
                                         AppendCase{"EmptyFile", "", "{\"c\":3}\n"},
                                         AppendCase{"AfterWholeLines", "{\"a\":1}\n",
                                                    "{\"a\":1}\n{\"c\":3}\n"},
                                         AppendCase{"AfterALineCutByACrash", "{\"a\":1}\n{\"b\"",
                                                    "{\"a\":1}\n{\"b\"\n{\"c\":3}\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DurableFileTest, AppendPastTheRoomLeftIsReportedAndEarlierLinesStay) {
    writePlain(path, "{\"a\":1}\n");
    std::optional<QString> failure;
    {
        // The file already holds 8 bytes, seven characters and the break, so this limit leaves no
        // room for even one more.
        const FileSizeLimit full(8);
        failure = DurableFile::appendLine(path, "{\"b\":2}\n");
    }
    EXPECT_EQ(failure, qt_error_string(EFBIG));
    EXPECT_EQ(contentOf(path), "{\"a\":1}\n");
}

TEST_F(DurableFileTest, ClaimTakesANameOnlyOnce) {
    EXPECT_EQ(DurableFile::claim(path), DurableFile::Claim::made);
    EXPECT_EQ(contentOf(path), "");
    // The first claim left an empty file at the name, and that is what makes the second one fail
    // as taken. A missing folder is a different answer, failed, so a caller can tell a used name
    // from an unusable place.
    EXPECT_EQ(DurableFile::claim(path), DurableFile::Claim::taken);
    EXPECT_EQ(DurableFile::claim(folder.filePath("absent/x.json")), DurableFile::Claim::failed);
}

TEST_F(DurableFileTest, ReleaseRemovesOnlyAClaimNeverSavedInto) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> after; // what happened at the name after the claim
        bool stays;
    };
    const QString other = folder.filePath("autre.json");
    // Empty on purpose, like a claim nobody saved into: a release that followed the link and
    // looked only at the size would take it for one.
    writePlain(other, "");
    const Case cases[] = {
        {"StillEmpty", [](const QString&) {}, false},
        {"SavedInto", [](const QString& at) { (void)DurableFile::replace(at, "[1]"); }, true},
        {"ReplacedByALink",
         [&](const QString& at) {
             QFile::remove(at);
             QFile::link(other, at);
         },
         true},
        {"Gone", [](const QString& at) { QFile::remove(at); }, false},
    };
    for (const Case& c : cases) {
        const QString at = folder.filePath(QString::fromUtf8(c.name) + ".json");
        ASSERT_EQ(DurableFile::claim(at), DurableFile::Claim::made) << c.name;
        c.after(at);
        DurableFile::release(at);
        // exists() follows links, so isSymLink is needed as well to see a link whose target is
        // gone.
        EXPECT_EQ(QFileInfo(at).exists() || QFileInfo(at).isSymLink(), c.stays) << c.name;
    }
    EXPECT_TRUE(QFileInfo::exists(other)) << "a link's target is never removed";
}

// Another process holding the lock: flock(1) keeps it until its standard input closes.
class LockHolder {
public:
    // flock runs the command only after it has the lock, so "held" is printed once the lock is
    // really taken. cat then keeps the command alive until its input ends.
    explicit LockHolder(const QString& lockPath) {
        m_process.start("/usr/bin/flock", {lockPath, "-c", "echo held; cat"});
    }
    // The process starts in the background, so a test has to wait for this before it counts on the
    // lock being taken.
    bool waitHeld() { return TestWait::firstLine(m_process) == QByteArray("held"); }
    // Ends the input of cat; the lock is freed a little later, when the process has finished, so
    // callers must wait for the effect.
    void release() { m_process.closeWriteChannel(); }
    ~LockHolder() {
        m_process.closeWriteChannel();
        // Destroying a QProcess that still runs would kill it, so the end is awaited.
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// With -n flock gives up at once if the lock is taken, so the exit code is the answer. A probe
// that gets the lock frees it again as it exits.
bool otherProcessCanTake(const QString& lockPath) {
    QProcess probe;
    probe.start("/usr/bin/flock", {"-n", lockPath, "true"});
    probe.waitForFinished();
    return probe.exitCode() == 0;
}

TEST_F(DurableFileTest, LockIsHeldAgainstOtherProcessesUntilDestroyed) {
    // The folder "locks" does not exist yet, and hold must succeed all the same.
    const QString lock = folder.filePath("locks/record.json.lock");
    {
        const FileLock held = FileLock::hold(lock);
        ASSERT_TRUE(held.isHeld());
        EXPECT_FALSE(otherProcessCanTake(lock));
    }
    EXPECT_TRUE(otherProcessCanTake(lock));
}

TEST_F(DurableFileTest, WaitForALockLetsTheEventLoopRunUntilTheOtherProcessLetsGo) {
    const QString lock = folder.filePath("repo.lock");
    LockHolder other(lock);
    ASSERT_TRUE(other.waitHeld());

    bool held = false;
    // Path and flag are passed as parameters, not captured: parameters live on in the coroutine,
    // while this lambda object is gone at the end of the statement. The flag is a reference, so
    // the local variable must outlive the wait.
    auto waiting = [](QString path, bool& held) -> QCoro::Task<FileLock> {
        FileLock lock = co_await FileLock::wait(path);
        held = lock.isHeld();
        co_return lock;
    }(lock, held);
    // The loop turns meanwhile: a timer of this thread fires while the lock is still taken.
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    ASSERT_TRUE(TestWait::until([&] { return ticked; }));
    EXPECT_FALSE(held);

    other.release();
    ASSERT_TRUE(TestWait::until([&] { return held; }));
    // Takes the lock out of the finished task and keeps it in a variable, so that it is still held
    // when the next probe runs.
    FileLock lockHeld = QCoro::waitFor(waiting);
    EXPECT_TRUE(lockHeld.isHeld());
    EXPECT_FALSE(otherProcessCanTake(lock));
}

} // namespace
