/*
 * Exercises UsageStore, a ledger of answers kept in memory and in a file with one JSON object per
 * line. The fixture gives each test a temporary directory, writes raw bytes there as an earlier
 * history and reads the lines back, so that memory and file are checked separately. The cases
 * cover what is recorded, what the reader skips, the limit on events in memory, loading on a
 * worker thread, two processes appending to one file, and the totals and token texts.
 */
#include "models/UsageStore.h"

#include "core/AppPaths.h"
#include "support/ChildrenAtOnce.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class UsageStoreTest : public testing::Test {
protected:
    QString file() const { return dir.filePath("usage.jsonl"); }

    // Replaces the whole content, since WriteOnly truncates. A failed assertion leaves just this
    // helper, not the calling test.
    void writeFile(const QByteArray& bytes) const {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // Splitting "a\n" gives "a" and an empty piece, which is dropped; blank lines inside the file
    // and an unterminated last line still count. A file that can't be opened gives no lines.
    QList<QByteArray> fileLines() const {
        QFile in(file());
        if (!in.open(QIODevice::ReadOnly)) return {};
        QList<QByteArray> lines = in.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    static StreamStats stats(qint64 prompt, qint64 generated) {
        StreamStats s;
        s.promptTokens = prompt;
        s.generated = generated;
        return s;
    }

    QTemporaryDir dir;
};

TEST_F(UsageStoreTest, FirstAnswerCreatesTheFileWithOneCompactLine) {
    UsageStore ledger(file());
    EXPECT_TRUE(ledger.events().isEmpty());
    QSignalSpy changed(&ledger, &UsageStore::eventsChanged);
    ledger.record("demo", "gemma4:12b", stats(1200, 34), 2.5);
    EXPECT_EQ(changed.count(), 1);

    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(R"(^\{"date":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","project":"demo",)"
                           R"("model":"gemma4:12b","promptTokens":1200,"generatedTokens":34,)"
                           R"("seconds":2.5\}$)")
            .match(QString::fromUtf8(lines[0]))
            .hasMatch())
        << lines[0].toStdString();

    // A new ledger on the same file finds the record field for field, to the second.
    const UsageStore reopened(file());
    ASSERT_EQ(reopened.events().size(), 1);
    UsageEvent expected = ledger.events()[0];
    // The date in memory can carry milliseconds that the line leaves out, so they are taken off
    // first: 10:00:00.750 becomes 10:00:00.000.
    expected.date = expected.date.addMSecs(-expected.date.time().msec());
    EXPECT_EQ(reopened.events()[0], expected);
    EXPECT_EQ(reopened.lastPromptTokens().value("gemma4:12b"), 1200);
}

TEST_F(UsageStoreTest, RecordingRules) {
    UsageStore ledger(file());
    // With neither prompt nor generated tokens there is nothing to record: no event, no last
    // prompt count, and not even an empty file.
    ledger.record("p", "m", stats(0, 0), 1);
    EXPECT_TRUE(ledger.events().isEmpty());
    EXPECT_FALSE(ledger.lastPromptTokens().contains("m"));
    EXPECT_FALSE(QFile::exists(file()));

    // A negative or NaN duration is stored as 0 seconds, and the tokens are still recorded. The
    // last prompt count follows the newest record, down as well as up: 1200, then 300, then 0.
    ledger.record("p", "m", stats(1200, 5), -3);
    ledger.record("p", "m", stats(300, 5), std::nan(""));
    EXPECT_EQ(ledger.lastPromptTokens().value("m"), 300);
    ledger.record("p", "m", stats(0, 7), 1);
    EXPECT_EQ(ledger.lastPromptTokens().value("m"), 0);
    ASSERT_EQ(ledger.events().size(), 3);
    EXPECT_EQ(ledger.events()[0].seconds, 0);
    EXPECT_EQ(ledger.events()[1].seconds, 0);
    EXPECT_EQ(fileLines().size(), 3);
}

