#pragma once

#include "agent/ToolCall.h"
#include "agent/ToolResult.h"
#include "store/Project.h"

#include <QCoroTask>
#include <QString>

class ProjectManager;

/// The temporary project "__autotest__" that the workspace checks share, and how they run a
/// tool on it: exactly as the agent would, with no permission step, restore point or retry.
/// Files, conversations and restore points one check leaves behind are seen by the next.
/// Main thread.
class WorkspaceFixture {
public:
    /// Removes a project left over by an interrupted run, then makes an empty one.
    explicit WorkspaceFixture(ProjectManager& pm);
    WorkspaceFixture(const WorkspaceFixture&) = delete;
    WorkspaceFixture& operator=(const WorkspaceFixture&) = delete;

    [[nodiscard]] ProjectManager& pm() const { return m_pm; }
    [[nodiscard]] const Project& project() const { return m_project; }
    [[nodiscard]] QString projectId() const;
    /// The project's workspace folder, absolute.
    [[nodiscard]] QString workspacePath() const;

    /// Runs one call on the temporary project and answers its result unchanged.
    QCoro::Task<ToolResult> call(ToolCall call) const;
    /// A "soustache" call with objectif "peu importe" on the temporary project, made as a
    /// running sub-agent's own call is (its context's `inSubAgent` set), so it never starts one.
    QCoro::Task<ToolResult> subAgentProbe() const;

    /// The group's clean-up: the usage-ledger file the checks made, then the project.
    void cleanUp();

private:
    ProjectManager& m_pm;
    Project m_project;
};
