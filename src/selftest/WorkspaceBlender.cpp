#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::blenderCompactionPaste(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
