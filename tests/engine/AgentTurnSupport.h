#pragma once

// An engine test with the real agent turn installed and small tool handlers of its own: a
// search that counts its runs, a write into the real workspace, a plan that keeps its steps,
// a check that fails and a read that answers.

#include "EngineTestSupport.h"
#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "engine/AgentTurn.h"

#include <QElapsedTimer>

// What the turn answers a changing call with in plan-first and in read-only turns.
inline const QString planRefusal = QStringLiteral(
    "MODE PLAN : rien ne se modifie avant que l'utilisateur ait valide ton plan. Explore en "
    "lecture (read, list, glob, grep, chercher, web), puis pose ton plan : outil plan avec steps, "
    "et arrete-toi la.");
inline const QString readOnlyRefusal = QStringLiteral(
    "MODE LECTURE SEULE : l'utilisateur a verrouille toute modification. Explore, analyse et "
    "explique (read, list, glob, grep, carte, chercher, web) ; si un changement est necessaire, "
    "decris-le et invite l'utilisateur a passer en « Demande d'abord » via la pastille de la "
    "barre de saisie.");

// One native tool call, as `queueNative` takes it.
inline std::pair<QString, std::optional<QJsonObject>> native(const char* tool,
                                                             QJsonObject arguments = {}) {
    return {QString::fromLatin1(tool), arguments};
}

// The outputs of the "tool" messages of a request, by tool.
inline QList<std::pair<QString, QString>> toolOutputs(const QJsonArray& messages) {
    QList<std::pair<QString, QString>> found;
    for (const QJsonValue& value : messages)
        if (value["role"].toString() == u"tool")
            found.append({value["tool_name"].toString(), value["content"].toString()});
    return found;
}

inline int& searchRuns() {
    static int runs = 0;
    return runs;
}

class AgentTurnTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        models.addModel(QStringLiteral("outils:8b"), {"completion", "tools", "vision"}, 32768);
        project.model = QStringLiteral("outils:8b");
        AgentTurn::install();
        engine->setAutoApprove(true);
        searchRuns() = 0;
        ToolRegistry& tools = ToolRegistry::shared();
        tools.add(QStringLiteral("chercher"), &search);
        tools.add(QStringLiteral("web"), &search);
        tools.add(QStringLiteral("write"), &writeFile);
        tools.add(QStringLiteral("plan"), &plan);
        tools.add(QStringLiteral("check"), &failingCheck);
        tools.add(QStringLiteral("read"), &readFile);
        QObject::connect(engine.get(), &ChatViewModel::statusLineChanged, engine.get(),
                         [this] { statuses.append(engine->statusLine()); });
    }

    static QCoro::Task<ToolResult> search(ToolCall call, ToolContext) {
        ++searchRuns();
        co_return ToolFrame::ok(call, QStringLiteral("1. Exemple — https://exemple.fr"));
    }
    static QCoro::Task<ToolResult> writeFile(ToolCall call, ToolContext context) {
        const auto written = context.pm->writeFile(context.projectId, call.path.value_or(QString()),
                                                   call.content.value_or(QString()));
        co_return written.ok() ? ToolFrame::ok(call, QStringLiteral("Fichier ecrit."))
                               : ToolFrame::fail(call, QStringLiteral("Ecriture impossible."));
    }
    static QCoro::Task<ToolResult> plan(ToolCall call, ToolContext) {
        ToolResult result = ToolFrame::ok(call, QStringLiteral("Plan pose."));
        result.steps = call.steps;
        result.currentStep = call.etape.value_or(1);
        co_return result;
    }
    static QCoro::Task<ToolResult> failingCheck(ToolCall call, ToolContext) {
        co_return ToolFrame::fail(call, QStringLiteral("ReferenceError: x is not defined"));
    }
    static QCoro::Task<ToolResult> readFile(ToolCall call, ToolContext) {
        co_return ToolFrame::ok(call, QString(10000, QLatin1Char('a')));
    }

    void queueText(const QString& text, int prompt = 7) {
        models.queueChat(ModelStandin::stream({token(text), done(3, prompt)}));
    }
    void queueNative(const QList<std::pair<QString, std::optional<QJsonObject>>>& calls,
                     const QString& text = QString()) {
        QList<QByteArray> lines;
        if (!text.isEmpty()) lines.append(token(text));
        lines.append(ModelStandin::toolCallsLine(calls));
        lines.append(done());
        models.queueChat(ModelStandin::stream(lines));
    }

    /// The messages of the n-th streamed request (0-based), as "role: content".
    QStringList requestMessages(int n) const {
        QStringList texts;
        const QJsonArray list = streamedChats().at(n).json().value("messages").toArray();
        for (const QJsonValue& value : list)
            texts.append(value["role"].toString() + QStringLiteral(": ") +
                         value["content"].toString());
        return texts;
    }
    QJsonArray requestJson(int n) const {
        return streamedChats().at(n).json().value("messages").toArray();
    }

    /// Waits for the title request that follows a first turn, so that it takes no reply queued
    /// for the next turn.
    void waitForTitle() {
        ASSERT_TRUE(waitUntil([&] {
            for (const StandinRequest& request : server.requests(QStringLiteral("/api/chat")))
                if (!request.json().value("stream").toBool(true)) return true;
            return false;
        }));
    }

    QStringList notes() const {
        QStringList found;
        for (const ChatMessage& message : engine->messages())
            if (message.role == u"system") found.append(message.content);
        return found;
    }

    QStringList statuses;
};
