/*
 * Checks a queue of missions stored in one JSON file: what it writes, what it runs and when, and
 * how it copes with a full disk or a damaged file. A fixture gives the queues a clock that the
 * test moves by hand and a runner that holds a run open until a signal lets it end. Two queues
 * opened on the same path stand for two processes, so what one does reaches the other through the
 * file. Lists come newest first, hence the indexes used in the checks. The later tests pin the
 * time zone and follow recurring missions across the clock changes.
 */
#include "missions/MissionQueue.h"

#include "missions/MissionRunner.h"
#include "support/FileSizeLimit.h"
#include "support/ParisTime.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <time.h>

namespace {

// Runs missions the way the real runner records them, but each run waits until the test
// releases it, so a test can act while a mission is running.
class GatedRunner : public QObject, public MissionRunner {
    Q_OBJECT

public:
    // Goes through the states in order: running id set, status enCours, suspended at the gate,
    // final status written, running id cleared. The queue pointer is used again after the wait, so
    // the queue must outlive the run.
    QCoro::Task<> run(MissionQueue* queue, QUuid missionId) override {
        // Noted before the wait, so a test sees the start as soon as the runner is called. The id
        // must be in the queue's list, since the result is dereferenced unchecked.
        started << queue->mission(missionId)->prompt;
        queue->setRunningMission(missionId);
        queue->update(missionId, [](Mission& m) { m.status = Mission::Status::enCours; });
        emit runStarted();
        // The wait begins here, so an emission of released made earlier does not count for this
        // run.
        co_await qCoro(this, &GatedRunner::released);
        // Asked after the wait, so that a stop requested while the run was held is seen. The
        // answer picks between interrompue and terminee.
        const bool stopped = queue->takeManualStop(missionId);
        queue->update(missionId, [&](Mission& m) {
            m.status = stopped ? Mission::Status::interrompue : Mission::Status::terminee;
        });
        // Cleared after the final status is written, so the id goes away once the mission's end is
        // recorded.
        queue->setRunningMission(std::nullopt);
    }
    // Counts the request without ending the run: a test that stops a mission must still emit
    // released to let it finish.
    void stop() override { ++stops; }

    // Prompts in the order their runs began. With two queues on one runner, a mission run twice
    // would show up here twice.
    QStringList started;
    int stops = 0;

signals:
    void runStarted();
    // One emission resumes whatever run is waiting on this runner, whichever queue started it.
    void released();
};

// The queues are locals of the test bodies, so they are destroyed before the runner and the clock
// value they refer to.
class MissionQueueTest : public testing::Test {
protected:
    // Lets the running mission end and waits until the worker has moved on.
    void release(MissionQueue& queue, qsizetype startedBefore) {
        // startedBefore counts the starts so far, the current one included. With one mission
        // begun, release(queue, 1) returns when a second start makes the count 2, or when the
        // worker stops because nothing is left. A timeout fails the assertion, which leaves this
        // helper but not the calling test.
        emit runner.released();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return runner.started.size() > startedBefore || !queue.isWorking(); }, 30000));
    }

    // The same path for each queue of a test, which is what makes two of them behave as two
    // processes sharing a file.
    QString file() const { return dir.filePath("missions.json"); }

    // Replaces the content without going through a queue, as damage or another program would. The
    // file is closed on return, so the bytes are there for the next reader.
    void writeFile(const QByteArray& bytes) const {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // A file that cannot be opened reads as empty bytes, so a comparison with the expected content
    // fails instead of the test stopping here.
    QByteArray readFile() const {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Opens the shared file, then plugs in the test's clock and runner. A queue that needs its
    // list loaded before another one writes must be made before that write.
    std::unique_ptr<MissionQueue> makeQueue(bool autostart) {
        auto queue = std::make_unique<MissionQueue>(file(), autostart);
        // Captures the fixture rather than a time: assigning now moves the clock of the queues
        // already made as well.
        queue->setClock([this] { return now; });
        // Only a pointer to the fixture's runner is handed over, so the starts of several queues
        // end up in one list.
        queue->setRunner(&runner);
        return queue;
    }

    QTemporaryDir dir;
    // A fixed start at 08:00 UTC, so that what is due does not depend on when the tests are run.
    QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(8, 0), Qt::UTC);
    GatedRunner runner;
};

TEST_F(MissionQueueTest, TwoQueuesOnOneFileKeepEachOthersChanges) {
    // Two processes (the window and another) with the list loaded before either changed it.
    auto mine = makeQueue(false);
    // Made before the first enqueue: its list in memory lacks "la mienne", and writing that list
    // back as it stands would lose it.
    auto theirs = makeQueue(false);
    // Changes return the cause of a failure or nothing, so EXPECT_FALSE on one means that it
    // succeeded.
    EXPECT_FALSE(mine->enqueue("p", "la mienne"));
    EXPECT_FALSE(theirs->enqueue("p", "la leur"));
    // Nothing is finished, so this should drop nothing. It is made by the queue that has not been
    // told of "la leur", which a write from stale memory would erase.
    EXPECT_FALSE(mine->removeFinished());
    // Read from the file and not from either queue, whose own list could hide a lost change.
    const std::optional<QList<Mission>> stored = Mission::decodeList(readFile());
    ASSERT_TRUE(stored);
    QStringList prompts;
    for (const Mission& mission : *stored)
        prompts << mission.prompt;
    EXPECT_EQ(prompts, QStringList({"la leur", "la mienne"}));
}

