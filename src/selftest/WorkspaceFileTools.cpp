#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::fileTools(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
