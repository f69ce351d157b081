#include "ui/main/ViewModelChatEngine.h"

#include "RootViewDoubles.h"
#include "engine/AgentTurn.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "platform/PreviewServer.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"
#include "support/Waiting.h"
#include "ui/main/AppView.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

// The window's root view on the real conversation engine, with the real agent turn and tools,
// against the stand-in model server: what the view asks reaches the engine, and what the
// engine publishes comes back to the view.

namespace {

class ViewModelChatEngineTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
        models.addModel("outils:8b", {"completion", "tools"}, 32768);
        // Each case lays out its own projects: the store's default one is taken away.
        const QList<Project> existing = pm.projects();
        for (const Project& project : existing)
            EXPECT_FALSE(pm.deleteProject(project));
        project = *pm.createProject("Site", "", "outils:8b");
        AgentTurn::install();
        auto owned = std::make_unique<ViewModelChatEngine>();
        adapter = owned.get();
        view = std::make_unique<AppView>(pm, std::move(owned), AppView::Services{},
                                         std::make_unique<ManualClock>());
    }

    void TearDown() override {
        // The turn ends through its closing step before the store and the server go away.
        if (adapter && engine().isStreaming()) {
            QSignalSpy finished(&engine(), &ChatViewModel::turnFinished);
            engine().stop();
            EXPECT_TRUE(TestWait::until([&] { return !finished.isEmpty(); }));
        }
        view.reset();
        ChatViewModel::setAgentTurn({});
        // The floating preview started the project's page server.
        PreviewServer::shared().stopAll();
    }

    ChatViewModel& engine() const { return adapter->engine(); }

    Conversation storedConversation(const QStringList& texts) {
        Conversation conversation = pm.createConversation(project.id);
        for (qsizetype i = 0; i < texts.size(); ++i)
            conversation.messages.append(
                ChatMessage{.role = i % 2 ? "assistant" : "user", .content = texts.at(i)});
        EXPECT_FALSE(pm.saveConversation(conversation));
        return conversation;
    }

    static QStringList contents(const QList<ChatMessage>& messages) {
        QStringList texts;
        for (const ChatMessage& message : messages)
            texts.append(message.content);
        return texts;
    }

    // The requests that asked for a streamed answer (not the conversation's title).
    QList<StandinRequest> streamedChats() const {
        QList<StandinRequest> found;
        for (const StandinRequest& request : server.requests("/api/chat"))
            if (request.json().value("stream").toBool(true)) found.append(request);
        return found;
    }

    static QByteArray calling(const QString& tool, const QJsonObject& arguments) {
        return ModelStandin::toolCallsLine({{tool, arguments}});
    }

    void queueCall(const QString& tool, const QJsonObject& arguments) {
        models.queueChat(
            ModelStandin::stream({calling(tool, arguments), ModelStandin::doneLine()}));
    }

    StandinServer server;
    ModelStandin models{server};
    ProjectManager& pm = ProjectManager::shared();
    Project project;
    ViewModelChatEngine* adapter = nullptr;
    std::unique_ptr<AppView> view;
};

TEST_F(ViewModelChatEngineTest, TheSelectionDecidesWhichConversationTheEngineHolds) {
    const Conversation older = storedConversation({"Bonjour", "Salut"});
    const Conversation newer = storedConversation({"Une page ?", "La voici."});

    view->bootstrap();

    EXPECT_EQ(view->selectedConversationId(), newer.id);
    ASSERT_TRUE(engine().project() && engine().conversationId());
    EXPECT_EQ(engine().project()->id, project.id);
    EXPECT_EQ(*engine().conversationId(), newer.id);
    EXPECT_EQ(contents(engine().messages()), QStringList({"Une page ?", "La voici."}));

    view->selectConversation(project.id, older.id);
    EXPECT_EQ(*engine().conversationId(), older.id);
    EXPECT_EQ(contents(engine().messages()), QStringList({"Bonjour", "Salut"}));

    view->startConversation(project.id);
    EXPECT_NE(view->selectedConversationId(), older.id);
    EXPECT_EQ(engine().conversationId(), view->selectedConversationId());
    EXPECT_TRUE(engine().messages().isEmpty());
}

