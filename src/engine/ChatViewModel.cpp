/*
 * Holds the observable state of one conversation engine and tells its views what changed. The
 * plain setters stay silent when the value is the same, while pending requests and revision
 * counters announce each call. Transcript edits find their row first, then go through the
 * TranscriptModel. An agent turn is handed to one function shared by the whole process, which has
 * to be installed beforehand. Tool calls take their context from toolContext(), and
 * runAsSubAgentOf() makes an engine share its parent's record of files still to be synced.
 */
#include "engine/ChatViewModel.h"

#include "backends/mcp/MCPRegistry.h"
#include "backends/web/WebPilot.h"
#include "engine/EngineSubAgentRunner.h"
#include "platform/DeferredSyncs.h"
#include "store/ProjectManager.h"

#include <QTimer>

namespace {

// Built on first use, so installing a turn does not depend on static initialisation order. It
// starts empty, the case runAgent() tests for.
AgentTurnFunction& agentTurn() {
    static AgentTurnFunction turn;
    return turn;
}

} // namespace

std::shared_ptr<ChatViewModel> ChatViewModel::create() {
    // std::make_shared cannot reach the private constructor. Ownership by a shared_ptr is what
    // lets runAgent() call shared_from_this().
    return std::shared_ptr<ChatViewModel>(new ChatViewModel());
}

// The Qt children are freed with their parent. The sub-agent runner receives a reference to an
// engine still under construction, when shared_from_this() cannot work yet.
ChatViewModel::ChatViewModel()
    : m_pm(&ProjectManager::shared())
    , m_transcript(new TranscriptModel(this))
    , m_deferredSyncs(std::make_shared<DeferredSyncs>())
    , m_flushTimer(new QTimer(this))
    , m_streamSaveTimer(new QTimer(this))
    , m_subAgents(std::make_unique<EngineSubAgentRunner>(*this)) {
    m_flushTimer->setSingleShot(true);
    // One flush per 40 ms shot keeps the flushes driven by this timer to about 25 a second,
    // however fast text arrives.
    m_flushTimer->setInterval(40);
    connect(m_flushTimer, &QTimer::timeout, this, &ChatViewModel::flushLiveStream);
    m_streamSaveTimer->setSingleShot(true);
    m_streamSaveTimer->setInterval(1000);
    // Through the store's writer, which coalesces: the window never waits for the write.
    connect(m_streamSaveTimer, &QTimer::timeout, this, [this] {
        // A shot left over from a turn that has already ended must not save again.
        if (m_isStreaming) persist(ProjectStore::Durability::deferred);
    });
}

// Defined here because the unique_ptr needs the complete EngineSubAgentRunner to delete it; the
// header only declares that class.
ChatViewModel::~ChatViewModel() = default;

int ChatViewModel::runDepth() {
    return s_runDepth;
}

void ChatViewModel::setAgentTurn(AgentTurnFunction turn) {
    agentTurn() = std::move(turn);
}

QCoro::Task<> ChatViewModel::runAgent(Turn turn) {
    if (!agentTurn()) co_return;
    // The shared pointer passed along keeps the engine alive while the turn is suspended.
    co_await agentTurn()(shared_from_this(), std::move(turn));
}

QString ChatViewModel::permissionTool() const {
    return m_pendingPermission ? m_pendingPermission->tool : QString();
}

QString ChatViewModel::permissionLabel() const {
    return m_pendingPermission ? m_pendingPermission->label : QString();
}

QString ChatViewModel::permissionDetails() const {
    return m_pendingPermission ? m_pendingPermission->details : QString();
}

QString ChatViewModel::questionText() const {
    return m_pendingQuestion ? m_pendingQuestion->text : QString();
}

QStringList ChatViewModel::questionOptions() const {
    return m_pendingQuestion ? m_pendingQuestion->options : QStringList();
}

int ChatViewModel::questionRecommendedIndex() const {
    // -1 stands both for no pending question and for a question without a recommendation.
    return m_pendingQuestion ? m_pendingQuestion->recommendedIndex.value_or(-1) : -1;
}

bool ChatViewModel::questionMultiple() const {
    return m_pendingQuestion && m_pendingQuestion->multiple;
}

void ChatViewModel::setAutoApprove(bool on) {
    if (m_autoApprove == on) return;
    m_autoApprove = on;
    emit autoApproveChanged();
}

void ChatViewModel::setPlanFirst(bool on) {
    if (m_planFirst == on) return;
    m_planFirst = on;
    emit planFirstChanged();
}

void ChatViewModel::setReadOnly(bool on) {
    if (m_readOnly == on) return;
    m_readOnly = on;
    emit readOnlyChanged();
}

void ChatViewModel::setPendingPlanApproval(bool on) {
    if (m_pendingPlanApproval == on) return;
    m_pendingPlanApproval = on;
    emit pendingPlanApprovalChanged();
}

void ChatViewModel::bumpPlanRevision() {
    ++m_planRevision;
    emit planRevisionChanged();
}

void ChatViewModel::setEscalationOffer(std::optional<QString> model) {
    if (m_escalationOffer == model) return;
    m_escalationOffer = std::move(model);
    emit escalationOfferChanged();
}