TEST_F(UsageStoreTest, ReaderSkipsWhatDoesNotDecode) {
    // Just the first and last records decode. Between them come a blank line, plain text, a
    // fraction of a second, a date without a zone, an absent seconds key and a count given as
    // text, and each costs only its own line. The last record shows what is tolerated: another key
    // order, an unknown key, no final line feed and an offset, 05:04:05+02:00 being 03:04:05 UTC.
    writeFile("{\"date\":\"2026-01-02T03:04:05Z\",\"project\":\"a\",\"model\":\"m\","
              "\"promptTokens\":1,\"generatedTokens\":2,\"seconds\":3}\n"
              "\n"
              "not json\n"
              "{\"date\":\"2026-01-02T03:04:05.250Z\",\"project\":\"frac\",\"model\":\"m\","
              "\"promptTokens\":1,\"generatedTokens\":2,\"seconds\":3}\n"
              "{\"date\":\"2026-01-02T03:04:05\",\"project\":\"nozone\",\"model\":\"m\","
              "\"promptTokens\":1,\"generatedTokens\":2,\"seconds\":3}\n"
              "{\"date\":\"2026-01-02T03:04:05Z\",\"project\":\"nosecs\",\"model\":\"m\","
              "\"promptTokens\":1,\"generatedTokens\":2}\n"
              "{\"date\":\"2026-01-02T03:04:05Z\",\"project\":\"text\",\"model\":\"m\","
              "\"promptTokens\":\"1\",\"generatedTokens\":2,\"seconds\":3}\n"
              "{\"seconds\":4.5,\"extra\":1,\"model\":\"n\",\"generatedTokens\":9,"
              "\"promptTokens\":8,\"project\":\"b\",\"date\":\"2026-01-02T05:04:05+02:00\"}");
    const QList<UsageEvent> events = UsageStore::load(file());
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].project, "a");
    EXPECT_EQ(events[1].project, "b");
    EXPECT_EQ(events[1].date, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(events[1].seconds, 4.5);

    writeFile("\xff\xfe not utf-8\n");
    EXPECT_TRUE(UsageStore::load(file()).isEmpty());
    EXPECT_TRUE(UsageStore::load(dir.filePath("missing.jsonl")).isEmpty());
}

TEST_F(UsageStoreTest, MemoryKeepsTheNewest5000WhileTheFileKeepsEverything) {
    QByteArray lines;
    for (int i = 0; i < 7000; ++i) {
        const UsageEvent event{QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i),
                               QString::number(i),
                               "m",
                               i,
                               1,
                               0.5};
        // No separator is added here, because the text from encodeLine already ends with a line
        // feed.
        lines += UsageStore::encodeLine(event)->toUtf8();
    }
    writeFile(lines);
    UsageStore ledger(file());
    // The file holds events 0 to 6999, so the newest 5000 begin at 2000. One more record pushes
    // 2000 out of memory, while the file grows to 7001 lines.
    ASSERT_EQ(ledger.events().size(), 5000);
    EXPECT_EQ(ledger.events().first().project, "2000");
    EXPECT_EQ(ledger.lastPromptTokens().value("m"), 6999);

    ledger.record("p", "m", stats(1, 1), 1);
    EXPECT_EQ(ledger.events().size(), 5000);
    EXPECT_EQ(ledger.events().first().project, "2001");
    EXPECT_EQ(fileLines().size(), 7001);
}

