/*
 * Carries finished tool results to their two readers: the user, through cards set on the answer's
 * chat message, and the model, through messages appended to history() for the next step. Native
 * calls arrive one by one in feedNative, which gathers their cards in m_stepTools, while a call
 * written as text goes through feedText or feedTextRefusal and comes back to the model as a user
 * message. feedAutoSearch does the same for a search run in the model's place. The ordinary paths
 * also pass through bookkeeping, which updates the counters in m_state that the step cycle reads.
 */
#include "core/Text.h"
#include "engine/AgentTurnRun.h"
#include "models/MediaReader.h"
#include "models/OllamaClient.h"

namespace {

// Bounds only what the model reads. The card keeps the output whole, so with 10000 characters of
// output the user's card holds them all and the history gets the first 4000.
const qsizetype resultLimit = 4000;

} // namespace

ToolInvocation invocationOf(const ToolResult& result) {
    ToolInvocation card;
    card.tool = result.tool;
    card.label = result.label;
    card.output = result.output;
    card.isError = result.isError;
    card.diff = result.diff;
    card.steps = result.steps;
    // Without a current step in the result, the card keeps its own default.
    if (result.currentStep) card.currentStep = int(*result.currentStep);
    card.screenshot = result.screenshot;
    return card;
}

// nativeCalls clears m_stepTools before the first call of an answer and saves once after the last,
// so nothing is saved here. The whole list is set each time: after the third call the message
// shows three cards.
QCoro::Task<> AgentTurnRun::feedNative(QUuid id, ToolCall call, ToolResult result, bool parallel) {
    m_stepTools.append(invocationOf(result));
    const QList<ToolInvocation> tools = m_stepTools;
    m_engine->update(id, [&tools](ChatMessage& m) { ChatViewModel::setTools(m, tools); });
    // Parallel results skip bookkeeping, so a failed one neither adds to the failure streak nor
    // resets it, and the system prompt is not rebuilt.
    if (parallel) {
        if (!result.isError) {
            m_state.workDone = true;
            m_state.acted = true;
        }
    } else {
        bookkeeping(call, result);
    }
    OllamaMessage answer(QStringLiteral("tool"), Text::firstCharacters(result.output, resultLimit));
    answer.toolName = call.tool;
    history().append(answer);
    if (!parallel) {
        const std::shared_ptr<ChatViewModel> engine = m_engine;
        std::optional<OllamaMessage> media =
            co_await AgentTurn::mediaFollowUp(result, m_state.currentModel());
        if (media) history().append(*media);
    }
    m_state.retries = 0;
}

// The chat shows only the prose before the call, but the history keeps the full answer, call
// included, so that the model sees what the following result replies to.
QCoro::Task<> AgentTurnRun::feedText(QUuid id, QString answer, ToolCall call, ToolResult result) {
    const QString prose = proseBeforeCall(answer);
    const ToolInvocation card = invocationOf(result);
    m_engine->update(id, [&](ChatMessage& m) {
        m.content = prose;
        ChatViewModel::setTools(m, {card});
    });
    bookkeeping(call, result);
    saveStep();
    history().append(OllamaMessage(QStringLiteral("assistant"), answer));

    QString content = QStringLiteral("RESULTAT ") + result.tool + QStringLiteral(" (") +
                      (result.isError ? QStringLiteral("ERREUR") : QStringLiteral("ok")) +
                      QStringLiteral("):\n") + Text::firstCharacters(result.output, resultLimit) +
                      QStringLiteral("\n\nContinue la tache, ou reponds en texte si elle est "
                                     "terminee.");
    QStringList images = result.frames.value_or(QStringList());
    if (result.audioClip) {
        // The model that will hear the clip is the one in use, which an escalation may have
        // changed since the turn started.
        const std::shared_ptr<ChatViewModel> engine = m_engine;
        const std::optional<QSet<QString>> capabilities =
            co_await OllamaClient::shared().capabilities(m_state.currentModel());
        // Unknown capabilities count as able to hear: the clip is withheld only when the model is
        // known to lack audio.
        if (!capabilities || capabilities->contains(QStringLiteral("audio"))) {
            images.append(*result.audioClip);
        } else if (const std::optional<MediaReader::ProxyListening> report =
                       co_await MediaReader::listenByProxy(*result.audioClip)) {
            engine->setStatusLine(QStringLiteral("Ecoute de la bande-son via ") + report->via +
                                  QStringLiteral("..."));
            content += QStringLiteral("\n\nECOUTE PAR PROCURATION — ce modele n'entend pas, la "
                                      "bande-son a ete ecoutee par ") +
                       report->via + QStringLiteral(", compte-rendu fidele :\n") + report->text;
        } else {
            content += QStringLiteral(
                "\n[bande-son non transmise : aucun modele installe n'ecoute l'audio]");
        }
    }
    // The screenshot is a fallback for a result that gave neither frames nor a directly sent clip.
    // After a listening by proxy the list is still empty, so the screenshot can go along with the
    // report.
    if (images.isEmpty() && result.screenshot) {
        images = {*result.screenshot};
        if (result.tool == u"check")
            content += QStringLiteral("\n\nL'image jointe est la page telle qu'elle s'affiche. "
                                      "Regarde-la : si la mise en page est ratee, corrige-la.");
    }
    OllamaMessage message(QStringLiteral("user"), content);
    if (!images.isEmpty()) message.images = images;
    history().append(message);
    m_state.retries = 0;
}

