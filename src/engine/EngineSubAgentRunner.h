#pragma once

#include "agent/ToolContext.h"
#include "store/ChatMessage.h"

#include <QList>
#include <chrono>

class ChatViewModel;

/// The conversation engine's sub-agent runner. Each run is a fresh engine on the same project,
/// in a new conversation of its own that is deleted afterwards, held to the restrictions of the
/// parent's turn (autonomy level, read-only, plan-first) and asking the user through the
/// parent's consent path; stopping the parent's turn stops it. Owned by the parent engine.
class EngineSubAgentRunner : public SubAgentRunner {
public:
    static constexpr int iterationCap = 15;
    static constexpr double durationCap = 420;
    static constexpr std::chrono::seconds defaultWaitLimit{480};
    // How long a stopped sub-agent may take to close its turn.
    static constexpr std::chrono::seconds closingLimit{120};

    explicit EngineSubAgentRunner(ChatViewModel& parent);

    QCoro::Task<ToolResult> runSubAgent(ToolContext context, Project project, QString objectif,
                                        ToolCall call) override;

    /// How long a run may last from its request before it is stopped (shorter in tests).
    void setWaitLimit(std::chrono::milliseconds limit) { m_waitLimit = limit; }

    /// The result of `call` from the sub-agent's transcript: status, last steps and final
    /// answer. A run that was cut off (or never started) counts as interrupted.
    static ToolResult report(const ToolCall& call, const QList<ChatMessage>& messages, bool cutOff);

private:
    ChatViewModel* m_parent;
    std::chrono::milliseconds m_waitLimit = defaultWaitLimit;
};
