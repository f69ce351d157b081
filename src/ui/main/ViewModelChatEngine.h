#pragma once

#include "engine/ChatViewModel.h"
#include "ui/main/ChatEngine.h"

#include <memory>

/// The window's conversation engine as the root view sees it: each request goes to one
/// `ChatViewModel`, shared with the tasks of its running turn, and what that engine publishes
/// comes back to the view.
class ViewModelChatEngine : public ChatEngine {
public:
    explicit ViewModelChatEngine(std::shared_ptr<ChatViewModel> engine = ChatViewModel::create())
        : m_engine(std::move(engine)) {}
    ~ViewModelChatEngine() override;
    ViewModelChatEngine(const ViewModelChatEngine&) = delete;
    ViewModelChatEngine& operator=(const ViewModelChatEngine&) = delete;

    [[nodiscard]] ChatViewModel& engine() const { return *m_engine; }

    void stop() override { m_engine->stop(); }
    void loadConversation(const Conversation& conversation,
                          const std::optional<Project>& project) override {
        m_engine->loadConversation(conversation, project);
    }
    void startNewChat(const std::optional<Project>& project,
                      const std::optional<QString>& conversationId) override {
        m_engine->startNewChat(project, conversationId);
    }
    void send(const QString& text, const Project& project, const QString& conversationId,
              const QString& mode) override {
        m_engine->send(text, project, conversationId, mode);
    }
    [[nodiscard]] bool isStreaming() const override { return m_engine->isStreaming(); }
    void reportFailure(const QString& text) override { m_engine->reportFailure(text); }
    void bind(const Project& project, const QString& conversationId) override {
        m_engine->bind(project, conversationId);
    }
    [[nodiscard]] std::optional<ToolInvocation> livePlan() const override {
        return m_engine->livePlan();
    }
    [[nodiscard]] ChatViewModel* viewModel() const override { return m_engine.get(); }
    void publishTo(AppView& view) override;

private:
    std::shared_ptr<ChatViewModel> m_engine;
    QList<QMetaObject::Connection> m_published;
    // The newest page the view has been given; the engine sets it without a signal.
    QString m_publishedVisualPath;
};
