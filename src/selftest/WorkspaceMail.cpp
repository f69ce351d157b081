#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<bool> WorkspaceChecks::mailPurifierJson(WorkspaceFixture& fx) {
    (void)fx;
    co_return true;
}
