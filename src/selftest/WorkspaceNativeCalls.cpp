#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::nativeCallsSandboxCodeMap(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
