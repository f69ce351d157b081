#pragma once

#include "store/Conversation.h"
#include "store/Project.h"
#include "store/ToolInvocation.h"

#include <QString>
#include <optional>

class AppView;
class ChatViewModel;

/// What the root view asks of the window's conversation engine: stop its turn, show a stored
/// conversation or an empty chat, and send. The engine implements it; the root view owns one
/// for the window's lifetime and never replaces it.
class ChatEngine {
public:
    virtual ~ChatEngine() = default;

    virtual void stop() = 0;
    virtual void loadConversation(const Conversation& conversation,
                                  const std::optional<Project>& project) = 0;
    virtual void startNewChat(const std::optional<Project>& project,
                              const std::optional<QString>& conversationId) = 0;
    virtual void send(const QString& text, const Project& project, const QString& conversationId,
                      const QString& mode) = 0;
    [[nodiscard]] virtual bool isStreaming() const = 0;
    // Says what the window could not do where a turn's failure shows, until the next
    // conversation or chat is shown.
    virtual void reportFailure(const QString& text) = 0;
    // Binds the engine to a conversation without stopping or clearing it.
    virtual void bind(const Project& project, const QString& conversationId) = 0;

    // The engine's newest plan of the running turn, shown when the plan panel opens.
    [[nodiscard]] virtual std::optional<ToolInvocation> livePlan() const { return std::nullopt; }

    // The engine itself, for the views that drive it, show its transcript and live state or
    // follow its requests to the user; none for an engine that publishes nothing.
    [[nodiscard]] virtual ChatViewModel* viewModel() const { return nullptr; }

    // Hands what the engine publishes (workspace and plan revisions, the newest page written)
    // to the root view from now on, for as long as the view lives; called once by the view.
    virtual void publishTo(AppView& view) { (void)view; }
};