// Read on a worker thread, the file's records arrive after the store is made; an answer
// recorded before they do is kept after them, once, and in the file once.
TEST_F(UsageStoreTest, ALedgerReadInTheBackgroundKeepsTheAnswersRecordedMeanwhile) {
    QByteArray lines;
    for (int i = 0; i < 6000; ++i) {
        const UsageEvent event{QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i),
                               QString::number(i),
                               i % 2 ? "a" : "b",
                               i,
                               1,
                               0.5};
        lines += UsageStore::encodeLine(event)->toUtf8();
    }
    writeFile(lines);
    const std::unique_ptr<UsageStore> ledger = UsageStore::loadingInBackground(file());
    EXPECT_FALSE(ledger->isLoaded());
    EXPECT_TRUE(ledger->events().isEmpty());
    QSignalSpy changed(ledger.get(), &UsageStore::eventsChanged);
    ledger->record("pendant", "a", stats(42, 1), 1);
    EXPECT_EQ(ledger->lastPromptTokens().value("a"), 42);

    // qWaitFor processes events while it polls, which a plain sleep would not do.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ledger->isLoaded(); }, 30000));
    ASSERT_EQ(ledger->events().size(), 5000);
    // With 6000 records and one new answer, the newest 5000 are 1001 to 5999, which makes 4999,
    // then pendant at the end.
    EXPECT_EQ(ledger->events().first().project, "1001");
    EXPECT_EQ(ledger->events()[4998].project, "5999");
    EXPECT_EQ(ledger->events().last().project, "pendant");
    // The file's last a has 5999 prompt tokens, but the answer recorded meanwhile is newer and
    // keeps its 42. Model b has no such answer and takes 5998 from the file.
    EXPECT_EQ(ledger->lastPromptTokens().value("a"), 42);
    EXPECT_EQ(ledger->lastPromptTokens().value("b"), 5998);
    // One signal for the recorded answer and one for the arrival of the file's records.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(fileLines().size(), 6001);

    // A missing file is read as an empty ledger.
    const std::unique_ptr<UsageStore> none =
        UsageStore::loadingInBackground(dir.filePath("absent.jsonl"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return none->isLoaded(); }, 30000));
    EXPECT_TRUE(none->events().isEmpty());
}

// The process's ledger is read on a worker thread, so that a large file never holds up the
// window: when shared() returns, the file's records are still to come. The only case of this
// program that makes the shared ledger.
TEST_F(UsageStoreTest, TheSharedLedgerIsReadOffTheMainThread) {
    ASSERT_TRUE(QDir().mkpath(AppPaths::dataDir()));
    const QString location = QDir(AppPaths::dataDir()).filePath("usage.jsonl");
    QFile out(location);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    for (int i = 0; i < 3; ++i)
        out.write(UsageStore::encodeLine({QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC), "p",
                                          "m", 10 + i, 1, 0.5})
                      ->toUtf8());
    // Closing flushes QFile's buffer; without it the store could read a file that still lacks the
    // records.
    out.close();
    UsageStore& shared = UsageStore::shared();
    EXPECT_EQ(shared.location(), location);
    EXPECT_FALSE(shared.isLoaded()) << "the file was read before shared() returned";
    EXPECT_TRUE(shared.events().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shared.isLoaded(); }, 30000));
    EXPECT_EQ(shared.events().size(), 3);
    // The three records share one date and carry 10, 11 and 12 prompt tokens, so their order in
    // the file decides.
    EXPECT_EQ(shared.lastPromptTokens().value("m"), 12);
}

TEST_F(UsageStoreTest, ACutLastLineDoesNotSpoilTheNextRecord) {
    // The second line stops inside a key, with no line feed. The next record has to start on a
    // line of its own; joined to the fragment, it would be lost with it, and the reload would find
    // one event instead of two.
    writeFile("{\"date\":\"2026-01-02T03:04:05Z\",\"project\":\"a\",\"model\":\"m\","
              "\"promptTokens\":1,\"generatedTokens\":2,\"seconds\":3}\n"
              "{\"date\":\"2026-01-02T03:04:06Z\",\"proj");
    UsageStore ledger(file());
    ASSERT_EQ(ledger.events().size(), 1);
    ledger.record("b", "m", stats(5, 5), 1);
    const QList<UsageEvent> reloaded = UsageStore::load(file());
    ASSERT_EQ(reloaded.size(), 2);
    EXPECT_EQ(reloaded[1].project, "b");
}

TEST_F(UsageStoreTest, AnExistingFileThatCannotBeOpenedIsNeverReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens any file";
    writeFile("history\n");
    // Read permission alone lets the store read the history but not append to it. record() must
    // then leave the file as it is rather than put a new one in its place.
    QFile::setPermissions(file(), QFileDevice::ReadOwner);
    UsageStore ledger(file());
    ledger.record("p", "m", stats(1, 1), 1);
    QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(fileLines(), QList<QByteArray>{"history"});
}

