/*
 * Test doubles for the root view: one takes the chat engine's place and writes the orders it gets
 * into a list of strings, the other takes the timer's place and ticks only while a test advances
 * it. The engine acts on no order, so a test sets its streaming flag and plan by hand and compares
 * the list afterwards. The clock runs its callback inside advance, on the caller's thread, so the
 * ticks due have run when that call returns.
 */
#pragma once

#include "ui/main/ChatEngine.h"
#include "ui/main/TickSource.h"

#include <QStringList>
#include <chrono>
#include <functional>

// The window's engine as the root view sees it: records what it is asked.
class RecordingEngine : public ChatEngine {
public:
    void stop() override { calls.append("stop"); }
    void loadConversation(const Conversation& conversation,
                          const std::optional<Project>& project) override {
        calls.append("load " + conversation.id + " " + (project ? project->id : "-"));
        loaded.append(conversation);
    }
    void startNewChat(const std::optional<Project>& project,
                      const std::optional<QString>& conversationId) override {
        calls.append("new " + (project ? project->id : "-") + " " + conversationId.value_or("-"));
    }
    void send(const QString& text, const Project& project, const QString& conversationId,
              const QString& mode) override {
        calls.append("send " + text + " " + project.id + " " + conversationId + " " + mode);
    }
    [[nodiscard]] bool isStreaming() const override { return streaming; }
    void reportFailure(const QString& text) override { calls.append("failure " + text); }
    void bind(const Project& project, const QString& conversationId) override {
        calls.append("bind " + project.id + " " + conversationId);
    }

    [[nodiscard]] std::optional<ToolInvocation> livePlan() const override { return plan; }

    // In call order. The two queries, isStreaming and livePlan, leave no entry.
    QStringList calls;
    // The conversations handed to loadConversation, as they came.
    QList<Conversation> loaded;
    // Set by the test alone: neither send nor stop changes it.
    bool streaming = false;
    std::optional<ToolInvocation> plan;
};

// A clock the test moves by hand: a tick falls due each time a whole interval has passed.
class ManualClock : public TickSource {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
        ++starts;
        m_interval = interval;
        m_tick = std::move(tick);
        // Starting again drops the time gathered so far, so the next tick is a full interval away.
        m_sinceTick = std::chrono::milliseconds(0);
    }
    void stop() override { m_tick = nullptr; }
    [[nodiscard]] bool isActive() const override { return bool(m_tick); }

    void advance(std::chrono::milliseconds by) {
        m_sinceTick += by;
        // With an interval of 100 ms, advance(250) ticks twice and keeps 50 ms, so a later
        // advance(50) ticks once more. The interval must be above zero for the loop to end.
        while (m_tick && m_sinceTick >= m_interval) {
            m_sinceTick -= m_interval;
            m_tick();
        }
    }

    std::chrono::milliseconds interval() const { return m_interval; }
    int starts = 0;

private:
    std::chrono::milliseconds m_interval{0};
    std::chrono::milliseconds m_sinceTick{0};
    std::function<void()> m_tick;
};
