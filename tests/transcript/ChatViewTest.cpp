#include "ui/main/transcript/ChatView.h"

#include <gtest/gtest.h>

namespace {

ChatMessage message(const QString& role, const QString& content,
                    std::optional<QList<ToolInvocation>> tools = std::nullopt) {
    ChatMessage m;
    m.role = role;
    m.content = content;
    m.tools = std::move(tools);
    return m;
}

ToolInvocation call(const QString& tool, const QString& label, bool isError = false) {
    ToolInvocation invocation;
    invocation.tool = tool;
    invocation.label = label;
    invocation.isError = isError;
    return invocation;
}

ChatMessage toolOnly(const QString& tool = "read", const QString& label = "a.js",
                     bool isError = false) {
    return message("assistant", "", QList<ToolInvocation>{call(tool, label, isError)});
}

// The kinds of the items, one letter each: m for a message, r for a run.
std::string shape(const QList<ChatItem>& items) {
    std::string out;
    for (const ChatItem& item : items)
        out += item.kind == ChatItem::Kind::toolRun ? 'r' : 'm';
    return out;
}

TEST(ChatView, FoldsRunsOfToolOnlyMessages) {
    const QList<ChatMessage> messages{message("user", "vas-y"), toolOnly(), toolOnly(), toolOnly(),
                                      message("assistant", "fini")};
    const QList<ChatItem> items = ChatView::grouped(messages);
    ASSERT_EQ(shape(items), "mrm");
    EXPECT_EQ(items[1].messages.size(), 3);
    EXPECT_EQ(items[1].id(), messages[1].id);
    EXPECT_EQ(items[1].messages[2].id, messages[3].id);
    EXPECT_TRUE(ChatView::grouped({}).isEmpty());
}

TEST(ChatView, WhatCutsARun) {
    ChatMessage withImages = toolOnly();
    withImages.images = QStringList{"aGVsbG8="};
    ChatMessage withSingleImage = toolOnly();
    withSingleImage.image = "aGVsbG8=";
    ChatMessage blankText = toolOnly();
    blankText.content = "  \n \u2003";

    struct Case {
        const char* name;
        QList<ChatMessage> messages;
        std::string shape;
    };
    const Case cases[] = {
        {"LoneToolOnlyIsAMessage", {message("user", "a"), toolOnly(), message("user", "b")}, "mmm"},
        {"SystemMessageSplits", {toolOnly(), message("system", "x"), toolOnly()}, "mmm"},
        {"BlankTextStillToolOnly", {blankText, toolOnly()}, "r"},
        {"TextWithToolsIsNot",
         {message("assistant", "ok", QList{call("read", "a")}), toolOnly()},
         "mm"},
        {"EmptyToolListIsNot",
         {message("assistant", "", QList<ToolInvocation>{}), toolOnly()},
         "mm"},
        {"ImagesCutTheRun", {toolOnly(), withImages, toolOnly()}, "mmm"},
        {"SingleImageJoins", {toolOnly(), withSingleImage}, "r"},
        {"RoleIsCaseSensitive",
         {message("Assistant", "", QList{call("read", "a")}), toolOnly()},
         "mm"},
        {"RunStillGrowingAtTheEnd",
         {message("user", "a"), toolOnly(), toolOnly(), toolOnly()},
         "mr"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shape(ChatView::grouped(c.messages)), c.shape) << c.name;
}

TEST(ChatView, FindsTheLastPageWritten) {
    EXPECT_FALSE(ChatView::latestHTMLWrite({}));

    const QList<ChatMessage> messages{
        message("user", "site"),
        toolOnly("write", "about.html"),
        toolOnly("read", "x"),
        toolOnly("edit", "index.html"),
        message("assistant", "", QList{call("write", "site/Index.HTML")}),
        message("user", "encore"),
        toolOnly("write", "page.htm"),
        toolOnly("write", "broken.html", true),
        message("assistant", "", QList{call("execute", "build.html")}),
    };
    const QList<ChatItem> items = ChatView::grouped(messages);
    ASSERT_EQ(shape(items), "mrmr");
    // The run's fourth message holds the last qualifying call; the run's first message names it.
    const auto latest = ChatView::latestHTMLWrite(items);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->path, "site/Index.HTML");
    EXPECT_EQ(latest->itemId, messages[1].id);

    const QList<ChatItem> single =
        ChatView::grouped({message("user", "a"), toolOnly("base", "x.html")});
    EXPECT_EQ(ChatView::latestHTMLWrite(single), (ChatView::HTMLWrite{single[1].id(), "x.html"}));
}

} // namespace
