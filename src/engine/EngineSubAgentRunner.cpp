/*
 * Runs a delegated task to its end inside a temporary chat engine and turns the resulting
 * transcript into a single tool result. runSubAgent() copies the parent's limits onto the new
 * engine, ties the caller's cancellation to it, sends the objective and suspends until that turn
 * closes or its time runs out. The messages are read before the conversation is deleted, then
 * handed to report(), which is static and so needs no runner by that point.
 */
#include "engine/EngineSubAgentRunner.h"

#include "core/Text.h"
#include "engine/ChatViewModel.h"
#include "engine/ClosedTurns.h"
#include "store/ProjectManager.h"

#include <QDeadlineTimer>
#include <QPointer>

namespace {

constexpr qsizetype stepsReported = 20;
constexpr qsizetype stepLabelLength = 50;
constexpr qsizetype answerLength = 1200;

bool isStopNote(const ChatMessage& message) {
    return message.content.startsWith(u"Arret :");
}

} // namespace

EngineSubAgentRunner::EngineSubAgentRunner(ChatViewModel& parent)
    : m_parent(&parent) {}

QCoro::Task<ToolResult> EngineSubAgentRunner::runSubAgent(ToolContext context, Project project,
                                                          QString objectif, ToolCall call) {
    // Nothing of the runner is touched after the first wait: the parent may be gone by then.
    const std::shared_ptr<ChatViewModel> parent = m_parent->shared_from_this();
    // Copied while the runner is surely alive, since the wait that uses it belongs to the
    // coroutine.
    const std::chrono::milliseconds waitLimit = m_waitLimit;
    ProjectManager* pm = context.pm ? context.pm : &parent->pm();

    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    engine->runAsSubAgentOf(parent);
    // Never more freedom than the turn that delegates: same autonomy and restrictions.
    engine->setAutoApprove(parent->autoApprove());
    engine->setReadOnly(parent->readOnly());
    engine->setPlanFirst(parent->planOnlyTurn);
    engine->iterationCap = iterationCap;
    engine->durationCap = durationCap;

    // Always a conversation of its own: an empty one may be the one the user has open.
    const Conversation conversation = pm->createNewConversation(project.id);

    QMetaObject::Connection onParentStop;
    if (context.cancellation) {
        // A raw pointer, so the connection does not keep the engine alive; as the connection's
        // context object, the engine also ends it when destroyed.
        ChatViewModel* running = engine.get();
        onParentStop = QObject::connect(context.cancellation, &CancellationToken::cancelled,
                                        running, [running] { running->stop(); });
    }

    // Built before send(), so it is already there when the turn begins.
    const auto closed = std::make_shared<ClosedTurns>(engine.get());
    const QUuid tokenBefore = engine->runToken();
    // A cancellation that came before the connection was made is caught here: nothing is sent, the
    // token stays the same and the run is reported as interrupted.
    if (!context.isCancelled())
        engine->send(objectif, project, conversation.id, ChatMode::agent, {});
    const QUuid token = engine->runToken();
    // A changed token is the sign that send() really began a run; without one there is no turn to
    // wait for.
    const bool started = token != tokenBefore;

    bool cutOff = !started;
    if (started) {
        const bool ended =
            co_await ClosedTurns::waitFor(engine, closed, token, QDeadlineTimer(waitLimit));
        if (!ended) {
            cutOff = true;
            engine->stop();
            // Stopping is not immediate, so the turn gets a second, bounded wait to close before
            // its messages are read. The report follows even if this wait runs out too.
            co_await ClosedTurns::waitFor(engine, closed, token, QDeadlineTimer(closingLimit));
        }
    }
    QObject::disconnect(onParentStop);

    const QList<ChatMessage> messages = engine->messages();
    // A sub-agent's conversation that stays is listed like any other; the report is the same.
    std::ignore = pm->deleteConversation(conversation);
    co_return report(call, messages, cutOff);
}

ToolResult EngineSubAgentRunner::report(const ToolCall& call, const QList<ChatMessage>& messages,
                                        bool cutOff) {
    QStringList steps;
    for (const ChatMessage& message : messages) {
        if (!message.tools) continue;
        for (const ToolInvocation& tool : *message.tools)
            steps.append(QLatin1Char('[') + tool.tool + QStringLiteral("] ") +
                         Text::firstCharacters(tool.label, stepLabelLength) +
                         QStringLiteral(" -> ") +
                         (tool.isError ? QStringLiteral("erreur") : QStringLiteral("ok")));
    }
    // Keeps the latest steps: with 25 of them, mid(5) drops the first five and leaves 20.
    if (steps.size() > stepsReported) steps = steps.mid(steps.size() - stepsReported);

    QString answer = QStringLiteral("(pas de resume)");
    // Searched from the end, so the last assistant message with text wins; the placeholder stays
    // when there is none.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role == u"assistant" && !it->content.isEmpty()) {
            answer = it->content;
            break;
        }
    }

    // The engine's own stop notes (budget, repeated error, model failure) and a cut-off; the
    // note of a plain stop does not count.
    const bool stopped =
        cutOff || (!messages.isEmpty() && isStopNote(messages.last())) ||
        std::any_of(messages.cbegin(), messages.cend(), [](const ChatMessage& message) {
            return message.role == u"system" && isStopNote(message);
        });

    ToolResult result;
    result.tool = QStringLiteral("soustache");
    result.label = call.label();
    result.output = QStringLiteral("SOUS-TACHE ") +
                    (stopped ? QStringLiteral("INTERROMPUE") : QStringLiteral("TERMINEE")) +
                    QStringLiteral(".\n\nEtapes :\n") + steps.join(QLatin1Char('\n')) +
                    QStringLiteral("\n\nResume de l'agent delegue :\n") +
                    Text::firstCharacters(answer, answerLength);
    result.isError = stopped;
    return result;
}
