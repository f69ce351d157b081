#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::pagePilotAudit(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
