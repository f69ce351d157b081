#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

QCoro::Task<> WorkspaceChecks::linkedFolderAndTitles(WorkspaceFixture& fx) {
    (void)fx;
    co_return;
}
