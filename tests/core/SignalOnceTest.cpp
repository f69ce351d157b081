/*
 * Checks that a coroutine waiting on SignalOnce resumes exactly once, or not at all when its owner
 * is gone. Each table case sets up a Scene, starts waiters and then acts on the sender, the owner,
 * the token or the clock; every resume appends its End to a shared vector, which is compared with
 * the expected list. Events are drained before that comparison, so a second resume would appear as
 * an extra entry. Two more tests cover a wait armed ahead of its co_await and a wait over two
 * signals.
 */
#include "core/SignalOnce.h"

#include "core/CancellationToken.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using End = SignalOnce::End;
using namespace std::chrono_literals;

class Pinger : public QObject {
    Q_OBJECT

signals:
    void pinged();
    // Has an argument so that waits are also tried on a signal with parameters; the value itself
    // is not checked.
    void valued(int value);
};

// The object whose coroutine waits; it counts its resumes in a record that outlives it.
class Owner : public QObject {
    Q_OBJECT

public:
    explicit Owner(std::shared_ptr<std::vector<End>> ends)
        : m_ends(std::move(ends)) {}

    QCoro::Task<> waitFor(Pinger* pinger, SignalOnce::Options options) {
        // options is a copy, so setting the owner here leaves the caller's options alone.
        options.owner = this;
        // Held by the frame: the owner may be gone at the resume.
        const auto ends = m_ends;
        const End end = co_await SignalOnce(pinger, &Pinger::pinged, options);
        ends->push_back(end);
        // Writes to the owner itself, unlike the line above, which uses the frame's copy. A resume
        // after the owner's deletion would thus touch freed memory, which a memory checker can
        // report.
        m_touched = true;
    }

    QCoro::Task<> waitForItself() {
        const auto ends = m_ends;
        // Sender and owner are one object here, so deleting it ends both. The owner's rule wins:
        // the table expects no resume, not senderGone.
        const End end = co_await SignalOnce(this, &Owner::poked, {.owner = this});
        ends->push_back(end);
        m_touched = true;
    }

    // Arms the wait, runs `between` (which may destroy this owner, as a load started there
    // can), then awaits: on its owner's own signal when no pinger is given.
    QCoro::Task<> armThenAwait(Pinger* pinger, std::function<void()> between) {
        const auto ends = m_ends;
        // Built before between() runs, so that an emission made in there already counts for this
        // wait.
        const SignalOnce wait = pinger ? SignalOnce(pinger, &Pinger::pinged, {.owner = this})
                                       : SignalOnce(this, &Owner::poked, {.owner = this});
        // The owner may be gone after this call. Up to the resume, the code below uses only wait
        // and ends, which live in the coroutine's frame.
        between();
        const End end = co_await wait;
        ends->push_back(end);
        m_touched = true;
    }

signals:
    void poked();

private:
    std::shared_ptr<std::vector<End>> m_ends;
    bool m_touched = false;
};

// A waiter that ends (and frees its frame) as soon as it is resumed.
QCoro::Task<> waitOnce(Pinger* pinger, SignalOnce::Options options,
                       std::shared_ptr<std::vector<End>> ends) {
    const End end = co_await SignalOnce(pinger, &Pinger::pinged, options);
    ends->push_back(end);
}

// Delivers everything posted so far, so that a second resume would have run.
void drainEvents() {
    // Handling one event can post another, so a single turn might leave a late resume in the
    // queue.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct Scene {
    QPointer<Pinger> pinger = new Pinger;
    QPointer<Owner> owner;
    CancellationToken token;
    std::shared_ptr<std::vector<End>> ends = std::make_shared<std::vector<End>>();
    // Declared last and so destroyed first, while the token that a wait may point to still exists.
    std::vector<QCoro::Task<>> tasks;

    ~Scene() {
        // A case may have deleted these already. The QPointer is then null, and deleting null does
        // nothing.
        delete pinger;
        delete owner;
    }
};

