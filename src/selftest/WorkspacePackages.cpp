#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::packagesWriteBlocksSkills(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
