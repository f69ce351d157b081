#pragma once

// A conversation engine that plays scripted turns, for the command-line agent modes' own rules
// (waiting, limits, reports, exit codes), its turns ending exactly when a case needs them to.

#include "app/MissionEngine.h"

#include <QTimer>

class ScriptedEngine : public MissionEngine {
public:
    /// What one turn does once started: the messages it appends, whether it leaves a plan
    /// waiting for approval, and whether it ends by itself (else it runs until stopped).
    struct Turn {
        QList<ChatMessage> adds;
        bool proposesPlan = false;
        bool endsByItself = true;
    };

    static ChatMessage message(const QString& role, const QString& content,
                               QList<ToolInvocation> tools = {}) {
        ChatMessage m;
        m.role = role;
        m.content = content;
        if (!tools.isEmpty()) m.tools = tools;
        return m;
    }
    static ToolInvocation tool(const QString& name, const QString& label, const QString& output,
                               bool isError = false) {
        ToolInvocation invocation;
        invocation.tool = name;
        invocation.label = label;
        invocation.output = output;
        invocation.isError = isError;
        return invocation;
    }

    // The turns still to play, in order; a send with none left starts nothing.
    QList<Turn> turns;

    bool autoApprove = false;
    bool planFirst = false;
    QStringList sent;
    QString sentProject;
    QString sentConversation;
    int stops = 0;
    int approvals = 0;
    int closedTurns = 0;

    void setAutoApprove(bool on) override { autoApprove = on; }
    void setPlanFirst(bool on) override { planFirst = on; }
    void send(const QString& text, const Project& project, const QString& conversationId) override {
        sent.append(text);
        sentProject = project.id;
        sentConversation = conversationId;
        m_messages.append(message("user", text));
        if (turns.isEmpty()) return;
        // Like the real engine, the turn starts after the send has returned.
        QTimer::singleShot(0, this, [this] { startTurn(); });
    }
    void approvePlan() override {
        ++approvals;
        m_pending = false;
        send("Plan approuve.", Project{.id = sentProject}, sentConversation);
    }
    void stop() override {
        ++stops;
        if (!m_running) return;
        m_messages.append(message("system", "Tache interrompue avant la fin."));
        QTimer::singleShot(0, this, [this] { closeTurn(); });
    }

    [[nodiscard]] bool pendingPlanApproval() const override { return m_pending; }
    [[nodiscard]] QList<ChatMessage> messages() const override { return m_messages; }
    [[nodiscard]] bool turnRunning() const override { return m_running; }

private:
    void startTurn() {
        const Turn turn = turns.takeFirst();
        setRunning(true);
        m_messages.append(turn.adds);
        m_pending = turn.proposesPlan;
        if (turn.endsByItself) QTimer::singleShot(0, this, [this] { closeTurn(); });
    }
    // The closing step: restore point and save, then the turn is over.
    void closeTurn() {
        if (!m_running) return;
        ++closedTurns;
        setRunning(false);
    }
    void setRunning(bool running) {
        m_running = running;
        emit turnRunningChanged();
    }

    QList<ChatMessage> m_messages;
    bool m_pending = false;
    bool m_running = false;
};
