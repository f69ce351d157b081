#include "ui/controls/CycleClock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(CycleClockTest, StepsThroughItsCycleWrapsAndStartsAgainFromZero) {
    CycleClock clock;
    clock.setDuration(200);
    clock.setInterval(10);
    QSignalSpy stepped(&clock, &CycleClock::progressChanged);
    clock.setRunning(true);
    EXPECT_EQ(clock.progress(), 0);

    // Watched until the cycle has come round once: every step lies in [0, 1) and the only
    // step down is the wrap.
    qreal last = 0;
    int wraps = 0;
    while (wraps == 0) {
        ASSERT_TRUE(stepped.wait(30000));
        const qreal now = clock.progress();
        ASSERT_GE(now, 0);
        ASSERT_LT(now, 1);
        if (now < last) ++wraps;
        last = now;
    }

    clock.setRunning(false);
    EXPECT_EQ(clock.progress(), 0);
}

} // namespace
