#pragma once

#include "engine/AgentTurn.h"

#include <QHash>
#include <QUuid>

// One running agent turn: the engine it runs for, the turn as its task captured it, and its
// state. The step cycle, the reading of answers, the tool calls and the results are its
// member functions, one file each.
class AgentTurnRun {
public:
    AgentTurnRun(std::shared_ptr<ChatViewModel> engine, Turn turn)
        : m_engine(std::move(engine))
        , m_turn(std::move(turn)) {}

    QCoro::Task<> run();

private:
    enum class Next {
        step,
        end,
    };

    // Set-up and step cycle
    QCoro::Task<> setUp();
    // Reads again the skills and the project memory, then makes the prompt.
    QString buildSystemPrompt();
    // The prompt from the inputs kept, with the workspace's outline as it is now.
    QString composeSystemPrompt();
    // The prompt after `call` changed the workspace, reading again only what it can have changed.
    QString promptAfterChange(const ToolCall& call);
    [[nodiscard]] bool stalled() const;
    [[nodiscard]] bool outOfBudget() const;
    void noteProgress();
    // Budget renewal, escalation or stop; `end` when the turn stops there.
    QCoro::Task<Next> loopHead();
    QCoro::Task<Next> step();
    QString reminder();
    QCoro::Task<std::optional<QString>> escalationModel(QString current);

    // Reading the answer
    QCoro::Task<Next> readAnswer(QUuid id, StreamOutcome outcome);
    QCoro::Task<Next> failedCall(QUuid id, QString failure);
    QCoro::Task<Next> blankAnswer(QUuid id, StreamResult result);
    QCoro::Task<Next> noCall(QUuid id, QString text, bool brokenCall);
    void nudge(QUuid id, const QString& text, const QString& status, int copyLength,
               const QString& correction);
    void finalAnswer(QUuid id, const StreamResult& result);

    // Executing calls
    QCoro::Task<Next> nativeCalls(QUuid id, StreamResult result);
    QCoro::Task<Next> textCall(QUuid id, QString text, ToolCall call);
    void completePlanCall(ToolCall& call);
    // Consent, then the call; nothing when the user refused it.
    // The refusal of a plan-first or read-only turn for a call that writes, if it is one.
    [[nodiscard]] std::optional<ToolResult> lockedOut(const ToolCall& call) const;
    QCoro::Task<std::optional<ToolResult>> consentAndRun(ToolCall call);
    // `consented`: the user allowed this very call.
    QCoro::Task<ToolResult> dedupedExecute(ToolCall call, bool consented = false);
    QCoro::Task<QHash<int, ToolResult>> parallelGroup(QList<OllamaToolCall> calls);
    void bookkeeping(const ToolCall& call, const ToolResult& result);
    // True when the plan-first turn has proposed its plan and must end.
    bool planFirstStop(const ToolCall& call, const ToolResult& result);

    // Feeding results back
    QCoro::Task<> feedNative(QUuid id, ToolCall call, ToolResult result, bool parallel);
    QCoro::Task<> feedText(QUuid id, QString answer, ToolCall call, ToolResult result);
    void feedTextRefusal(QUuid id, const QString& answer, const ToolCall& call);
    void feedAutoSearch(QUuid id, const QString& answer, const ToolResult& result);
    // Saves the transcript once a tool result is in it: written at once, so that a killed
    // program keeps every finished step, and made durable once per batch of steps (the wait
    // for the disk costs more than a step); the turn's end makes it durable whatever the count.
    void saveStep();
    static constexpr int stepsPerDurableSave = 5;

    [[nodiscard]] bool cancelled() const { return m_turn.isCancelled(); }
    [[nodiscard]] QList<OllamaMessage>& history() { return m_state.history->history; }
    void appendNote(const QString& text);

    std::shared_ptr<ChatViewModel> m_engine;
    Turn m_turn;
    AgentTurnState m_state;
    QList<ToolInvocation> m_stepTools;
    QString m_contextNote;
    QDateTime m_stepStart;
    int m_stepsSinceDurableSave = 0;
};

/// The invocation shown for a result: everything but its frames and audio clip.
ToolInvocation invocationOf(const ToolResult& result);