// Waiters whose owner is gone are never resumed: their frames are left, on purpose, and
// stay reachable here till the end.
std::vector<QCoro::Task<>>& leftWaiters() {
    // Never deleted: a plain static vector would run the destructors of its tasks at exit, over
    // frames that are still suspended.
    static auto* left = new std::vector<QCoro::Task<>>;
    return *left;
}

struct Case {
    const char* name;
    // Must leave ends empty, which the test checks before act. Cases that end without a further
    // event, such as a token cancelled beforehand, start their waiter in act instead.
    std::function<void(Scene&)> start;
    std::function<void(Scene&)> act;
    // One entry for each resume, in order; an empty list means that the waiter must never resume.
    std::vector<End> expected;
};

void startOne(Scene& scene, SignalOnce::Options options = {}) {
    // Once a case has deleted the pinger, scene.pinger is null, so "a sender already gone" passes
    // a null sender and expects senderGone.
    scene.tasks.push_back(waitOnce(scene.pinger, options, scene.ends));
}

TEST(SignalOnce, ResumesEachWaiterExactlyOnce) {
    const std::vector<Case> cases = {
        {"two emissions in one turn",
         [](Scene& s) { startOne(s); },
         [](Scene& s) {
             emit s.pinger->pinged();
             // The waiter has not run yet, since its resume waits for the event loop. This second
             // emission must not post another one.
             emit s.pinger->pinged();
         },
         {End::fired}},
        {"emission, then the sender deleted before the resume ran",
         [](Scene& s) { startOne(s); },
         [](Scene& s) {
             emit s.pinger->pinged();
             // The wait has already ended with fired, and the sender's deletion must not turn that
             // into senderGone.
             delete s.pinger;
         },
         {End::fired}},
        {"the sender deleted while waiting",
         [](Scene& s) { startOne(s); },
         [](Scene& s) { delete s.pinger; },
         {End::senderGone}},
        {"a sender already gone",
         [](Scene& s) { delete s.pinger; },
         [](Scene& s) { startOne(s); },
         {End::senderGone}},
        {"the waiter's owner deleted while waiting, then an emission",
         [](Scene& s) {
             s.owner = new Owner(s.ends);
             s.tasks.push_back(s.owner->waitFor(s.pinger, {}));
         },
         [](Scene& s) {
             delete s.owner;
             emit s.pinger->pinged();
         },
         {}},
        {"an emission, then the owner deleted before the resume ran",
         [](Scene& s) {
             s.owner = new Owner(s.ends);
             s.tasks.push_back(s.owner->waitFor(s.pinger, {}));
         },
         [](Scene& s) {
             emit s.pinger->pinged();
             delete s.owner;
         },
         // The resume was already posted: it is dropped.
         {}},
        {"a wait on its owner's own signal, the owner deleted while waiting",
         [](Scene& s) {
             s.owner = new Owner(s.ends);
             s.tasks.push_back(s.owner->waitForItself());
         },
         [](Scene& s) { delete s.owner; },
         {}},
        {"the owner deleted between arming the wait and awaiting it",
         [](Scene& s) {
             s.owner = new Owner(s.ends);
             // A QCoro task starts running when it is called, so the owner is already deleted by
             // the time armThenAwait returns and act emits.
             s.tasks.push_back(s.owner->armThenAwait(s.pinger, [&s] { delete s.owner; }));
         },
         [](Scene& s) { emit s.pinger->pinged(); },
         {}},
        {"an emission, then the owner deleted, before the wait is awaited",
         [](Scene& s) {
             s.owner = new Owner(s.ends);
             s.tasks.push_back(s.owner->armThenAwait(s.pinger, [&s] {
                 emit s.pinger->pinged();
                 delete s.owner;
             }));
         },
         [](Scene&) {},
         {}},
        {"a wait on its owner's own signal, the owner deleted before it is awaited",
         [](Scene& s) {
             s.owner = new Owner(s.ends);
             // The null pinger selects the owner's own signal, so sender and owner both vanish
             // before the co_await.
             s.tasks.push_back(s.owner->armThenAwait(nullptr, [&s] { delete s.owner; }));
         },
         [](Scene&) {},
         {}},
        {"the time limit, then a late emission",
         [](Scene& s) { startOne(s, {.limit = 1ms}); },
         [](Scene& s) {
             // Lets the 1 ms limit run out first; an emission made at once could end the wait with
             // fired.
             TestWait::until([&] { return !s.ends->empty(); });
             emit s.pinger->pinged();
         },
         {End::timedOut}},
        {"an emission within the time limit",
         [](Scene& s) { startOne(s, {.limit = 60s}); },
         [](Scene& s) { emit s.pinger->pinged(); },
         {End::fired}},
        {"two waiters on one signal, fired twice",
         [](Scene& s) {
             startOne(s);
             startOne(s);
         },
         [](Scene& s) {
             // Two waiters and two emissions give four chances to resume, yet only two entries may
             // appear, one for each waiter.
             emit s.pinger->pinged();
             emit s.pinger->pinged();
         },
         {End::fired, End::fired}},
        {"cancelled while waiting, then an emission",
         [](Scene& s) { startOne(s, {.token = &s.token}); },
         [](Scene& s) {
             // The token comes first, so the result stays cancelled even though the signal follows
             // in the same turn.
             s.token.cancel();
             emit s.pinger->pinged();
         },
         {End::cancelled}},
        {"a token cancelled before the wait",
         [](Scene& s) { s.token.cancel(); },
         [](Scene& s) { startOne(s, {.token = &s.token}); },
         {End::cancelled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.start(scene);
        EXPECT_TRUE(scene.ends->empty()) << "resumed before any event";
        c.act(scene);
        // With an empty expected list this holds at once, as 0 >= 0. The draining below then gives
        // an unwanted resume its chance to show.
        EXPECT_TRUE(TestWait::until([&] { return scene.ends->size() >= c.expected.size(); }));
        drainEvents();
        EXPECT_EQ(*scene.ends, c.expected);
        // A waiter left for good keeps its frame.
        for (QCoro::Task<>& task : scene.tasks)
            if (!task.isReady()) leftWaiters().push_back(std::move(task));
    }
}

// A wait armed before the action that emits sees an emission made before it is awaited.
TEST(SignalOnce, ArmedBeforeTheActionSeesASynchronousEmission) {
    Pinger pinger;
    auto ends = std::make_shared<std::vector<End>>();
    // The lambda captures nothing and takes its data as parameters, which are copied into the
    // coroutine's frame. Captures would live in the lambda object, which is gone after this
    // statement while the coroutine still waits.
    auto task = [](Pinger* pinger, std::shared_ptr<std::vector<End>> ends) -> QCoro::Task<> {
        SignalOnce valued(pinger, &Pinger::valued);
        // Emitted before the co_await: a wait that connected only when awaited would miss this
        // signal and never end.
        emit pinger->valued(7);
        ends->push_back(co_await valued);
    }(&pinger, ends);
    EXPECT_TRUE(TestWait::until([&] { return !ends->empty(); }));
    drainEvents();
    EXPECT_EQ(*ends, std::vector<End>{End::fired});
}

// One wait over two signals ends at the first, once.
TEST(SignalOnce, EndsAtTheFirstOfSeveralSignals) {
    Pinger first;
    Pinger second;
    auto ends = std::make_shared<std::vector<End>>();
    auto task = [](Pinger* first, Pinger* second,
                   std::shared_ptr<std::vector<End>> ends) -> QCoro::Task<> {
        // The temporary wait lives until the end of the full expression, so it stays in the frame
        // while the coroutine is suspended.
        ends->push_back(co_await SignalOnce(first, &Pinger::pinged).orOn(second, &Pinger::valued));
    }(&first, &second, ends);
    // The signal added by orOn fires first and the original one second. Had each ended the wait,
    // there would be two entries.
    emit second.valued(1);
    emit first.pinged();
    EXPECT_TRUE(TestWait::until([&] { return !ends->empty(); }));
    drainEvents();
    EXPECT_EQ(*ends, std::vector<End>{End::fired});
}

} // namespace

#include "SignalOnceTest.moc"
