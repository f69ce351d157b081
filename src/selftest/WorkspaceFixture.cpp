#include "selftest/WorkspaceFixture.h"

#include "agent/ToolFrame.h"
#include "backends/mcp/MCPRegistry.h"
#include "backends/web/WebPilot.h"
#include "store/ProjectManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString projectName = QStringLiteral("__autotest__");

// Removes what an interrupted run left: the listed project, or its folder alone when the
// project list no longer knows it (its identifier would otherwise be taken).
void removeLeftover(ProjectManager& pm) {
    if (const std::optional<Project> leftover = pm.project(projectName)) {
        pm.stopBackground(leftover->id);
        // What stays is taken for the project below; its checks then say what is wrong.
        std::ignore = pm.deleteProject(*leftover);
    }
    if (QFileInfo::exists(QDir(ProjectManager::rootDir()).filePath(projectName))) {
        Project folderOnly;
        folderOnly.id = projectName;
        std::ignore = pm.deleteProject(folderOnly);
    }
}

} // namespace

WorkspaceFixture::WorkspaceFixture(ProjectManager& pm)
    : m_pm(pm) {
    removeLeftover(m_pm);
    const StoreResult<Project> made =
        m_pm.createProject(projectName, QStringLiteral("test"), QStringLiteral("gemma4:12b"),
                           std::nullopt, std::nullopt);
    if (made) {
        m_project = *made;
    } else {
        // The checks run on the folder's name and fail there, each saying what it missed.
        m_project.id = projectName;
        m_project.name = projectName;
    }
}

QString WorkspaceFixture::projectId() const {
    return m_project.id;
}

QString WorkspaceFixture::workspacePath() const {
    return m_pm.workspaceURL(m_project.id);
}

QCoro::Task<ToolResult> WorkspaceFixture::call(ToolCall call) const {
    // The same store and back ends as the command-line modes; no sub-agent runner, so a
    // "soustache" call never starts a model.
    ToolContext context;
    context.pm = &m_pm;
    context.projectId = m_project.id;
    context.backends.pilot = &WebPilot::shared();
    context.backends.mcp = &MCPRegistry::shared();
    co_return co_await executeTool(std::move(call), std::move(context));
}

QCoro::Task<ToolResult> WorkspaceFixture::subAgentProbe() const {
    ToolCall probe;
    probe.tool = QStringLiteral("soustache");
    probe.objectif = QStringLiteral("peu importe");
    ToolContext context;
    context.pm = &m_pm;
    context.projectId = m_project.id;
    // Made as a running sub-agent's own call would be.
    context.inSubAgent = true;
    co_return co_await executeTool(std::move(probe), std::move(context));
}

void WorkspaceFixture::cleanUp() {
    // The usage-ledger files of the run, in the run's own temporary folder.
    const QDir temporary(QDir::tempPath());
    for (const QString& name : temporary.entryList({QStringLiteral("usage_test_*.jsonl")},
                                                   QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(temporary.filePath(name));
    // A background command a check left running ends with its project.
    m_pm.stopBackground(m_project.id);
    // The next run removes what stays, before it starts.
    std::ignore = m_pm.deleteProject(m_project);
}
