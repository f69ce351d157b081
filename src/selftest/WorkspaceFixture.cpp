#include "selftest/WorkspaceFixture.h"

#include "agent/ToolContext.h"
#include "agent/ToolFrame.h"
#include "store/ProjectManager.h"

namespace {

const QString projectName = QStringLiteral("__autotest__");

} // namespace

WorkspaceFixture::WorkspaceFixture(ProjectManager& pm)
    : m_pm(pm) {
    m_pm.loadProjects();
    if (const std::optional<Project> left = m_pm.project(projectName)) m_pm.deleteProject(*left);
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
    m_pm.deleteProject(m_project);
}
