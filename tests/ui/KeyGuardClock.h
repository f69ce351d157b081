#pragma once

#include "ui/controls/KeyPresses.h"

#include <QTest>

/// The clock of the keys' guard (KeyPresses), moved by the test: a sheet that approves takes
/// keys only once the test has moved it past the guard, whatever the machine's speed.
class KeyGuardClock {
public:
    KeyGuardClock() {
        KeyPresses::setClock([this] { return m_now; });
    }
    ~KeyGuardClock() { KeyPresses::setClock(nullptr); }
    KeyGuardClock(const KeyGuardClock&) = delete;
    KeyGuardClock& operator=(const KeyGuardClock&) = delete;

    void advance(qint64 ms) { m_now += ms; }
    /// Waits until every guarded item's first frame is on screen.
    [[nodiscard]] static bool framed() {
        return QTest::qWaitFor([] { return !KeyPresses::waitingForFrames(); }, 10000);
    }
    /// Once every guarded item's first frame is on screen, moves past the guard.
    [[nodiscard]] bool pastGuard() {
        if (!framed()) return false;
        advance(KeyPresses::guardMs);
        return true;
    }

private:
    qint64 m_now = 1'000'000;
};
