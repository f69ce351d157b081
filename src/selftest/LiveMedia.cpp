#include "selftest/LiveGroup.h"

// Stands in until the media checks of the live group are written: they print nothing yet.
QCoro::Task<> SelfTest::liveMedia(LiveGroup&) {
    co_return;
}