// A refusal goes through neither bookkeeping nor saveStep: it counts as neither a failure nor work
// done.
void AgentTurnRun::feedTextRefusal(QUuid id, const QString& answer, const ToolCall& call) {
    ToolInvocation card;
    card.tool = call.tool;
    card.label = call.label();
    card.output = QStringLiteral("Refuse par l'utilisateur.");
    card.isError = true;
    const QString prose = proseBeforeCall(answer);
    m_engine->update(id, [&](ChatMessage& m) {
        m.content = prose;
        ChatViewModel::setTools(m, {card});
    });
    history().append(OllamaMessage(QStringLiteral("assistant"), answer));
    history().append(OllamaMessage(QStringLiteral("user"),
                                   QStringLiteral("L'utilisateur a REFUSE l'outil ") + call.tool +
                                       QStringLiteral(". N'insiste pas, propose une alternative "
                                                      "ou termine.")));
}

void AgentTurnRun::feedAutoSearch(QUuid id, const QString& answer, const ToolResult& result) {
    const ToolInvocation card = invocationOf(result);
    m_engine->update(id, [&card](ChatMessage& m) {
        m.content.clear();
        ChatViewModel::setTools(m, {card});
    });
    saveStep();
    history().append(
        OllamaMessage(QStringLiteral("assistant"), Text::firstCharacters(answer, 800)));
    history().append(OllamaMessage(
        QStringLiteral("user"),
        QStringLiteral("J'ai lance la recherche A TA PLACE. RESULTAT chercher (") +
            (result.isError ? QStringLiteral("ERREUR") : QStringLiteral("ok")) +
            QStringLiteral(") :\n") + Text::firstCharacters(result.output, resultLimit) +
            QStringLiteral("\n\nMaintenant : lis le meilleur resultat avec "
                           "{\"tool\":\"web\",\"url\":\"<une URL ci-dessus>\"}, ecris tes "
                           "decouvertes dans rapport.md, puis conclus par la synthese complete "
                           "(faits + sources). Ne pose AUCUNE question.")));
    if (!result.isError) m_state.workDone = true;
    // Set even when the search failed, unlike workDone, which needs a result without error.
    m_state.autoSearchDone = true;
    m_state.retries = 0;
}

void AgentTurnRun::saveStep() {
    // The count rises before the test: with a batch of 5, calls one to four are deferred, the
    // fifth resets the count and persists with the default durability.
    if (++m_stepsSinceDurableSave < stepsPerDurableSave) {
        m_engine->persist(ProjectStore::Durability::deferred);
        return;
    }
    m_stepsSinceDurableSave = 0;
    m_engine->persist();
}
