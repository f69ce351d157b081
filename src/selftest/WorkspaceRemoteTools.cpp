#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::remoteToolsAndProcesses(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
