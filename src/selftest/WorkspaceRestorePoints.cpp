#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::restorePointsAndHistory(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