// A change the disk cannot take: the queue says why, and what it lists is what the file holds,
// as a restart reads it.
struct RefusedChange {
    // Becomes the end of the generated test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    // Receives both ids whatever the change, and uses the one it needs. What it returns is the
    // queue's own answer: a cause, or nothing on success.
    std::function<std::optional<QString>(MissionQueue&, const QUuid& waiting, const QUuid& done)>
        change;
};

class MissionQueueRefusedChange : public MissionQueueTest,
                                  public testing::WithParamInterface<RefusedChange> {};

// Takes the file's bytes and the list before the change, makes the change with writing blocked,
// then compares both afterwards. Comparing both catches a queue that reports the failure but keeps
// the change in memory.
TEST_P(MissionQueueRefusedChange, ReturnsTheCauseAndListsWhatTheFileHolds) {
    auto queue = makeQueue(false);
    ASSERT_FALSE(queue->enqueue("p", "terminee"));
    const QUuid done = queue->missions().first().id;
    // A finished mission must exist, or removeFinished would have nothing to remove and so no
    // change for the disk to refuse.
    ASSERT_FALSE(queue->update(done, [](Mission& m) { m.status = Mission::Status::terminee; }));
    // Scheduled ten minutes ahead, so that retry has something to change: it would clear the
    // schedule and make the mission wait.
    ASSERT_FALSE(queue->enqueue("p", "en attente", now.addSecs(600)));
    // The newest mission is listed first, so first() is now this one and no longer the finished
    // one.
    const QUuid waiting = queue->missions().first().id;
    const QByteArray before = readFile();
    const QList<Mission> listed = queue->missions();

    // Declared outside the block so that the answer outlives the limit, which ends with the block
    // and does not weigh on the checks below.
    std::optional<QString> failure;
    {
        // As on a full disk: no file of this process may hold a single byte more than none.
        const FileSizeLimit full(0);
        failure = GetParam().change(*queue, waiting, done);
    }
    ASSERT_TRUE(failure);
    // A cause without text would count as a failure and yet tell the user nothing.
    EXPECT_FALSE(failure->isEmpty());
    EXPECT_EQ(readFile(), before);
    EXPECT_EQ(queue->missions(), listed);
    // A fresh queue loads the file as a restart would, which ties the list in memory to what is
    // really stored.
    EXPECT_EQ(makeQueue(false)->missions(), queue->missions());
}

// Each case would alter the prepared list if the disk allowed it: one adds a mission, one clears a
// schedule, two remove a mission and one sets a summary.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissionQueueRefusedChange,
    testing::Values(
        RefusedChange{"enqueue", [](MissionQueue& q, const QUuid&,
                                    const QUuid&) { return q.enqueue("p", QString(5000, u'x')); }},
        RefusedChange{"retry", [](MissionQueue& q, const QUuid& waiting,
                                  const QUuid&) { return q.retry(waiting); }},
        RefusedChange{"remove", [](MissionQueue& q, const QUuid& waiting,
                                   const QUuid&) { return q.remove(waiting); }},
        RefusedChange{"removeFinished", [](MissionQueue& q, const QUuid&,
                                           const QUuid&) { return q.removeFinished(); }},
        RefusedChange{"update",
                      [](MissionQueue& q, const QUuid&, const QUuid& done) {
                          return q.update(done, [](Mission& m) { m.summary = "resume"; });
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// The start has to be recorded in the file before the runner is called. If the run came first, a
// restart would find the mission still waiting and run it again.
TEST_F(MissionQueueTest, AMissionWhoseStartTheFileCannotTakeDoesNotRun) {
    // Stored through a queue without autostart, so that the mission is in the file and has not
    // begun when the second queue loads it.
    EXPECT_FALSE(makeQueue(false)->enqueue("p", "attend"));
    auto queue = makeQueue(true);
    {
        const FileSizeLimit full(0);
        queue->pump();
    }
    // The runner notes the prompt as its first act, so an empty list shows that it was not called.
    EXPECT_TRUE(runner.started.isEmpty());
    EXPECT_FALSE(queue->isWorking());
    // The refused start leaves the mission waiting, ready for a later pump, rather than marked as
    // running with no run behind it.
    EXPECT_EQ(queue->missions().first().status, Mission::Status::enAttente);
}

TEST_F(MissionQueueTest, TwoQueuesClaimingOneDueMissionRunItOnceAndMakeOneNextOccurrence) {
    // Two processes on one file, both loaded before the daily mission came due.
    auto mine = makeQueue(true);
    auto theirs = makeQueue(true);
    // Due at 08:01, while the clock is at 08:00, so neither queue starts it yet.
    EXPECT_FALSE(mine->enqueue("p", "chaque jour", now.addSecs(60), Recurrence::quotidienne));
    // The clock reads 08:02 for both queues, which makes the mission one minute late.
    now = now.addSecs(120);

    // Both see it due; the file gives it to one alone.
    ASSERT_TRUE(mine->nextDue());
    // This queue was loaded before the mission was added, so finding it shows that nextDue takes
    // in what the file holds.
    const std::optional<Mission> seen = theirs->nextDue();
    ASSERT_TRUE(seen);
    // The first claim wins. The second is refused although that queue also saw the mission as due
    // a moment before.
    EXPECT_TRUE(theirs->claim(seen->id));
    EXPECT_FALSE(mine->claim(seen->id));
    // The refused queue now lists the mission as running, so it has taken up the winner's claim
    // from the file.
    EXPECT_EQ(mine->missions().first().status, Mission::Status::enCours);
    // Claiming does not call the runner. The mission is put back to waiting so that the pumps
    // below can take it through a real start.
    ASSERT_FALSE(
        theirs->update(seen->id, [](Mission& m) { m.status = Mission::Status::enAttente; }));

    // Both pump while it runs in one of them, then it ends there with its next occurrence.
    mine->pump();
    // The first run is still held at the gate, so this pump meets a mission already marked as
    // running and must leave it alone.
    theirs->pump();
    ASSERT_EQ(runner.started, QStringList({"chaque jour"}));
    // Told apart by isWorking, so the rest of the test holds whichever queue got the mission.
    MissionQueue& running = mine->isWorking() ? *mine : *theirs;
    MissionQueue& other = mine->isWorking() ? *theirs : *mine;
    // A process that starts meanwhile leaves the running mission as it is.
    EXPECT_EQ(makeQueue(false)->missions().first().status, Mission::Status::enCours);
    emit runner.released();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !running.isWorking(); }, 30000));
    const std::optional<Mission> ended = running.mission(seen->id);
    ASSERT_TRUE(ended);
    // The test's runner does not schedule what follows, so it is done here. The mission was set
    // for 08:01 and it is 08:02, so the next one falls on the following day.
    running.spawnNextOccurrence(*ended);
    other.pump();
    // The new occurrence is a day away, so neither pump may start anything, and the list of starts
    // stays at one.
    running.pump();

    EXPECT_EQ(runner.started, QStringList({"chaque jour"}));
    const std::optional<QList<Mission>> stored = Mission::decodeList(readFile());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2);
    // Newest first: the added occurrence is at 0 and the run that ended is at 1. A second
    // occurrence would have made the size 3.
    EXPECT_EQ(stored->at(0).status, Mission::Status::programmee);
    EXPECT_EQ(stored->at(1).status, Mission::Status::terminee);
    other.pump();
    EXPECT_EQ(other.missions(), *stored);
}

