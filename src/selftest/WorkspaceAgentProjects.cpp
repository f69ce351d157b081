#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::agentProjectsDocuments(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
