#pragma once

#include "ui/main/AppView.h"
#include "ui/main/ChatEngine.h"

/// What the main window's root view is given by the application: the model server's check
/// and the mission queue's pump for its periodic work, and the window's conversation engine.
namespace WindowServices {

AppView::Services services();

// The window's engine until the conversation engine is wired in: it holds no conversation
// and sends nothing.
class IdleChatEngine : public ChatEngine {
public:
    void stop() override {}
    void loadConversation(const Conversation&, const std::optional<Project>&) override {}
    void startNewChat(const std::optional<Project>&, const std::optional<QString>&) override {}
    void send(const QString&, const Project&, const QString&, const QString&) override {}
    [[nodiscard]] bool isStreaming() const override { return false; }
    void bind(const Project&, const QString&) override {}
};

} // namespace WindowServices
