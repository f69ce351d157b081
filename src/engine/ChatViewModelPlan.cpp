/*
 * Finds the conversation's current plan in the messages themselves and acts on it. newestPlan
 * rescans the list on each call, so livePlan, completePlan and the offer to continue agree on
 * which plan counts, with no cached copy to keep in step. Approval hands over to send, which
 * starts an agent turn.
 */
#include "engine/ChatViewModel.h"

namespace {

const QString approvalRequest = QStringLiteral(
    "Plan approuve. Execute-le maintenant, etape par etape, en avancant le plan a chaque etape "
    "terminee, puis verifie et conclus.");

struct PlanPlace {
    // Positions rather than references: row indexes the message list, tool that message's
    // invocations.
    int row = -1;
    int tool = -1;
};

// The newest plan: messages from the newest, and within one its invocations from the last.
std::optional<PlanPlace> newestPlan(const QList<ChatMessage>& messages) {
    for (int row = int(messages.size()) - 1; row >= 0; --row) {
        const std::optional<QList<ToolInvocation>>& tools = messages.at(row).tools;
        if (!tools) continue;
        for (int at = int(tools->size()) - 1; at >= 0; --at) {
            const std::optional<QStringList>& steps = tools->at(at).steps;
            // An invocation with an empty step list is no plan, so the search goes on to older
            // ones; callers can therefore dereference steps unchecked.
            if (steps && !steps->isEmpty()) return PlanPlace{row, at};
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<ToolInvocation> ChatViewModel::livePlan() const {
    const std::optional<PlanPlace> place = newestPlan(messages());
    if (!place) return std::nullopt;
    return messages().at(place->row).tools->at(place->tool);
}

std::optional<ChatViewModel::PlanStatus> ChatViewModel::currentPlanStatus() const {
    const std::optional<ToolInvocation> plan = livePlan();
    if (!plan) return std::nullopt;
    // Steps count from 1, and a plan without a current step is on its first.
    return PlanStatus{*plan->steps, plan->currentStep.value_or(1)};
}

void ChatViewModel::completePlan() {
    const std::optional<PlanPlace> place = newestPlan(messages());
    if (!place) return;
    const ChatMessage& message = messages().at(place->row);
    const ToolInvocation& plan = message.tools->at(place->tool);
    const int count = int(plan.steps->size());
    // One past the last step means finished: with 4 steps, currentStep 5 returns here, while 4 or
    // none becomes 5, labelled "termine (4/4)".
    if (plan.currentStep && *plan.currentStep > count) return;
    const int tool = place->tool;
    update(message.id, [tool, count](ChatMessage& changed) {
        ToolInvocation& finished = (*changed.tools)[tool];
        finished.currentStep = count + 1;
        finished.label = QStringLiteral("termine (%1/%1)").arg(count);
    });
}

void ChatViewModel::approvePlan() {
    if (!m_pendingPlanApproval || m_isStreaming || !m_project || !m_conversationId) return;
    setPendingPlanApproval(false);
    planApprovedNext = true;
    send(approvalRequest, *m_project, *m_conversationId, ChatMode::agent, {});
}

bool ChatViewModel::shouldOfferContinue() const {
    if (m_isStreaming) return false;
    const QList<ChatMessage>& list = messages();
    if (list.isEmpty()) return false;
    const ChatMessage& last = list.last();
    if (last.role == u"user") return false;
    // The last two prefixes open interruptionNote and noConclusionNote, so rewording those notes
    // means changing them here too.
    if (last.role == u"system" &&
        (last.content.startsWith(QStringLiteral("Arret :")) ||
         last.content.startsWith(QStringLiteral("Tache interrompue")) ||
         last.content.startsWith(QStringLiteral("La tache s'est arretee sans conclusion"))))
        return true;
    if (last.content.startsWith(failureSign.trimmed())) return true;
    if (last.tools)
        for (const ToolInvocation& card : *last.tools)
            if (card.isError) return true;
    // The newest check in the whole conversation decides: a failed one followed by a passing one
    // makes no offer by itself.
    for (qsizetype row = list.size() - 1; row >= 0; --row) {
        const std::optional<QList<ToolInvocation>>& tools = list.at(row).tools;
        if (!tools) continue;
        bool found = false;
        for (qsizetype at = tools->size() - 1; at >= 0 && !found; --at) {
            if (tools->at(at).tool != u"check") continue;
            if (tools->at(at).isError) return true;
            found = true;
        }
        if (found) break;
    }
    // With 4 steps, step 3 makes an offer; step 4 and the finished mark 5 do not.
    if (const std::optional<ToolInvocation> plan = livePlan())
        return plan->currentStep.value_or(1) < plan->steps->size();
    return false;
}
