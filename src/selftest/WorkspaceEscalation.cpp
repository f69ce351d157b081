#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::escalationClaimsDateMemory(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
