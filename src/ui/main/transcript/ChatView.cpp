/*
 * Folds a conversation's messages into transcript items, then looks through those items for the
 * latest web page written.
 */
#include "ui/main/transcript/ChatView.h"

#include <algorithm>

namespace ChatView {

bool isToolOnly(const ChatMessage& message) {
    // Asked again at each piece of a streamed answer: its text is looked at, never copied.
    const auto blank = [](const QString& text) {
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
    };
    // An image or any visible character makes the message stand alone; empty or whitespace-only
    // content does not. The presence of `tools` and `images` is tested before they are read.
    return message.role == QLatin1String("assistant") && message.tools &&
           !message.tools->isEmpty() && (!message.images || message.images->isEmpty()) &&
           blank(message.content);
}

QList<ChatItem> grouped(const QList<ChatMessage>& messages) {
    QList<ChatItem> items;
    QList<ChatMessage> run;
    // Closes the pending run: a lone tool message becomes a plain item, and an empty run adds
    // nothing. Tool, tool, text, tool thus gives a run of two, then two single messages.
    const auto flush = [&] {
        if (run.size() >= 2)
            items.append(ChatItem{ChatItem::Kind::toolRun, run});
        else if (run.size() == 1)
            items.append(ChatItem{ChatItem::Kind::message, run});
        run.clear();
    };
    for (const ChatMessage& message : messages) {
        if (isToolOnly(message)) {
            run.append(message);
            continue;
        }
        // The run must go in before this message to keep the order.
        flush();
        items.append(ChatItem{ChatItem::Kind::message, {message}});
    }
    // Closes a run that reaches the end of the conversation.
    flush();
    return items;
}

std::optional<HTMLWrite> latestHTMLWrite(const QList<ChatItem>& items) {
    std::optional<HTMLWrite> latest;
    for (const ChatItem& item : items) {
        for (const ChatMessage& message : item.messages) {
            if (!message.tools) continue;
            for (const ToolInvocation& call : *message.tools) {
                const bool writesPages =
                    call.tool == u"write" || call.tool == u"edit" || call.tool == u"base";
                // Later matches overwrite earlier ones. The ending is compared in lower case, but
                // the path keeps the label as written.
                if (!call.isError && writesPages &&
                    call.label.toLower().endsWith(QLatin1String(".html")))
                    latest = HTMLWrite{item.id(), call.label};
            }
        }
    }
    return latest;
}

} // namespace ChatView
