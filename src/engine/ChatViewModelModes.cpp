/*
 * Runs the turns that don't go through the agent loop: plain chat, a question about a screenshot,
 * and a single shell command. Chat and screenshot turns build the history first, then append an
 * empty answer and stream into it by its id. Images are added to a copy of the history, so what
 * the model receives can differ from what the conversation shows. The shell turn asks for
 * permission, runs the command and appends the outcome as a tool card. Time and token statistics
 * of a step go to the usage store.
 */
#include "agent/SystemPrompts.h"
#include "agent/ToolFrame.h"
#include "engine/AgentTurnRun.h"
#include "engine/ChatViewModel.h"
#include "engine/ScreenCapture.h"
#include "models/UsageStore.h"
#include "store/ProjectManager.h"

namespace {

ChatMessage emptyAnswer() {
    ChatMessage message;
    message.role = QStringLiteral("assistant");
    return message;
}

// The newest history message of the given role, if any.
OllamaMessage* newestHistoryMessageWithRole(QList<OllamaMessage>& list, const QString& role) {
    for (qsizetype at = list.size() - 1; at >= 0; --at) {
        if (list[at].role() == role) return &list[at];
    }
    return nullptr;
}

} // namespace

QCoro::Task<> ChatViewModel::runChat(Turn turn, QStringList extraImages) {
    (void)extraImages;
    const std::shared_ptr<ChatViewModel> self = shared_from_this();
    const ProjectManager::ReferenceContext reference = m_pm->referenceContext(turn.project.id);
    const QString system = chatSystemPrompt(turn.project.description, reference.text);
    // Built before the empty answer is appended, so nothing needs excluding and the user's message
    // is still in its place.
    QList<OllamaMessage> history = historyForModel(false);
    if (!reference.images.isEmpty()) {
        // The reference images travel with the newest user message, in this history only; the
        // stored conversation doesn't receive them. With no user message they aren't sent.
        if (OllamaMessage* newest = newestHistoryMessageWithRole(history, QStringLiteral("user"))) {
            QStringList images = newest->images.value_or(QStringList());
            images.append(reference.images);
            newest->images = images;
        }
    }

    const ChatMessage message = emptyAnswer();
    appendMessage(message);
    setStatusLine(QStringLiteral("Reflexion..."));
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const StreamOutcome outcome = co_await streamInto(
        message.id, system, history, turn.project.model, false, std::nullopt, turn.cancel);
    const double seconds = double(started.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    // The elapsed time is set for every outcome, failed and cancelled ones included.
    update(message.id, [seconds](ChatMessage& changed) { setElapsed(changed, seconds); });

    switch (outcome.kind) {
    case StreamOutcome::Kind::failed:
        failAnswer(message.id, outcome.failure);
        break;
    case StreamOutcome::Kind::cancelled:
        break;
    case StreamOutcome::Kind::text: {
        // An answer with visible text needs nothing more. If it is blank but the model produced
        // thinking, that becomes the answer; if both are blank, the answer is marked as failed
        // with the explanation from the statistics or a default.
        if (!outcome.result.text.trimmed().isEmpty()) break;
        const QString thinking = outcome.result.thinking.trimmed();
        if (!thinking.isEmpty()) {
            update(message.id, [&thinking](ChatMessage& changed) { changed.content = thinking; });
            break;
        }
        failAnswer(message.id, outcome.result.stats.explanation().value_or(
                                   QStringLiteral("Le modele n'a rien renvoye.")));
        break;
    }
    }
}

QCoro::Task<> ChatViewModel::runScreenshot(Turn turn) {
    const std::shared_ptr<ChatViewModel> self = shared_from_this();
    setStatusLine(QStringLiteral("Capture de l'ecran..."));
    const ScreenCapture capture = ScreenCapture::take();
    // A capture can fail with an error or come back empty without one. Both end the turn with a
    // failed answer, before any message is changed.
    if (capture.error || capture.png.isEmpty()) {
        const ChatMessage failed = emptyAnswer();
        appendMessage(failed);
        failAnswer(failed.id, capture.error
                                  ? QStringLiteral("Capture impossible: ") + *capture.error
                                  : QStringLiteral("Capture vide. Le bureau refuse la capture de "
                                                   "l'ecran a Korvu : sous Wayland, ouvre une "
                                                   "session X11 pour l'autoriser."));
        co_return;
    }
    const QString image = QString::fromLatin1(capture.png.toBase64());

    // The capture is attached to the newest user message before the history is built. In the other
    // order, a message without text or images would be left out of the history, and the model
    // would get the image with an older message or not at all.
    const QList<ChatMessage>& list = messages();
    for (qsizetype at = list.size() - 1; at >= 0; --at) {
        if (list.at(at).role != u"user") continue;
        update(list.at(at).id, [&image](ChatMessage& changed) {
            QStringList images = changed.images.value_or(QStringList());
            images.append(image);
            changed.images = images;
        });
        break;
    }

    const ProjectManager::ReferenceContext reference = m_pm->referenceContext(turn.project.id);
    const QString system = chatSystemPrompt(turn.project.description, reference.text);
    QList<OllamaMessage> history = historyForModel(false);
    if (OllamaMessage* newest = newestHistoryMessageWithRole(history, QStringLiteral("user"))) {
        // Replaces the images rather than adding to them: only the new capture goes with this
        // message, even if it already held others. Of the project's reference, only the text is
        // used.
        newest->images = QStringList{image};
        if (newest->content.isEmpty()) newest->content = QStringLiteral("Analyse cet ecran.");
    }

    const ChatMessage message = emptyAnswer();
    appendMessage(message);
    setStatusLine(QStringLiteral("Analyse de l'image..."));
    const StreamOutcome outcome = co_await streamInto(
        message.id, system, history, turn.project.model, false, std::nullopt, turn.cancel);
    // Only a failure needs handling; an answer that was cancelled or came back as text stays as it
    // is.
    if (outcome.kind == StreamOutcome::Kind::failed) failAnswer(message.id, outcome.failure);
}

QCoro::Task<> ChatViewModel::runShell(Turn turn) {
    const std::shared_ptr<ChatViewModel> self = shared_from_this();
    setStatusLine(QStringLiteral("En attente d'autorisation..."));
    ToolCall call;
    call.tool = QStringLiteral("execute");
    call.command = turn.text;

    // The call is passed as a copy because it is needed again for the execution.
    const bool granted = co_await requestPermission(call, turn.cancel);
    // A stopped turn runs nothing, whatever was answered.
    if (turn.isCancelled()) co_return;

    ToolInvocation card;
    if (granted) {
        setStatusLine(commandStatus(QStringLiteral("Execution...")));
        const ToolResult result = co_await executeTool(call, toolContext(turn));
        // Done before the check for a stop, since a command that was interrupted may already have
        // changed files.
        bumpWorkspaceRevision();
        if (turn.isCancelled()) co_return;
        card = invocationOf(result);
    } else {
        card.tool = QStringLiteral("execute");
        card.label = turn.text;
        card.output = QStringLiteral("Refuse par l'utilisateur.");
        card.isError = true;
    }
    // The message has a card and no text; historyForModel later gives it to the model as a call
    // and its result, refusals included.
    ChatMessage message = emptyAnswer();
    message.tools = QList<ToolInvocation>{card};
    appendMessage(message);
}

void ChatViewModel::recordUsage(const QString& model, const StreamStats& stats) {
    // The time runs from the start of the step, so 1500 ms is recorded as 1.5; with no start
    // known, 0 is recorded.
    const double seconds =
        m_stepStartedAt ? double(m_stepStartedAt->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0
                        : 0.0;
    UsageStore::shared().record(m_project ? m_project->id : QString(), model, stats, seconds);
}
