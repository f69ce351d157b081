/*
 * Drives a chat engine as a mission engine: requests go out in agent mode, and a turn counts as
 * running from its send until the engine reports it finished. Turns are told apart by their run
 * token, because a turn can finish inside the very call that starts it. Approving a plan sends a
 * fixed request through the same path as an ordinary one.
 */
#include "app/ChatMissionEngine.h"

#include "engine/ChatViewModel.h"
#include "engine/TitleWait.h"

#include <QTimer>

namespace {

const QString planApproved = QStringLiteral(
    "Plan approuve. Execute-le maintenant, etape par etape, en avancant le plan a chaque etape "
    "terminee, puis verifie et conclus.");

} // namespace

ChatMissionEngine::ChatMissionEngine(QObject* parent)
    : MissionEngine(parent)
    , m_engine(ChatViewModel::create()) {
    // Connected before any send, so that even a turn closing inside send() is recorded.
    connect(m_engine.get(), &ChatViewModel::turnFinished, this, &ChatMissionEngine::turnClosed);
}

ChatMissionEngine::~ChatMissionEngine() {
    m_engine->stop();
}

void ChatMissionEngine::setAutoApprove(bool on) {
    m_engine->setAutoApprove(on);
}

void ChatMissionEngine::setPlanFirst(bool on) {
    m_engine->setPlanFirst(on);
}

void ChatMissionEngine::send(const QString& text, const Project& project,
                             const QString& conversationId) {
    sendAgentRequest(text, project, conversationId);
}

void ChatMissionEngine::approvePlan() {
    // As the transcript's approval button does: only a waiting plan, between turns, bound.
    if (!m_engine->pendingPlanApproval() || m_engine->isStreaming() || m_turnRunning) return;
    if (!m_engine->project() || !m_engine->conversationId()) return;
    // Both flags change before the request goes out, so the engine already sees the plan as
    // approved when the turn starts.
    m_engine->setPendingPlanApproval(false);
    m_engine->planApprovedNext = true;
    sendAgentRequest(planApproved, *m_engine->project(), *m_engine->conversationId());
}

void ChatMissionEngine::stop() {
    // The turn keeps running until its closing step: turnRunning() follows turnFinished.
    m_engine->stop();
}

bool ChatMissionEngine::pendingPlanApproval() const {
    return m_engine->pendingPlanApproval();
}

std::optional<QString> ChatMissionEngine::saveFailure() const {
    return m_engine->saveFailure();
}

std::optional<QString> ChatMissionEngine::filesSyncFailure() const {
    return m_engine->filesSyncFailure();
}

QCoro::Task<bool> ChatMissionEngine::waitForTitles(std::chrono::milliseconds limit) {
    co_return co_await TitleWait::until(m_engine, QDeadlineTimer(limit));
}

QList<ChatMessage> ChatMissionEngine::messages() const {
    return m_engine->messages();
}

void ChatMissionEngine::sendAgentRequest(const QString& text, const Project& project,
                                         const QString& conversationId) {
    // A changed token is the only sign used here that send() really started a turn.
    const QUuid before = m_engine->runToken();
    m_engine->send(text, project, conversationId, ChatMode::agent);
    const QUuid token = m_engine->runToken();
    if (token == before) return; // the engine started no turn
    // Set only after send() returns; a turn that closed meanwhile did not match `m_turn` and is
    // found through `m_closed` instead.
    m_turn = token;
    setTurnRunning(true);
    // A turn that closed inside send() is still seen running once, then closed from the loop.
    if (m_closed.contains(token))
        QTimer::singleShot(0, this, [this, token] {
            // Another turn may have started before this runs, and it must not be closed in place
            // of the old one.
            if (m_turn == token) setTurnRunning(false);
        });
}

void ChatMissionEngine::turnClosed(const QUuid& token) {
    // Recorded for every token, since the current one may not be known yet.
    m_closed.insert(token);
    // A late close of an earlier turn leaves the current one running.
    if (token == m_turn) setTurnRunning(false);
}

// The signal goes out only on a real change, after the new value is stored, so listeners read the
// right state.
void ChatMissionEngine::setTurnRunning(bool on) {
    if (m_turnRunning == on) return;
    m_turnRunning = on;
    emit turnRunningChanged();
}
