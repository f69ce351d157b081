#pragma once

#include "agent/ToolCall.h"
#include "agent/ToolResult.h"
#include "core/CancellationToken.h"
#include "store/Project.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

class DeferredSyncs;
class MCPRegistry;
class ProjectManager;
class SubAgentRunner;
class WebPilot;

/// The outside services the web, page and MCP tools reach. Empty until those back ends are
/// built; each adds its service here, owned by whoever starts the engine.
struct BackendServices {
    WebPilot* pilot = nullptr;
    MCPRegistry* mcp = nullptr;
};

/// Everything a tool handler may use besides its call: the project store and project, whether
/// the call comes from a sub-agent, the turn's cancellation, the sub-agent runner and the back
/// ends. The engine fills one per turn; handlers take it by value and keep nothing of it.
struct ToolContext {
    ProjectManager* pm = nullptr;
    QString projectId;
    // True for every call a sub-agent makes, so that it cannot start another one.
    bool inSubAgent = false;
    // Fires when the user stops the turn. A handler that started work outside (a process, a
    // request) ends it then; whatever it answers afterwards is dropped.
    QPointer<CancellationToken> cancellation;
    SubAgentRunner* subAgents = nullptr;
    BackendServices backends;
    // True when the user allowed this very call: the engine asked before running it.
    bool consented = false;
    // When set, the files the tools write are not waited for on the disk but kept here: the
    // engine makes them durable at its durable points, with its conversation.
    DeferredSyncs* deferredSyncs = nullptr;

    [[nodiscard]] bool isCancelled() const { return cancellation && cancellation->isCancelled(); }
};

/// Runs a delegated objective to its end on a fresh conversation engine and reports what it
/// did. Implemented by the conversation engine, which owns the sub-engines.
class SubAgentRunner {
public:
    virtual ~SubAgentRunner() = default;

    /// Runs `objectif` in `project`; `context` is the caller's with `inSubAgent` set: its store
    /// is the one to use and its cancellation stops the run. Answers the finished result of
    /// `call`.
    virtual QCoro::Task<ToolResult> runSubAgent(ToolContext context, Project project,
                                                QString objectif, ToolCall call) = 0;
};