TEST_F(MissionQueueTest, AFileDamagedBetweenTwoChangesIsSetAsideNotWrittenOver) {
    auto queue = makeQueue(false);
    EXPECT_FALSE(queue->enqueue("p", "avant"));
    writeFile("[{\"id\": abime");
    // Installed after the damage and before the change, so the one signal counted comes from the
    // enqueue that meets the damaged file.
    QSignalSpy said(queue.get(), &MissionQueue::unreadableChanged);
    // The damage does not make the change fail: the bad file is put aside and the new mission is
    // stored.
    EXPECT_FALSE(queue->enqueue("p", "apres"));
    ASSERT_EQ(said.size(), 1);
    ASSERT_TRUE(queue->unreadableCopy());
    EXPECT_FALSE(queue->unreadableLeftInPlace());
    QFile kept(*queue->unreadableCopy());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "[{\"id\": abime");
    // The list starts again from the new mission. "avant" is not brought back from memory, so the
    // queue lists what its new file holds.
    ASSERT_EQ(queue->missions().size(), 1);
    EXPECT_EQ(queue->missions().first().prompt, "apres");
}

TEST_F(MissionQueueTest, FirstLaunchWritesAnEmptyList) {
    auto queue = makeQueue(false);
    EXPECT_TRUE(queue->missions().isEmpty());
    // Opening the queue is enough to create the file; no change was asked for.
    EXPECT_EQ(readFile(), "[]");
}

TEST_F(MissionQueueTest, AMissionFoundRunningAtLoadIsInterruptedAndNotRunAgain) {
    Mission running = Mission::create("p", "tache", {}, {});
    running.status = Mission::Status::enCours;
    running.summary = "avant";
    // The file as a process that ended in mid-run leaves it. A mission whose process is still
    // alive is treated otherwise: it stays enCours when another queue loads it.
    writeFile(Mission::encodeList({running}));

    auto queue = makeQueue(true);
    ASSERT_EQ(queue->missions().size(), 1);
    EXPECT_EQ(queue->missions()[0].status, Mission::Status::interrompue);
    EXPECT_EQ(queue->missions()[0].summary, "avant");
    // The moment the run really ended is unknown, so none is recorded.
    EXPECT_FALSE(queue->missions()[0].finishedAt);
    // Autostart is on, so only the interrupted status keeps this pump from running the mission a
    // second time.
    queue->pump();
    EXPECT_TRUE(runner.started.isEmpty());
    // The correction reaches the file too, so that the next load does not find a running mission
    // again.
    EXPECT_EQ(Mission::decodeList(readFile())->at(0).status, Mission::Status::interrompue);
}

