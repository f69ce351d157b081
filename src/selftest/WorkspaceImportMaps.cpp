#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::importMapsAndEnd(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
