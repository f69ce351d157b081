#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::recurrencesReportEscalation(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
