#include "selftest/SelfTest.h"

#include <QtGlobal>

// What the program calls once it has opened this library (SelfTest::entryName).
extern "C" Q_DECL_EXPORT int korvu_selftest_run(bool live) {
    return SelfTest::run(live);
}
