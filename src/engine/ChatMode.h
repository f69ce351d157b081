#pragma once

#include <QList>
#include <QString>
#include <optional>

/// What a send does: the agent with its tools, a plain discussion, an analysed screen capture
/// or one terminal command. Its raw values are the texts below, compared exactly.
enum class ChatMode {
    agent,
    chat,
    screenshot,
    shell,
};

namespace ChatModes {

/// Every mode, in declaration order.
QList<ChatMode> allCases();
/// "agent", "chat", "screenshot" or "shell"; also the mode's identity.
QString rawValue(ChatMode mode);
/// The mode of exactly one of the four raw values (case counts), else nothing.
std::optional<ChatMode> fromRawValue(const QString& text);

} // namespace ChatModes
