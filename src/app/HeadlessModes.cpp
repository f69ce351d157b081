/*
 * Maps a request to the coroutine of its mode and passes that body's exit code through.
 */
#include "app/HeadlessModes.h"

#include "app/ModeSeams.h"

// The request is taken by value so that it lives in the coroutine's frame across the awaits.
QCoro::Task<int> HeadlessModes::run(ModeRequest request, Print print) {
    switch (request.mode) {
    case HeadlessMode::mission:
    case HeadlessMode::missionPlan: {
        // Made only for the two agent modes; ownership then moves into the body.
        std::unique_ptr<MissionEngine> engine = ModeSeams::makeMissionEngine();
        if (request.mode == HeadlessMode::mission)
            co_return co_await mission(request.argument1, request.argument2, std::move(engine),
                                       print);
        co_return co_await missionPlan(request.argument1, request.argument2, std::move(engine),
                                       print);
    }
    case HeadlessMode::check:
        co_return co_await check(request.argument1, request.argument2, print);
    case HeadlessMode::npmtest:
        co_return co_await npmtest(print);
    case HeadlessMode::chrono:
        co_return co_await chrono(request.argument1, request.argument2, print);
    case HeadlessMode::lire:
        co_return co_await lire(request.argument1, request.argument2, print);
    case HeadlessMode::escalade:
        co_return co_await escalade(ModeSeams::escalationChoice(), print);
    case HeadlessMode::selftest:
        break; // the self-test harness runs on its own
    }
    // Reached for selftest, so asking for it here reports failure without printing anything.
    co_return 1;
}
