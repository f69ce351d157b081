#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::missionsOpenImages(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
