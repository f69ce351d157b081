#pragma once

// A small agent turn for tests of what drives the engine (missions, command-line modes): it
// does what a scripted agent does with the stand-in model server, step after step. Each step
// streams one answer into an assistant message; the native "write" calls of that answer are
// carried out in the workspace and shown as the message's tools; an answer without tool calls
// ends the turn. A failed model call ends the turn with a system note.

#include "engine/ChatViewModel.h"
#include "store/ProjectManager.h"

#include <QCoroTask>

namespace TestAgent {

inline ToolInvocation carryOut(const Turn& turn, const OllamaToolCall& call) {
    ToolInvocation done;
    done.tool = call.function.name;
    const QJsonObject arguments =
        call.function.arguments ? call.function.arguments->toJson().toObject() : QJsonObject();
    done.label = arguments.value(QStringLiteral("path")).toString();
    if (done.tool != u"write") {
        done.isError = true;
        done.output = QStringLiteral("outil inconnu");
        return done;
    }
    const auto written = ProjectManager::shared().writeFile(
        turn.project.id, done.label, arguments.value(QStringLiteral("content")).toString());
    done.isError = !written.ok();
    done.output = written.ok() ? QStringLiteral("ecrit") : written.errorDescription();
    return done;
}

inline AgentTurnFunction scriptedTurn(int maxSteps = 8) {
    return [maxSteps](std::shared_ptr<ChatViewModel> engine, Turn turn) -> QCoro::Task<> {
        for (int step = 0; step < maxSteps; ++step) {
            ChatMessage answer;
            answer.role = QStringLiteral("assistant");
            engine->appendMessage(answer);
            const StreamOutcome outcome = co_await engine->streamInto(
                answer.id, QStringLiteral("Agent de test."), engine->historyForModel(true),
                turn.project.model, true, std::nullopt, turn.cancel);
            if (turn.isCancelled() || outcome.kind == StreamOutcome::Kind::cancelled) co_return;
            if (outcome.kind == StreamOutcome::Kind::failed) {
                ChatMessage note;
                note.role = QStringLiteral("system");
                note.content = QStringLiteral("Erreur du modele : ") + outcome.failure;
                engine->appendMessage(note);
                co_return;
            }
            if (outcome.result.toolCalls.isEmpty()) co_return;
            QList<ToolInvocation> tools;
            for (const OllamaToolCall& call : outcome.result.toolCalls)
                tools.append(carryOut(turn, call));
            engine->update(answer.id,
                           [&](ChatMessage& message) { ChatViewModel::setTools(message, tools); });
            engine->bumpWorkspaceRevision();
        }
    };
}

} // namespace TestAgent