void ChatViewModel::setEscalationOfferText(const QString& model) {
    // A property bound as a string cannot carry nullopt, so empty text withdraws the offer.
    setEscalationOffer(model.isEmpty() ? std::nullopt : std::optional(model));
}

void ChatViewModel::setStatusLine(const QString& text) {
    // The same signal also announces turnFailure, but an unchanged text returns before emitting
    // it.
    if (m_statusLine == text) return;
    m_statusLine = text;
    emit statusLineChanged();
}

QString ChatViewModel::commandStatus(const QString& status) {
    // Said where it happens: the user would otherwise believe the command confined.
    if (const auto cause = ProjectManager::sandboxUnavailable())
        return status + QStringLiteral(" — sans bac a sable (") + *cause + u')';
    return status;
}

void ChatViewModel::bumpWorkspaceRevision() {
    ++m_workspaceRevision;
    emit workspaceRevisionChanged();
}

void ChatViewModel::setStepStartedAt(std::optional<QDateTime> at) {
    if (m_stepStartedAt == at) return;
    m_stepStartedAt = std::move(at);
    emit stepStartedAtChanged();
}

void ChatViewModel::setStreamedChars(qint64 count) {
    if (m_streamedChars == count) return;
    m_streamedChars = count;
    emit streamedCharsChanged();
}

void ChatViewModel::setStreaming(bool on) {
    if (m_isStreaming == on) return;
    m_isStreaming = on;
    emit isStreamingChanged();
}

void ChatViewModel::setPendingPermission(std::optional<PermissionRequest> request) {
    // No comparison here: the request holds std::function callbacks, which have no equality
    // between them, so setting or clearing emits each time.
    m_pendingPermission = std::move(request);
    emit pendingPermissionChanged();
}

void ChatViewModel::setPendingQuestion(std::optional<PendingQuestion> question) {
    m_pendingQuestion = std::move(question);
    emit pendingQuestionChanged();
}

void ChatViewModel::setCompacting(bool on) {
    if (m_isCompacting == on) return;
    m_isCompacting = on;
    emit isCompactingChanged();
}

void ChatViewModel::appendMessage(const ChatMessage& message) {
    // The row equal to the current count is the one past the end: with 3 messages, the new one
    // becomes row 3.
    m_transcript->insertMessage(int(messages().size()), message);
    emit messagesSinceCompactionChanged();
}

void ChatViewModel::removeMessage(const QUuid& id) {
    const QList<ChatMessage>& list = messages();
    for (int row = 0; row < list.size(); ++row) {
        if (list.at(row).id != id) continue;
        m_transcript->removeMessages(row, 1);
        emit messagesSinceCompactionChanged();
        // The list is a reference to the model's own rows, which have just shifted, so the loop
        // must not go on.
        return;
    }
}

void ChatViewModel::removeMessagesFrom(int row) {
    // Removes this row and what follows: with 5 messages and row 3, the count is 5 - 3 = 2.
    m_transcript->removeMessages(row, int(messages().size()) - row);
    emit messagesSinceCompactionChanged();
}

void ChatViewModel::replaceMessages(const QList<ChatMessage>& list) {
    m_transcript->replaceAll(list);
    emit messagesSinceCompactionChanged();
}

void ChatViewModel::update(const QUuid& id, const std::function<void(ChatMessage&)>& change) {
    const QList<ChatMessage>& list = messages();
    for (int row = 0; row < list.size(); ++row) {
        if (list.at(row).id != id) continue;
        // The change is made on a copy because the model's list is read-only here; updateMessage()
        // then stores it for that row. Unlike insertion and removal, this does not emit
        // messagesSinceCompactionChanged.
        ChatMessage changed = list.at(row);
        change(changed);
        m_transcript->updateMessage(row, changed);
        return;
    }
}

void ChatViewModel::setElapsed(ChatMessage& message, double seconds) {
    message.elapsed = seconds;
}

void ChatViewModel::markInterrupted(ChatMessage& message) {
    // Text already streamed is kept; only an empty answer gets the placeholder.
    if (message.content.isEmpty()) message.content = QStringLiteral("(interrompu)");
}

void ChatViewModel::setTools(ChatMessage& message, const QList<ToolInvocation>& tools) {
    message.tools = tools;
}

// The token, sync record and sub-agent runner are lent as raw pointers, so the context must not
// outlive the turn's token or this engine. The cancellation pointer is null when the turn has no
// token.
ToolContext ChatViewModel::toolContext(const Turn& turn) const {
    ToolContext context;
    context.pm = m_pm;
    context.projectId = turn.project.id;
    context.cancellation = turn.cancel.get();
    context.inSubAgent = m_inSubAgent;
    context.deferredSyncs = m_deferredSyncs.get();
    context.subAgents = m_subAgents.get();
    context.backends.pilot = &WebPilot::shared();
    context.backends.mcp = &MCPRegistry::shared();
    return context;
}

void ChatViewModel::runAsSubAgentOf(const std::shared_ptr<ChatViewModel>& parent) {
    m_inSubAgent = true;
    m_parentEngine = parent;
    // Replaces this engine's own record, so link before building any tool context, which would
    // otherwise point to the old one. The parent must not be null; it is held only weakly, so the
    // child does not keep it alive.
    m_deferredSyncs = parent->m_deferredSyncs;
}