TEST_F(ViewModelChatEngineTest, AskAgentSendsOnceAndNothingMoreWhileTheTurnRuns) {
    view->bootstrap();
    // A slow answer: the turn is still running when the second prompt comes.
    models.queueChat(
        ModelStandin::stream({ModelStandin::tokenLine("Je "), ModelStandin::tokenLine("regarde."),
                              ModelStandin::doneLine("stop", 3, 7)},
                             300));
    QSignalSpy finished(&engine(), &ChatViewModel::turnFinished);

    view->askAgent("Premiere demande");
    ASSERT_TRUE(engine().isStreaming());
    const QString conversationId = view->selectedConversationId();
    EXPECT_FALSE(conversationId.isEmpty()) << "the first send creates the conversation";
    EXPECT_EQ(engine().conversationId(), conversationId);
    view->askAgent("Seconde demande");
    ASSERT_TRUE(TestWait::until([&] { return !finished.isEmpty(); }));

    EXPECT_EQ(engine().messages().constFirst().role, "user");
    EXPECT_TRUE(engine().messages().constFirst().content.contains("Premiere demande"));
    for (const StandinRequest& request : streamedChats()) {
        const QJsonArray messages = request.json().value("messages").toArray();
        EXPECT_FALSE(messages.last()["content"].toString().contains("Seconde demande"));
    }
    const std::optional<Conversation> saved = pm.conversation(project.id, conversationId);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->messages.size(), engine().messages().size());
}

TEST_F(ViewModelChatEngineTest, ChoosingAnotherProjectStopsTheRunningTurn) {
    const Project other = *pm.createProject("Autre", "", "outils:8b");
    view->bootstrap();
    view->setSelectedProjectId(project.id);
    // An answer that would take a minute.
    QList<QByteArray> slow;
    for (int i = 0; i < 200; ++i)
        slow.append(ModelStandin::tokenLine("mot "));
    slow.append(ModelStandin::doneLine());
    models.queueChat(ModelStandin::stream(slow, 300));
    QSignalSpy finished(&engine(), &ChatViewModel::turnFinished);
    view->askAgent("Longue demande");
    ASSERT_TRUE(engine().isStreaming());

    view->setSelectedProjectId(other.id);

    ASSERT_TRUE(TestWait::until([&] { return !finished.isEmpty(); }));
    EXPECT_FALSE(engine().isStreaming());
    ASSERT_TRUE(engine().project());
    EXPECT_EQ(engine().project()->id, other.id);
}

TEST_F(ViewModelChatEngineTest, PlansPagesAndWorkspaceChangesReachTheWindow) {
    view->bootstrap();
    view->setMode("agent");
    engine().setAutoApprove(true);
    queueCall("plan", {{"steps", QJsonArray{"Ecrire la page", "Verifier"}}});
    queueCall("write", {{"path", "index.html"}, {"content", "<h1>Bonjour</h1>"}});
    queueCall("write", {{"path", "style.css"}, {"content", "h1 { color: red; }"}});
    // The user folds the preview once it shows the page (after the view has heard of the first
    // write): a later write of another kind of file must not unfold it.
    QObject::connect(&engine(), &ChatViewModel::workspaceRevisionChanged, view.get(), [this] {
        if (engine().workspaceRevision() == 1) view->setProperty("pipCollapsed", true);
    });

    view->askAgent("Fais une page");

    ASSERT_TRUE(TestWait::until([&] { return view->workspaceRevision() == 2; }))
        << view->workspaceRevision();
    // The plan opened the plan panel, which follows the engine's newest plan.
    ASSERT_TRUE(view->hasInspectedTool());
    const std::optional<ToolInvocation> inspected = view->inspectedTool();
    ASSERT_TRUE(inspected);
    EXPECT_EQ(inspected->tool, "plan");
    EXPECT_EQ(inspected->steps, QStringList({"Ecrire la page", "Verifier"}));
    EXPECT_EQ(view->viewMode(), AppView::ViewMode::split);
    // The page written reaches the window and its floating preview, once.
    EXPECT_EQ(view->lastVisualPath(), "index.html");
    EXPECT_EQ(view->property("pipPath").toString(), "index.html");
    EXPECT_TRUE(view->property("pipCollapsed").toBool());
    EXPECT_EQ(engine().workspaceRevision(), 2);
}

TEST_F(ViewModelChatEngineTest, NothingReachesAViewThatIsGone) {
    view->bootstrap();
    engine().setAutoApprove(true);
    queueCall("write", {{"path", "index.html"}, {"content", "<p>x</p>"}});
    // The engine outlives the window. Closing the window stops the turn it runs, and what the
    // engine reports as the turn ends reaches no view.
    const std::shared_ptr<ChatViewModel> kept = engine().shared_from_this();
    view->askAgent("Ecris la page");
    ASSERT_TRUE(kept->isStreaming());
    QSignalSpy finished(kept.get(), &ChatViewModel::turnFinished);
    view.reset();
    adapter = nullptr;
    EXPECT_TRUE(TestWait::until([&] { return !finished.isEmpty() || !kept->isStreaming(); }));
    EXPECT_FALSE(kept->isStreaming());
}

} // namespace
