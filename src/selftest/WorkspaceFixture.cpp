#include "selftest/WorkspaceFixture.h"

#include "agent/ToolFrame.h"
#include "store/ProjectManager.h"

namespace {
const QString projectName = QStringLiteral("__autotest__");
}

WorkspaceFixture::WorkspaceFixture(ProjectManager& pm)
    : m_pm(pm) {
    if (const auto leftover = m_pm.project(projectName)) m_pm.deleteProject(*leftover);
    m_project =
        m_pm.createProject(projectName, QStringLiteral("test"), QStringLiteral("gemma4:12b"));
}

QString WorkspaceFixture::projectId() const {
    return m_project.id;
}

QString WorkspaceFixture::workspacePath() const {
    return m_pm.workspaceURL(m_project.id);
}

QCoro::Task<ToolResult> WorkspaceFixture::call(ToolCall call) const {
    ToolContext context;
    context.pm = &m_pm;
    context.projectId = m_project.id;
    co_return co_await executeTool(std::move(call), context);
}

QCoro::Task<ToolResult> WorkspaceFixture::subAgentProbe() const {
    ToolCall probe;
    probe.tool = QStringLiteral("soustache");
    probe.objectif = QStringLiteral("peu importe");
    co_return co_await call(probe);
}

void WorkspaceFixture::cleanUp() {
    if (const auto project = m_pm.project(m_project.id)) m_pm.deleteProject(*project);
}
