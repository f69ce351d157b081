#pragma once

#include "engine/ChatViewModel.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

/// What one agent turn keeps while it runs: its model history, prompt, budgets and the
/// counters and flags that decide how each answer is taken. Lives for one turn, never saved.
struct AgentTurnState {
    std::shared_ptr<TurnHistory> history = std::make_shared<TurnHistory>();
    QString systemPrompt;
    bool nativeTools = false;
    bool planOnly = false;
    int steps = 0;
    QSet<QString> seenCalls;
    QString initialRequest;
    QString lastCheckFailure;
    bool escalated = false;
    QString lastProgressKey;
    int sameStateCount = 0;
    // The last call that failed, with its result, and how many times in a row it failed so
    // since the last call that acted with success.
    std::optional<ToolCall> lastFailedCall;
    QString lastFailedOutput;
    int sameFailures = 0;
    int emptyAnswers = 0;
    QDateTime turnStart = QDateTime::currentDateTimeUtc();
    int renewals = 0;
    int retries = 0;
    bool workDone = false;

    bool acted = false;
    bool planSet = false;
    bool checkFailing = false;
    bool workspaceChanged = false;
    bool autoSearchDone = false;
    int brokenCallRetries = 0;
    int narrationNudges = 0;
    int pasteNudges = 0;
    int questionNudges = 0;
    bool futureWorkNudged = false;
    bool workClaimNudged = false;
    bool imagesDropped = false;

    // Inputs of the system prompt, kept for its rebuilds.
    QString referenceText;
    QString environment;
    QString mcpCatalogue;
    QString skillsCatalogue;
    std::optional<QString> projectMemory;

    [[nodiscard]] QString currentModel() const { return history->currentModel; }
};

/// The agent mode's turn: set-up, the step cycle with its budgets and renewals, the reading of
/// each answer, the tool calls with their consent and refusals, the results fed back.
namespace AgentTurn {

/// Installs the agent turn as the engine's agent mode.
void install();

/// Runs one agent turn of the engine for `turn`; returns when the turn ends.
QCoro::Task<> run(std::shared_ptr<ChatViewModel> engine, Turn turn);

/// The stop note of a turn that gives up, read from its state at `now`.
QString stopMessage(const AgentTurnState& state, const QDateTime& now);

/// Whether a read-only or plan-first turn refuses the call because it writes or runs something:
/// a workspace-changing tool, the background server's start, a tool of an MCP server, a file
/// the desktop may run handed to it, the user memory replaced or a project made. A
/// "historique" call that only lists the points or shows an old version runs. `runnable` tells
/// whether an "open" call hands over a workspace file that may run whatever its name says.
bool isLockedOut(const ToolCall& call, bool runnable = false);

/// Tools whose success does not count as acting on the task.
bool isNonActing(const QString& tool);

/// The stronger model to hand a stalled task to, among the available ones.
std::optional<QString> pickEscalationModel(const QString& current, const QStringList& available,
                                           const std::optional<QString>& preferred);

/// The follow-up message that carries a result's media to the model after its "tool" message.
QCoro::Task<std::optional<OllamaMessage>> mediaFollowUp(ToolResult result, QString model);

} // namespace AgentTurn
