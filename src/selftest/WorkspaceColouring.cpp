#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::colouringCardsScreening(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
