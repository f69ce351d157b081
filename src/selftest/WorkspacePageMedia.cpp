#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::pageAndMedia(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
