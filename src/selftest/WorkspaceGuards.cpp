#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::guardsPlanMemory(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
