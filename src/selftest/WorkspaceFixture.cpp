#include "selftest/WorkspaceFixture.h"

#include "store/ProjectManager.h"

WorkspaceFixture::WorkspaceFixture(ProjectManager& pm)
    : m_pm(pm) {}

QString WorkspaceFixture::projectId() const {
    return m_project.id;
}

QString WorkspaceFixture::workspacePath() const {
    return {};
}

QCoro::Task<ToolResult> WorkspaceFixture::call(ToolCall call) const {
    (void)call;
    co_return ToolResult{};
}

QCoro::Task<ToolResult> WorkspaceFixture::subAgentProbe() const {
    co_return ToolResult{};
}

void WorkspaceFixture::cleanUp() {}
