/*
 * Sleeps on the engine's namingChanged signal and checks again after each wake-up, giving false
 * once the deadline passes with naming unfinished.
 */
#include "engine/TitleWait.h"

#include "core/SignalOnce.h"

QCoro::Task<bool> TitleWait::until(std::shared_ptr<ChatViewModel> engine, QDeadlineTimer deadline) {
    while (engine->isNaming()) {
        if (deadline.hasExpired()) co_return false;
        co_await SignalOnce(engine.get(), &ChatViewModel::namingChanged,
                            {.limit = std::chrono::milliseconds(deadline.remainingTime())});
    }
    co_return true;
}