TEST_F(MissionQueueTest, AnUnreadableFileIsSetAsideNotOverwritten) {
    writeFile("[{\"id\": broken");
    auto queue = makeQueue(false);
    EXPECT_TRUE(queue->missions().isEmpty());
    // The end of the kept file's name varies, so it is found by its fixed beginning. Exactly one
    // match means that one load makes one copy.
    const QStringList aside = QDir(dir.path()).entryList({"missions.json.illisible-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "[{\"id\": broken");
}

TEST_F(MissionQueueTest, ScheduledMissionsBecomeDueAtTheirTimeOldestInsertedFirst) {
    auto queue = makeQueue(false);
    const QDateTime nine(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC);
    // Added first but due a minute after the other, which lets the last check tell the order of
    // insertion from the order of schedule.
    EXPECT_FALSE(queue->enqueue("p", "tard", nine.addSecs(60)));
    EXPECT_FALSE(queue->enqueue("p", "neuf heures", nine));
    // Missions scheduled for later count as active, not just those ready to run.
    EXPECT_EQ(queue->activeCount(), 2);

    // One second early, at 08:59:59, nothing is due and asking does not alter the status.
    now = nine.addSecs(-1);
    EXPECT_FALSE(queue->nextDue());
    EXPECT_EQ(queue->missions()[1].status, Mission::Status::programmee);

    // The limit is inclusive: a mission set for 09:00 is due at 09:00 exactly.
    now = nine;
    EXPECT_EQ(queue->nextDue()->prompt, "neuf heures");

    // Both due: the oldest inserted goes first, whatever its schedule.
    now = nine.addSecs(3600);
    EXPECT_EQ(queue->nextDue()->prompt, "tard");
    // A due mission that was not picked stays waiting, so it can be taken afterwards.
    EXPECT_EQ(queue->missions()[0].status, Mission::Status::enAttente);
}

TEST_F(MissionQueueTest, RetryRemoveAndRemoveFinishedKeepTheRules) {
    auto queue = makeQueue(false);
    const QDateTime later = now.addDays(1);
    EXPECT_FALSE(queue->enqueue("p", "a"));
    EXPECT_FALSE(queue->enqueue("p", "b", later, Recurrence::quotidienne));
    const QUuid a = queue->missions()[1].id;
    const QUuid b = queue->missions()[0].id;

    // Retrying a scheduled mission makes it ready now by dropping its date, but keeps its
    // recurrence, so the series is not lost.
    EXPECT_FALSE(queue->retry(b));
    EXPECT_EQ(queue->missions()[0].status, Mission::Status::enAttente);
    EXPECT_FALSE(queue->missions()[0].scheduledFor);
    EXPECT_EQ(queue->missions()[0].recurrence, Recurrence::quotidienne);

    const Mission::Status ends[] = {Mission::Status::terminee, Mission::Status::bloquee,
                                    Mission::Status::interrompue};
    for (const Mission::Status end : ends) {
        // The prompt is the name of the status given next, so the list of what is left reads as
        // the statuses that were kept.
        EXPECT_FALSE(queue->enqueue("p", Mission::rawValue(end)));
        queue->update(queue->missions()[0].id, [&](Mission& m) { m.status = end; });
    }
    // Removes what is terminee and nothing else: blocked and interrupted missions stay, since they
    // can still be retried.
    EXPECT_FALSE(queue->removeFinished());
    QStringList left;
    for (const Mission& m : queue->missions())
        left << m.prompt;
    EXPECT_EQ(left, (QStringList{"interrompue", "bloquee", "b", "a"}));

    queue->update(a, [](Mission& m) { m.status = Mission::Status::enCours; });
    // A running mission cannot be removed or retried. The call reports no failure and changes
    // nothing, and so does a removal with an unknown id.
    EXPECT_FALSE(queue->remove(a));
    EXPECT_FALSE(queue->retry(a));
    EXPECT_EQ(queue->mission(a)->status, Mission::Status::enCours);
    EXPECT_FALSE(queue->remove(QUuid::createUuid()));
    EXPECT_EQ(queue->missions().size(), 4);
    EXPECT_FALSE(queue->remove(b));
    EXPECT_FALSE(queue->mission(b));
    // Four missions were left and b has gone, so three remain in the file as well as in the list.
    EXPECT_EQ(Mission::decodeList(readFile())->size(), 3);
}

TEST_F(MissionQueueTest, WithoutAutostartNothingRunsButTheMissionIsDue) {
    auto queue = makeQueue(false);
    EXPECT_FALSE(queue->enqueue("p", "plus tard", now.addSecs(10)));
    EXPECT_TRUE(runner.started.isEmpty());
    EXPECT_EQ(Mission::decodeList(readFile())->size(), 1);
    now = now.addSecs(10);
    // nextDue still works without autostart: it returns the mission and marks it as waiting, but
    // leaves the starting to the caller.
    EXPECT_EQ(queue->nextDue()->prompt, "plus tard");
    EXPECT_EQ(queue->missions()[0].status, Mission::Status::enAttente);
}

TEST_F(MissionQueueTest, RunsOneMissionAtATimeInQueueOrder) {
    auto queue = makeQueue(true);
    QSignalSpy working(queue.get(), &MissionQueue::isWorkingChanged);
    EXPECT_FALSE(queue->enqueue("p", "premiere"));
    EXPECT_FALSE(queue->enqueue("p", "deuxieme"));
    // The first run has begun by the time enqueue returns, with no turn of the event loop in
    // between.
    ASSERT_EQ(runner.started, QStringList{"premiere"});
    EXPECT_TRUE(queue->isWorking());

    // A pump during the drain starts no second worker; a mission queued meanwhile comes next.
    queue->pump();
    EXPECT_FALSE(queue->enqueue("p", "troisieme"));
    EXPECT_EQ(runner.started.size(), 1);

    // Ending one run is enough to start the next; the test calls no pump between them.
    release(*queue, 1);
    EXPECT_EQ(runner.started, (QStringList{"premiere", "deuxieme"}));
    release(*queue, 2);
    EXPECT_EQ(runner.started, (QStringList{"premiere", "deuxieme", "troisieme"}));
    release(*queue, 3);
    EXPECT_FALSE(queue->isWorking());
    // One change when work begins and one when the queue is empty. More would mean that the state
    // flickered between two missions.
    EXPECT_EQ(working.count(), 2);
    EXPECT_EQ(queue->activeCount(), 0);

    // The worker has ended: a new mission starts a new one.
    EXPECT_FALSE(queue->enqueue("p", "quatrieme"));
    EXPECT_EQ(runner.started.last(), "quatrieme");
    // Lets the last run end, so that none is left suspended with a pointer to a destroyed queue.
    release(*queue, 4);
}

TEST_F(MissionQueueTest, StopCurrentReachesTheRunnerAndMarksTheMission) {
    auto queue = makeQueue(true);
    // With nothing running, the request stops at the queue and does not reach the runner.
    queue->stopCurrent();
    EXPECT_EQ(runner.stops, 0);
    EXPECT_FALSE(queue->enqueue("p", "longue"));
    const QUuid id = queue->missions()[0].id;
    EXPECT_EQ(queue->runningMissionId(), id);
    EXPECT_FALSE(queue->remove(id));
    EXPECT_TRUE(queue->mission(id));

    // Here the request does reach the runner and also leaves a mark on the mission, which the run
    // picks up once it is released.
    queue->stopCurrent();
    EXPECT_EQ(runner.stops, 1);
    release(*queue, 1);
    EXPECT_EQ(queue->mission(id)->status, Mission::Status::interrompue);
    EXPECT_FALSE(queue->runningMissionId());
}

// The window's tick reads the file off its thread and pumps only when a mission is due: a
// file with nothing due is left as it is, what another process queued is run, and a file
// that does not read is set aside as a pump sets it.
TEST_F(MissionQueueTest, TheTicksCheckRunsOnlyWhatIsDue) {
    auto queue = makeQueue(true);
    // Due at 08:01, a minute after the current time, so the first check must find nothing to do.
    EXPECT_FALSE(queue->enqueue("p", "plus tard", now.addSecs(60)));
    const QByteArray before = readFile();
    QCoro::waitFor(queue->pumpWhenDue());
    EXPECT_TRUE(runner.started.isEmpty());
    EXPECT_EQ(readFile(), before) << "written with nothing due";

    {
        // Closed at the end of the block, so the mission it adds is known through the file alone.
        auto other = makeQueue(false);
        EXPECT_FALSE(other->enqueue("p", "d'un autre processus"));
    }
    EXPECT_EQ(queue->missions().size(), 1) << "the other's mission is not known before a read";
    QCoro::waitFor(queue->pumpWhenDue());
    EXPECT_EQ(runner.started, QStringList{"d'un autre processus"});
    // While one runs, a tick starts nothing.
    now = now.addSecs(60);
    // "plus tard" is now exactly due, so the run in progress is what holds it back.
    QCoro::waitFor(queue->pumpWhenDue());
    EXPECT_EQ(runner.started.size(), 1);
    // The worker goes on to "plus tard" by itself, without waiting for another tick.
    release(*queue, 1);
    EXPECT_EQ(runner.started, (QStringList{"d'un autre processus", "plus tard"}));
    release(*queue, 2);
    ASSERT_FALSE(queue->isWorking());

    writeFile("[{\"id\": 3");
    // No mission can be read as due here, yet the check must still act, or the damaged file would
    // go unnoticed.
    QCoro::waitFor(queue->pumpWhenDue());
    ASSERT_TRUE(queue->unreadableCopy());
    EXPECT_TRUE(QFile::exists(*queue->unreadableCopy()));
    EXPECT_TRUE(queue->missions().isEmpty());
}

// A daily series left for months keeps its last finished runs only: the older ones go as the
// next occurrence is added; another series, a one-off mission and pending ones stay.
TEST_F(MissionQueueTest, ASeriesKeepsItsLastFinishedRuns) {
    QList<Mission> stored;
    // Builds a run created a given number of days ago and puts it at the front, so calls must go
    // from the oldest to the newest to give the order the queue uses.
    const auto add = [&](const QString& prompt, std::optional<Recurrence::Value> recurrence,
                         Mission::Status status, int daysAgo) {
        Mission run = Mission::create("p", prompt, std::nullopt, recurrence, now.addDays(-daysAgo));
        run.status = status;
        stored.prepend(run);
        return run;
    };
    // Twelve finished runs more than are kept, so the trimming has a known amount to remove.
    const int runs = MissionQueue::keptRunsOfASeries + 12;
    // Every fifth day is a blocked run and the others are completed ones, so both kinds must count
    // as finished for the total to come out right.
    for (int day = runs; day >= 1; --day)
        add("chaque jour", Recurrence::quotidienne,
            day % 5 == 0 ? Mission::Status::bloquee : Mission::Status::terminee, day);
    add("chaque semaine", Recurrence::hebdomadaire, Mission::Status::terminee, 7);
    add("chaque jour", std::nullopt, Mission::Status::terminee, 3);
    // A pending run of the same series: it must neither be trimmed nor take the place of a
    // finished one.
    add("chaque jour", Recurrence::quotidienne, Mission::Status::programmee, 0);
    // The newest finished run of the daily series.
    const Mission last = *std::find_if(stored.cbegin(), stored.cend(), [](const Mission& m) {
        // The recurrence is compared because the one-off mission has the same prompt. The list is
        // newest first, so this finds the run of one day ago.
        return m.recurrence == Recurrence::quotidienne && !m.isPending();
    });
    writeFile(Mission::encodeList(stored));

    auto queue = makeQueue(false);
    // Adding the next occurrence is what sets off the trimming; loading the long list is not
    // followed by any other change.
    queue->spawnNextOccurrence(last);
    int finished = 0;
    int pending = 0;
    QDateTime oldest = now;
    for (const Mission& m : queue->missions()) {
        // Leaves out the weekly series by its prompt and the one-off mission by its missing
        // recurrence.
        if (m.prompt != "chaque jour" || m.recurrence != Recurrence::quotidienne) continue;
        if (m.isPending()) {
            ++pending;
            continue;
        }
        ++finished;
        oldest = std::min(oldest, m.createdAt);
    }
    EXPECT_EQ(finished, MissionQueue::keptRunsOfASeries);
    // The count alone would not show which runs went. If the newest are kept, the oldest left is
    // as many days old as there are runs kept.
    EXPECT_EQ(oldest, now.addDays(-MissionQueue::keptRunsOfASeries)) << "not the newest kept";
    EXPECT_EQ(pending, 2) << "the new occurrence and the one scheduled";
    // The kept runs, plus two pending ones, the weekly run and the one-off mission.
    EXPECT_EQ(queue->missions().size(), MissionQueue::keptRunsOfASeries + 4);
    EXPECT_EQ(Mission::decodeList(readFile())->size(), queue->missions().size());
}

// Recurrences step in local time: the tests pin the zone to one with daylight saving.
class MissionRecurrenceTest : public MissionQueueTest {
protected:
    static QDateTime paris(int month, int day, int hour, int minute = 0) {
        return ParisTime::at(month, day, hour, minute);
    }
    // A member, so the zone stays pinned for the whole test body.
    ParisTime zone;
};

TEST_F(MissionRecurrenceTest, ADailyMissionThreeDaysLateKeepsItsWallClockTimeAcrossTheChange) {
    // Summer time begins on 29 March 2026: 09:00 is 08:00 UTC before, 07:00 UTC after.
    auto queue = makeQueue(false);
    // Not added to the queue: the next occurrence is worked out from the mission passed in.
    Mission late = Mission::create("p", "chaque jour", paris(3, 27, 9), Recurrence::quotidienne,
                                   paris(3, 20, 12));
    // The 09:00 runs of 28, 29 and 30 March have gone by. They are skipped rather than caught up,
    // and the next is on 31 March.
    now = paris(3, 30, 10);
    queue->spawnNextOccurrence(late);
    const Mission next = queue->missions()[0];
    EXPECT_EQ(next.scheduledFor->toLocalTime(), paris(3, 31, 9));
    // Adding four times 24 hours to 08:00 UTC would give 08:00 UTC, which is 10:00 on the clock
    // that day. Stepping by calendar days keeps 09:00.
    EXPECT_EQ(next.scheduledFor->toUTC().time(), QTime(7, 0));
    EXPECT_EQ(next.status, Mission::Status::programmee);
    EXPECT_EQ(next.recurrence, Recurrence::quotidienne);
    // The next occurrence is a mission of its own, so changing it by id leaves the finished one
    // alone.
    EXPECT_NE(next.id, late.id);
}

TEST_F(MissionRecurrenceTest, AFarBehindSeriesSkipsWholePeriodsToTheSameOccurrence) {
    const auto at = [](int year, int month, int day, int hour) {
        return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::LocalTime);
    };
    struct Case {
        const char* name;
        Recurrence::Value recurrence;
        QDateTime from;
        QDateTime now;
        QDateTime expected;
    };
    // In the last case the series is not behind: it is at 1 June while the clock is at 1 May. A
    // period is still added, giving 2 June, because the starting date is the run already accounted
    // for.
    const Case cases[] = {
        {"DailyACenturyAhead", Recurrence::quotidienne, at(2026, 3, 27, 9), at(2126, 6, 1, 10),
         at(2126, 6, 2, 9)},
        {"DailyJustBeforeTheHour", Recurrence::quotidienne, at(1990, 1, 1, 9), at(2026, 6, 1, 8),
         at(2026, 6, 1, 9)},
        // 1 January 1926 and 3 April 2026 are both Fridays.
        {"WeeklyKeepsTheWeekday", Recurrence::hebdomadaire, at(1926, 1, 1, 9), at(2026, 3, 30, 10),
         at(2026, 4, 3, 9)},
        {"WeeklyOnTheDayAfterTheHour", Recurrence::hebdomadaire, at(1926, 1, 1, 9),
         at(2026, 4, 3, 9), at(2026, 4, 10, 9)},
        {"NotBehind", Recurrence::quotidienne, at(2026, 6, 1, 9), at(2026, 5, 1, 9),
         at(2026, 6, 2, 9)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Recurrence::firstAfter(c.recurrence, c.from, c.now).toLocalTime(), c.expected)
            << c.name;

    // A damaged file's date far in the past still gives the next day, at once.
    const QDateTime now = at(2026, 6, 1, 10);
    // Going forward one day at a time from that year would take more than 70 million steps, so the
    // whole periods have to be skipped by calculation.
    const QDateTime next = Recurrence::firstAfter(
        Recurrence::quotidienne, QDateTime(QDate(-200000, 1, 1), QTime(9, 0), Qt::UTC), now);
    EXPECT_GT(next, now);
    // Together with the check above: strictly after now, and no more than one day later.
    EXPECT_LE(next, now.addDays(1));
}

TEST_F(MissionRecurrenceTest, NextOccurrenceCases) {
    struct Case {
        const char* name;
        std::optional<QDateTime> scheduled;
        QDateTime created;
        Recurrence::Value recurrence;
        QDateTime now;
        QDateTime expected;
    };
    // The result is strictly after now: with a run set for 09:00 and the clock at 09:00, that day
    // is passed over. Without a schedule the creation time is the base: weekly from 1 June at
    // 14:30 gives 8, 15 and 22 June, and on 20 June the next is the 22nd.
    const Case cases[] = {
        // Friday 27 March at 09:00, three days late: the next Friday at 09:00 summer time.
        {"WeeklyOnTheSameWeekday", paris(3, 27, 9), paris(3, 1, 8), Recurrence::hebdomadaire,
         paris(3, 30, 10), paris(4, 3, 9)},
        {"DailyAtExactlyNowIsSkipped", paris(6, 1, 9), paris(5, 1, 8), Recurrence::quotidienne,
         paris(6, 2, 9), paris(6, 3, 9)},
        {"DailyWithoutScheduleCountsFromCreation", std::nullopt, paris(6, 1, 14, 30),
         Recurrence::quotidienne, paris(6, 1, 15), paris(6, 2, 14, 30)},
        {"WeeklyWithoutScheduleCountsFromCreation", std::nullopt, paris(6, 1, 14, 30),
         Recurrence::hebdomadaire, paris(6, 20, 15), paris(6, 22, 14, 30)},
        // Winter time comes back on 25 October.
        {"DailyAcrossTheAutumnChange", paris(10, 24, 9), paris(10, 1, 8), Recurrence::quotidienne,
         paris(10, 24, 10), paris(10, 25, 9)},
    };
    for (const Case& c : cases) {
        // Each case begins without a file, so the one mission listed afterwards is the one just
        // added.
        QFile::remove(file());
        auto queue = makeQueue(false);
        Mission mission = Mission::create("p", c.name, c.scheduled, c.recurrence, c.created);
        // Set before the call, since the queue reads the fixture's clock when it looks for the
        // next date.
        now = c.now;
        queue->spawnNextOccurrence(mission);
        ASSERT_EQ(queue->missions().size(), 1) << c.name;
        EXPECT_EQ(queue->missions()[0].scheduledFor->toLocalTime(), c.expected) << c.name;
    }

    QFile::remove(file());
    auto queue = makeQueue(false);
    // A mission without recurrence has no next occurrence, even though its date has passed.
    queue->spawnNextOccurrence(
        Mission::create("p", "une fois", paris(6, 1, 9), {}, paris(5, 1, 9)));
    EXPECT_TRUE(queue->missions().isEmpty());
}

TEST_F(MissionRecurrenceTest, ASeriesRunsOnceADayAtItsOwnTimeThroughEveryChange) {
    // Summer time begins on 28 March 2027 and 26 March 2028 (02:00 becomes 03:00) and ends on
    // 31 October 2027 and 29 October 2028 (03:00 becomes 02:00 again).
    const QDate changes[] = {QDate(2027, 3, 28), QDate(2027, 10, 31), QDate(2028, 3, 26),
                             QDate(2028, 10, 29)};
    struct Series {
        const char* name;
        Recurrence::Value recurrence;
        QTime time;
    };
    const Series series[] = {
        {"Daily0230", Recurrence::quotidienne, QTime(2, 30)},
        {"Daily0300", Recurrence::quotidienne, QTime(3, 0)},
        {"Daily0900", Recurrence::quotidienne, QTime(9, 0)},
        {"Weekly0230", Recurrence::hebdomadaire, QTime(2, 30)},
        {"Weekly0300", Recurrence::hebdomadaire, QTime(3, 0)},
        {"Weekly0900", Recurrence::hebdomadaire, QTime(9, 0)},
    };
    for (const QDate& change : changes) {
        const bool spring = change.month() == 3;
        for (const Series& s : series) {
            const QString name = QStringLiteral("%1 %2").arg(s.name, change.toString(Qt::ISODate));
            const int period = s.recurrence == Recurrence::quotidienne ? 1 : 7;
            QFile::remove(file());
            auto queue = makeQueue(false);
            // Starts two periods early, so the five runs surround the change and the third falls
            // on it. Weekly for 28 March 2027, they are 14, 21 and 28 March, then 4 and 11 April.
            QDate day = change.addDays(-2 * period);
            // Noon on the day before the first run, so that the mission is still to come when it
            // is added.
            now = QDateTime(day.addDays(-1), QTime(12, 0), Qt::LocalTime);
            ASSERT_FALSE(
                queue->enqueue("p", name, QDateTime(day, s.time, Qt::LocalTime), s.recurrence));
            // Each occurrence comes due at its moment, runs for 40 minutes and schedules the next.
            for (int run = 0; run < 5; ++run, day = day.addDays(period)) {
                // The occurrence just scheduled is the newest, so it is at 0 on each turn.
                const Mission occurrence = queue->missions()[0];
                const QDateTime at = occurrence.scheduledFor->toLocalTime();
                // On the spring day the clock goes from 02:00 to 03:00, so 02:30 does not exist
                // and the run moves to 03:00. The next one must be back at 02:30: a series that
                // took its time from the moved run would stay at 03:00.
                const QTime expected =
                    spring && day == change && s.time < QTime(3, 0) ? QTime(3, 0) : s.time;
                EXPECT_EQ(at.date(), day) << qPrintable(name) << " run " << run;
                EXPECT_EQ(at.time(), expected) << qPrintable(name) << " run " << run;
                now = occurrence.scheduledFor->addSecs(-1);
                EXPECT_FALSE(queue->nextDue()) << qPrintable(name) << " run " << run;
                now = *occurrence.scheduledFor;
                const std::optional<Mission> due = queue->nextDue();
                ASSERT_TRUE(due) << qPrintable(name) << " run " << run;
                EXPECT_EQ(due->id, occurrence.id) << qPrintable(name);
                // No runner is involved here, so the mission is ended by hand; left waiting, it
                // would be returned as due again below.
                ASSERT_FALSE(queue->update(
                    due->id, [](Mission& m) { m.status = Mission::Status::terminee; }));
                // Long enough to matter in autumn: forty minutes after the first 02:30 the clock
                // shows 02:10, so by the clock alone 02:30 seems still to come.
                now = now.addSecs(40 * 60);
                queue->spawnNextOccurrence(*queue->mission(due->id));
                // The repeated hour does not bring the same day's run back.
                EXPECT_FALSE(queue->nextDue()) << qPrintable(name) << " run " << run;
            }
        }
    }
}

TEST_F(MissionRecurrenceTest, ATimeOfDayIsMovedOnlyOnTheDayThatSkipsIt) {
    const auto local = [](int y, int mo, int d, int h, int mi = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
    };
    struct Case {
        const char* name;
        QDateTime occurrence;
        // The run before in the series, which may reveal the time that was meant. Without one, the
        // occurrence's own time is the answer.
        std::optional<QDateTime> earlier;
        QTime expected;
    };
    // 03:00 on 28 March 2027 is ambiguous: it may be a real 03:00 or a moved 02:30. An earlier run
    // at 02:30 would land on 03:00 that day, which matches the occurrence, so 02:30 is the series'
    // time.
    const Case cases[] = {
        {"MovedOutOfTheSkippedHour", local(2027, 3, 28, 3), local(2027, 3, 27, 2, 30),
         QTime(2, 30)},
        {"AtTheHourThatFollowsIt", local(2027, 3, 28, 3), local(2027, 3, 27, 3), QTime(3, 0)},
        {"NoEarlierOccurrence", local(2027, 3, 28, 3), std::nullopt, QTime(3, 0)},
        // An earlier time that would not have landed there is another series' business.
        {"EarlierTimeLandsElsewhere", local(2027, 3, 29, 3), local(2027, 3, 28, 2, 30),
         QTime(3, 0)},
        {"PlainDay", local(2027, 6, 2, 9), local(2027, 6, 1, 8), QTime(9, 0)},
    };
    // The occurrence is passed in UTC to check that the time is read on the local clock: 09:00 on
    // 2 June goes in as 07:00.
    for (const Case& c : cases)
        EXPECT_EQ(Recurrence::timeOfDay(c.occurrence.toUTC(), c.earlier), c.expected) << c.name;

    // A day that the change leaves without the hour: its first moment after the hour.
    EXPECT_EQ(Recurrence::onDay(QDate(2027, 3, 28), QTime(2, 30, 17)), local(2027, 3, 28, 3));
    // The skipped hour includes its first minute: 02:00 does not exist that day either, while
    // 01:59 does and is left as it is.
    EXPECT_EQ(Recurrence::onDay(QDate(2027, 3, 28), QTime(2, 0)), local(2027, 3, 28, 3));
    EXPECT_EQ(Recurrence::onDay(QDate(2027, 3, 28), QTime(1, 59)), local(2027, 3, 28, 1, 59));
    // A null date gives an invalid result, which the caller can test, rather than some default
    // day.
    EXPECT_FALSE(Recurrence::onDay(QDate(), QTime(9, 0)).isValid());
}

} // namespace

#include "MissionQueueTest.moc"
