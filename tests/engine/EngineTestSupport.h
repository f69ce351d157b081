#pragma once

// The world of an engine test: the stand-in model server that OLLAMA_HOST names (set before
// the shared model client is first used), a project of the real store in the throwaway home,
// one of its conversations, and an engine.

#include "engine/ChatViewModel.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"
#include "support/Waiting.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

class EngineTest : public ::testing::Test {
public:
    static ChatMessage message(const QString& role, const QString& text) {
        ChatMessage made;
        made.role = role;
        made.content = text;
        return made;
    }

protected:
    static constexpr const char* model = "gemma4:12b";

    void SetUp() override {
        ASSERT_TRUE(server.listen());
        qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
        models.addModel(QString::fromLatin1(model), {"completion", "vision"}, 32768);
        project = *pm().createProject(QStringLiteral("Essai"), QStringLiteral("Sois bref."),
                                      QString::fromLatin1(model));
        conversationId = pm().createConversation(project.id).id;
        engine = ChatViewModel::create();
    }

    void TearDown() override {
        engine->stop();
        ChatViewModel::setAgentTurn({});
    }

    static ProjectManager& pm() { return ProjectManager::shared(); }

    static bool waitUntil(const std::function<bool()>& condition) {
        return TestWait::until(condition);
    }

    /// Sends and waits for that turn's closing step.
    void sendAndWait(const QString& text, ChatMode mode, QStringList images = {}) {
        QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
        engine->send(text, project, conversationId, mode, images);
        const QUuid token = engine->runToken();
        ASSERT_TRUE(waitUntil([&] {
            for (const QList<QVariant>& signal : finished)
                if (signal.at(0).toUuid() == token) return true;
            return false;
        }));
    }

    /// The chat requests that asked for a streamed answer (not titles or summaries).
    QList<StandinRequest> streamedChats() const {
        QList<StandinRequest> found;
        for (const StandinRequest& request : server.requests(QStringLiteral("/api/chat")))
            if (request.json().value("stream").toBool(true)) found.append(request);
        return found;
    }

    std::optional<Conversation> stored() const {
        return pm().conversation(project.id, conversationId);
    }

    static QStringList contents(const QList<ChatMessage>& messages) {
        QStringList texts;
        for (const ChatMessage& message : messages)
            texts.append(message.role + QStringLiteral(": ") + message.content);
        return texts;
    }

    /// Shows a stored conversation of the given messages in the engine.
    void loadMessages(const QList<ChatMessage>& messages) {
        Conversation conversation;
        conversation.id = conversationId;
        conversation.project = project.id;
        conversation.messages = messages;
        EXPECT_FALSE(pm().saveConversation(conversation));
        engine->loadConversation(*stored(), project);
    }

    static QByteArray token(const QString& text) { return ModelStandin::tokenLine(text); }
    static QByteArray done(int generated = 3, int prompt = 7) {
        return ModelStandin::doneLine(QStringLiteral("stop"), generated, prompt);
    }

    template <typename T>
    static T run(QCoro::Task<T> task) {
        return QCoro::waitFor(std::move(task));
    }

    StandinServer server;
    ModelStandin models{server};
    Project project;
    QString conversationId;
    std::shared_ptr<ChatViewModel> engine;
};