// Run in two child processes at once by the test below: records lines into one file.
TEST(UsageAppendChild, RecordsLines) {
    const QByteArray location = qgetenv("KORVU_USAGE_FILE");
    if (location.isEmpty()) GTEST_SKIP() << "runs only as the append test's child";
    UsageStore ledger(QString::fromUtf8(location));
    ASSERT_TRUE(ChildrenAtOnce::readyThenWait());
    StreamStats s;
    s.promptTokens = 1;
    s.generated = 1;
    for (int i = 0; i < 500; ++i)
        ledger.record(QString::fromUtf8(qgetenv("KORVU_USAGE_WRITER")), "m", s, 1);
}

TEST_F(UsageStoreTest, TwoProcessesRecordingAtOnceKeepEveryLine) {
    std::array<QProcess, 2> children;
    // The name has to match the test above, which skips itself unless KORVU_USAGE_FILE is set.
    // Each child records its index as the project, so that the lines can be told apart later.
    ASSERT_TRUE(ChildrenAtOnce::start(children, "UsageAppendChild.RecordsLines",
                                      [&](int i, QProcessEnvironment& env) {
                                          env.insert("KORVU_USAGE_FILE", file());
                                          env.insert("KORVU_USAGE_WRITER", QString::number(i));
                                      }));
    for (QProcess& child : children)
        ASSERT_TRUE(child.waitForFinished(120'000));
    const QList<UsageEvent> events = UsageStore::load(file());
    // 1000 lines show that no record was lost or split, and 1000 decoded events that none was
    // mixed with another; 500 for project 0 leaves 500 for the other child.
    EXPECT_EQ(fileLines().size(), 1000);
    EXPECT_EQ(std::count_if(events.cbegin(), events.cend(),
                            [](const UsageEvent& e) { return e.project == "0"; }),
              500);
    EXPECT_EQ(events.size(), 1000);
}

TEST_F(UsageStoreTest, TotalsGroupsAndTokenTexts) {
    const QDateTime t = QDateTime::currentDateTimeUtc();
    const QList<UsageEvent> events{{t, "p", "petit", 10, 5, 1.0},
                                   {t, "p", "grand", 900, 100, 2.0},
                                   {t, "q", "petit", 20, 5, 0.5}};
    EXPECT_EQ(UsageStore::totals(events), (UsageTotals{3, 930, 110, 3.5}));
    EXPECT_EQ(UsageStore::totals({}), UsageTotals{});
    const auto groups = UsageStore::grouped(events, [](const UsageEvent& e) { return e.model; });
    ASSERT_EQ(groups.size(), 2);
    // grand comes first with 1000 tokens against 40, although petit appears first in the list and
    // has more answers.
    EXPECT_EQ(groups[0].first, "grand");
    EXPECT_EQ(groups[1].first, "petit");
    EXPECT_EQ(groups[1].second, (UsageTotals{2, 30, 10, 1.5}));

    // The unit is chosen before rounding: 999999 is below a million, so it stays in thousands and
    // 999.999 rounds to 1000.0 k. Below 1000 the number is written as it is, negative ones
    // included; thousands get one decimal and millions two.
    const std::pair<qint64, const char*> texts[] = {
        {-5, "-5"},          {0, "0"},          {950, "950"},         {999, "999"},
        {1000, "1.0 k"},     {12400, "12.4 k"}, {999999, "1000.0 k"}, {1000000, "1.00 M"},
        {2500000, "2.50 M"},
    };
    for (const auto& [count, text] : texts)
        EXPECT_EQ(UsageStore::formatTokens(count), text) << count;

    EXPECT_EQ(UsagePeriod::fromRawValue("week"), UsagePeriod::week);
    EXPECT_FALSE(UsagePeriod::fromRawValue("month"));
    EXPECT_EQ(UsagePeriod::rawValue(UsagePeriod::all), "all");
}

} // namespace
