/*
 * Converts chat modes to their texts and back; parsing searches the listed modes through the same
 * text table, so a mode left out of the list is not recognised.
 */
#include "engine/ChatMode.h"

namespace ChatModes {

QList<ChatMode> allCases() {
    return {ChatMode::agent, ChatMode::chat, ChatMode::screenshot, ChatMode::shell};
}

QString rawValue(ChatMode mode) {
    switch (mode) {
    case ChatMode::agent:
        return QStringLiteral("agent");
    case ChatMode::chat:
        return QStringLiteral("chat");
    case ChatMode::screenshot:
        return QStringLiteral("screenshot");
    case ChatMode::shell:
        // Leaves the switch so that the final return also covers out-of-range values.
        break;
    }
    return QStringLiteral("shell");
}

std::optional<ChatMode> fromRawValue(const QString& text) {
    for (const ChatMode mode : allCases()) {
        if (rawValue(mode) == text) return mode;
    }
    return std::nullopt;
}

} // namespace ChatModes
