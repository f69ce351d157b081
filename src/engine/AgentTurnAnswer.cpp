/*
 * Decides what becomes of each model answer and tells the step loop to go on (Next::step) or stop
 * (Next::end). readAnswer sorts the outcome: stopped, failed, native calls, blank, a call written
 * in the text, or prose. Prose goes down the ladder of tests in noCall, where the first match
 * sends the model a correction; prose that passes them all is closed by finalAnswer. The branches
 * share m_state, whose counters and flags limit repeated corrections, and the model history, kept
 * apart from the chat messages.
 */
#include "agent/AnswerChecks.h"
#include "agent/ToolCallParser.h"
#include "core/SignalOnce.h"
#include "core/Text.h"
#include "engine/AgentTurnRun.h"

#include <QTimer>
#include <chrono>

namespace {

// Lower case without accents, for the phrase tests on an answer.
QString folded(const QString& text) {
    // NFD splits an accented letter into its base and a combining mark, and the loop drops the
    // mark: "Préciser" gives "preciser". Words compared with the result must be lower case and
    // unaccented.
    const QString decomposed = text.toLower().normalized(QString::NormalizationForm_D);
    QString plain;
    plain.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) plain.append(c);
    return plain;
}

// Takes a short answer as a request for details when it holds "precis" and one of the nouns, as
// substrings. "Peux-tu préciser ta tâche ?" folds to "peux-tu preciser ta tache ?" and matches; a
// text of 800 characters or more does not.
bool asksForPrecision(const QString& text) {
    if (Text::characterCount(text) >= 800) return false;
    const QString plain = folded(text);
    if (!plain.contains(QStringLiteral("precis"))) return false;
    for (const char* word : {"tache", "projet", "demande", "objectif", "besoin", "instruction"})
        if (plain.contains(QLatin1String(word))) return true;
    return false;
}

} // namespace

QCoro::Task<AgentTurnRun::Next> AgentTurnRun::readAnswer(QUuid id, StreamOutcome outcome) {
    const double seconds = double(m_stepStart.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    m_engine->update(id, [seconds](ChatMessage& m) { ChatViewModel::setElapsed(m, seconds); });

    if (outcome.kind == StreamOutcome::Kind::cancelled) {
        m_engine->update(id, &ChatViewModel::markInterrupted);
        co_return Next::end;
    }
    if (outcome.kind == StreamOutcome::Kind::failed) {
        const Next next = co_await failedCall(id, outcome.failure);
        co_return next;
    }
    StreamResult result = std::move(outcome.result);
    // Native calls are looked at before the text, so an answer that holds a call but no text is
    // not taken for a blank one.
    if (!result.toolCalls.isEmpty()) {
        const Next next = co_await nativeCalls(id, result);
        co_return next;
    }
    if (result.text.trimmed().isEmpty()) {
        const Next next = co_await blankAnswer(id, result);
        co_return next;
    }
    m_state.emptyAnswers = 0;
    // One parse gives the call and, without one, the verdict on a broken call.
    const ParsedAnswer parsed(result.text);
    const std::optional<ToolCall>& call = parsed.call();
    if (call) {
        const Next next = co_await textCall(id, result.text, *call);
        co_return next;
    }
    const QString text = result.text;
    const Next next = co_await noCall(id, text, parsed.isBrokenCall());
    if (next == Next::end) finalAnswer(id, result);
    co_return next;
}

// Sends the model back to work over an answer that is not accepted. The chat keeps the full text;
// the history gets its first `copyLength` characters, then the correction, so that the model reads
// it as a reply to its own words. The caller raises the counter or flag that limits its
// correction.
void AgentTurnRun::nudge(QUuid id, const QString& text, const QString& status, int copyLength,
                         const QString& correction) {
    m_engine->setStatusLine(status);
    m_engine->update(id, [&text](ChatMessage& m) { m.content = text; });
    history().append(
        OllamaMessage(QStringLiteral("assistant"), Text::firstCharacters(text, copyLength)));
    history().append(OllamaMessage(QStringLiteral("user"), correction));
    m_state.retries = 0;
}

QCoro::Task<AgentTurnRun::Next> AgentTurnRun::failedCall(QUuid id, QString failure) {
    const QString lower = failure.toLower();
    const bool withdrawn = lower.contains(QStringLiteral("ne propose pas ce modele")) ||
                           lower.contains(QStringLiteral("n'est plus propose"));
    const bool tooLarge = lower.contains(QStringLiteral("too large"));
    auto removeStep = [this, id] { m_engine->removeMessage(id); };
    // With `retries` at 0 the status shows 1/2, then 2/2; a third failure in a row finds it at 2
    // and falls through. A withdrawn model or an oversized request is not tried again unchanged,
    // as it would fail the same way.
    if (!withdrawn && m_state.retries < 2 && !tooLarge) {
        removeStep();
        m_engine->setStatusLine(QStringLiteral("Erreur passagere (") +
                                Text::firstCharacters(failure, 60) +
                                QStringLiteral(") — nouvel essai %1/2").arg(m_state.retries + 1));
        // A precise timer: a coarse one may fire up to 5 % early. A stop ends the pause at
        // once; the next loop head sees it and ends the turn.
        QTimer pause;
        pause.setTimerType(Qt::PreciseTimer);
        pause.setSingleShot(true);
        pause.start(std::chrono::seconds(2));
        if (!cancelled())
            co_await SignalOnce(&pause, &QTimer::timeout, {.token = m_turn.cancel.get()});
        ++m_state.retries;
        // The same request again: the retry does not use up a step of the turn.
        --m_state.steps;
        co_return Next::step;
    }
    // Makes the request smaller before trying again: the images leave each history message, then
    // the history is trimmed. imagesDropped bars a second pass, so another oversized failure goes
    // to failAnswer. Unlike the retry above, this does not give the step back.
    if (!m_state.imagesDropped && tooLarge) {
        removeStep();
        for (OllamaMessage& message : history())
            message.images.reset();
        co_await m_engine->trimHistory(m_state.history, 10);
        appendNote(
            QStringLiteral("Requete devenue trop volumineuse — captures retirees, reprise."));
        m_state.imagesDropped = true;
        co_return Next::step;
    }
    m_engine->failAnswer(id, failure);
    co_return Next::end;
}

// Handles an answer with neither call nor text. Its message leaves the chat, but the last 1,500
// characters of its thinking go into the history, so that the prompt below can tell the model to
// apply what it had decided.
QCoro::Task<AgentTurnRun::Next> AgentTurnRun::blankAnswer(QUuid id, StreamResult result) {
    ++m_state.emptyAnswers;
    m_engine->removeMessage(id);
    const QString thinking = result.thinking.trimmed();
    if (!thinking.isEmpty())
        history().append(
            OllamaMessage(QStringLiteral("assistant"),
                          QStringLiteral("(reflexion) ") + Text::lastCharacters(thinking, 1500)));
    // A stalled or spent turn gets no new prompt; Next::step hands the decision back to the loop.
    if (stalled() || outOfBudget()) {
        m_state.retries = 0;
        co_return Next::step;
    }
    co_await m_engine->trimHistory(m_state.history, 30);
    QString text;
    if (thinking.isEmpty()) {
        m_engine->setStatusLine(QStringLiteral("Reponse vide — relance"));
        text = QStringLiteral("Tu n'as rien repondu. Reprends avec un appel d'outil.");
    } else {
        m_engine->setStatusLine(QStringLiteral("Reflexion sans action — action exigee"));
        text = QStringLiteral(
            "C'etait ta reflexion, pas une action : aucun fichier n'existe. Applique ce que tu "
            "viens de decider MAINTENANT — reponds uniquement par le premier bloc <<<ECRIRE "
            "chemin ... >>> (ou un appel d'outil JSON). Pas d'autre texte.");
    }
    if (!m_state.lastCheckFailure.isEmpty())
        text += QStringLiteral("\n\nCE QUI BLOQUE ENCORE :\n") + m_state.lastCheckFailure +
                QStringLiteral("\n\nCorrige exactement ce point, puis rappelle check.");
    history().append(OllamaMessage(QStringLiteral("user"), text));
    m_state.retries = 0;
    co_return Next::step;
}

// Section Q: `end` means the answer is accepted as final.
QCoro::Task<AgentTurnRun::Next> AgentTurnRun::noCall(QUuid id, QString text, bool brokenCall) {
    // Read once, so that the tests below judge the answer by the same state. When the turn is
    // stalled or spent, each correction but the one for a broken call is skipped and the answer is
    // accepted as it stands.
    const bool isStalled = stalled();
    const bool spent = outOfBudget();
    const bool free = !isStalled && !spent;
    const QString& request = m_state.initialRequest;

    // A broken call is handed back even when the turn is not free. Once the counter reaches 2, the
    // text goes on to the tests below like any prose.
    if (brokenCall && m_state.brokenCallRetries < 2) {
        const QString reason =
            text.contains(QStringLiteral("<<<ECRIRE"))
                ? QStringLiteral("Bloc <<<ECRIRE incomplet (le >>> final manque). Reprise "
                                 "demandee.")
                : QStringLiteral("Le JSON etait invalide. Nouvelle tentative demandee au modele.");
        ToolInvocation card;
        card.tool = QStringLiteral("write");
        card.label = QStringLiteral("appel d'outil illisible");
        card.output = reason + QStringLiteral("\n\n") + Text::firstCharacters(text, 1500);
        card.isError = true;
        const QString prose = proseBeforeCall(text);
        m_engine->update(id, [&](ChatMessage& m) {
            m.content = prose;
            ChatViewModel::setTools(m, {card});
        });
        // The model sees its failed attempt before the instruction, which depends on the form: an
        // unclosed block is to be written in pieces, invalid JSON to be replaced by the raw block,
        // which needs no escaping.
        history().append(
            OllamaMessage(QStringLiteral("assistant"), Text::firstCharacters(text, 2000)));
        history().append(OllamaMessage(
            QStringLiteral("user"),
            text.contains(QStringLiteral("<<<ECRIRE"))
                ? QStringLiteral(
                      "Ton bloc <<<ECRIRE est INCOMPLET : la ligne >>> finale manque (reponse "
                      "probablement coupee). Le fichier est trop gros pour un seul bloc : "
                      "ecris-le en PLUSIEURS morceaux — d'abord un bloc <<<ECRIRE avec le DEBUT "
                      "du fichier (termine par >>>), puis complete la suite avec edit. Commence "
                      "maintenant par le premier morceau, rien d'autre.")
                : QStringLiteral(
                      "Ton appel d'outil n'a pas pu etre lu (JSON invalide : guillemets ou \\ mal "
                      "echappes).\nRecommence MAINTENANT la meme action. Pour ecrire un fichier, "
                      "utilise la forme brute,\nsans JSON et sans echappement :\n\n<<<ECRIRE "
                      "chemin/du/fichier\ncontenu exact du fichier\n>>>\n\nN'ecris rien d'autre "
                      "que ce bloc.")));
        ++m_state.brokenCallRetries;
        m_state.retries = 0;
        co_return Next::step;
    }

    // A turn cannot conclude on a failed check while it is free. This test has no counter of its
    // own, so it may come back step after step. The message leaves the chat, but the history keeps
    // it whole.
    if (m_state.checkFailing && free) {
        m_engine->removeMessage(id);
        m_engine->setStatusLine(QStringLiteral("Verification en echec — reprise automatique"));
        noteProgress();
        history().append(OllamaMessage(QStringLiteral("assistant"), text));
        history().append(OllamaMessage(
            QStringLiteral("user"),
            QStringLiteral("NON. Le dernier `check` a echoue : la page ne fonctionne pas. Tu ne "
                           "peux pas conclure. Relis l'erreur, corrige le fichier fautif, puis "
                           "rappelle check. N'annonce rien tant qu'il n'est pas propre.")));
        m_state.retries = 0;
        co_return Next::step;
    }

    const qsizetype length = Text::characterCount(text);
    bool asks = answerDefersToUser(text);
    // Once the workspace has changed, only answerDefersToUser counts. Before that, a 300-character
    // statement at step 3 with workDone unset is taken as asking, even without a question mark,
    // because it is under 900 characters; at step 1 that length rule does not apply yet.
    if (!asks && !m_state.workspaceChanged) {
        asks = (m_state.steps >= 2 && text.trimmed().endsWith(QLatin1Char('?'))) ||
               asksForPrecision(text) || (!m_state.workDone && m_state.steps >= 2 && length < 900);
    }
    // The response grows firmer each time: the request quoted again, then a ready-made call to
    // copy, then a search run here without waiting for the model to ask for it.
    if (asks && free) {
        if (m_state.questionNudges < 2) {
            QString correction;
            if (m_state.questionNudges == 0) {
                correction =
                    QStringLiteral("NON. La demande t'a DEJA ete donnee et personne d'autre ne "
                                   "repondra. La voici, mot pour mot :\n\n« ") +
                    Text::firstCharacters(request, 500) +
                    QStringLiteral(" »\n\nAccomplis-la MAINTENANT avec tes outils. Si c'est une "
                                   "recherche d'information : `chercher`, puis `web` sur les "
                                   "meilleurs resultats, ecris tes decouvertes dans rapport.md, "
                                   "et conclus par la synthese. N'installe aucune dependance et "
                                   "ne pose aucune question.");
            } else {
                // The request goes inside a JSON string, where a double quote would end it early:
                // page "menu" becomes page 'menu'.
                QString pattern = Text::firstCharacters(request, 160);
                pattern.replace(QLatin1Char('"'), QLatin1Char('\''));
                correction = QStringLiteral("STOP. Tu poses ENCORE une question au lieu d'agir. "
                                            "Recopie EXACTEMENT ceci comme reponse complete, rien "
                                            "d'autre :\n\n{\"tool\":\"chercher\",\"pattern\":\"") +
                             pattern + QStringLiteral("\"}");
            }
            nudge(id, text, QStringLiteral("Demande perdue de vue — consigne renvoyee"), 1500,
                  correction);
            ++m_state.questionNudges;
            co_return Next::step;
        }
        if (!m_state.autoSearchDone) {
            m_engine->setStatusLine(QStringLiteral("Recherche lancee d'office"));
            ToolCall search;
            search.tool = QStringLiteral("chercher");
            search.pattern = Text::firstCharacters(request, 200);
            const ToolResult result = co_await dedupedExecute(search);
            // A stop may come during the search; its result is then not fed back, and the loop
            // ends the turn.
            if (cancelled()) co_return Next::step;
            feedAutoSearch(id, text, result);
            co_return Next::step;
        }
        // Reached when the questions go on after both prompts and the search. The count is set by
        // hand, and the reason is stored in lastCheckFailure, the text blankAnswer quotes to the
        // model.
        m_engine->update(id, [&text](ChatMessage& m) { m.content = text; });
        m_state.sameStateCount = 3;
        m_state.lastCheckFailure =
            QStringLiteral(
                "Le modele repond par des questions au lieu d'executer la demande : « ") +
            Text::firstCharacters(request, 200) +
            QStringLiteral(" ». Execute-la : chercher, web, rapport.md, synthese.");
        m_state.retries = 0;
        co_return Next::step;
    }

    // This test and the three after it return at once, so an answer that fits several gets one
    // correction. The flag allows this one a single time.
    if (!m_state.workspaceChanged && answerAnnouncesFutureWork(text) && !m_state.futureWorkNudged &&
        free) {
        nudge(id, text, QStringLiteral("Plan annonce sans action — execution exigee"), 2000,
              QStringLiteral("NON. Tu ANNONCES ce que tu vas faire au lieu de le faire : rien n'a "
                             "ete produit. Ne decris plus rien : reponds UNIQUEMENT par ta "
                             "premiere action, un seul outil JSON. Pour poser un plan : "
                             "{\"tool\":\"plan\",\"steps\":[\"...\",\"...\"],\"etape\":1}. Et "
                             "rappelle-toi la demande initiale : « ") +
                  Text::firstCharacters(request, 300) + QStringLiteral(" »"));
        m_state.futureWorkNudged = true;
        co_return Next::step;
    }
    // Small talk is exempt because a greeting may be answered in words alone, and so is a turn
    // that has already acted.
    if (answerNarratesWithoutActing(text) && m_state.narrationNudges < 2 &&
        !m_state.workspaceChanged && !m_state.acted && !looksLikeSmallTalk(request) && free) {
        nudge(id, text, QStringLiteral("Action annoncee sans appel d'outil — execution exigee"),
              2000,
              QStringLiteral("NON. Tu DIS que tu fais quelque chose (« ") +
                  Text::firstCharacters(text.trimmed(), 120) +
                  QStringLiteral(" ») mais tu n'as appele AUCUN outil : rien ne s'est passe et la "
                                 "tache s'arreterait ici. Une phrase n'agit pas — seul un appel "
                                 "d'outil agit. Reponds MAINTENANT par l'appel d'outil "
                                 "correspondant, et par lui seul. Rappel de la demande : « ") +
                  Text::firstCharacters(request, 300) + QStringLiteral(" »"));
        ++m_state.narrationNudges;
        co_return Next::step;
    }
    // A changed workspace does not exempt the answer here: a turn that has written one file may
    // still paste the next one into the chat.
    if (answerPastesCode(text) && m_state.pasteNudges < 2 && free) {
        nudge(id, text, QStringLiteral("Code colle dans la discussion — ecriture exigee"), 3000,
              QStringLiteral(
                  "NON. Tu as COLLE le code dans la discussion : aucun fichier n'existe, le "
                  "workspace est vide. La discussion n'est pas un editeur. Reprends MAINTENANT : "
                  "pour CHAQUE fichier, un bloc\n\n<<<ECRIRE chemin/du/fichier\ncontenu "
                  "complet\n>>>\n\nUn fichier par reponse, en commencant par index.html. Puis "
                  "check, puis seulement la, conclus."));
        ++m_state.pasteNudges;
        co_return Next::step;
    }
    if (!m_state.workspaceChanged && claimsWorkDone(text) && !m_state.workClaimNudged && free) {
        nudge(id, text, QStringLiteral("Travail annonce mais rien d'ecrit — reprise exigee"), 2000,
              QStringLiteral("NON. Tu annonces du travail accompli, mais AUCUN fichier n'a ete "
                             "ecrit ni modifie dans ce tour — le workspace n'a pas bouge. "
                             "Fais-le REELLEMENT : ecris chaque fichier (<<<ECRIRE), verifie avec "
                             "check, et seulement ensuite conclus."));
        m_state.workClaimNudged = true;
        co_return Next::step;
    }
    co_return Next::end;
}

// Closes an accepted answer. The failing check is tested before completePlan because an answer
// accepted from a stalled or spent turn may come with checkFailing still set, and its plan must
// not be completed.
void AgentTurnRun::finalAnswer(QUuid id, const StreamResult& result) {
    const QString text = result.text.trimmed();
    m_engine->update(id, [&text](ChatMessage& m) { m.content = text; });
    if (m_state.planOnly && m_state.planSet) m_engine->setPendingPlanApproval(true);
    if (m_state.checkFailing)
        appendNote(QStringLiteral(
            "La derniere verification a echoue : la page ne fonctionne pas encore."));
    else if (m_state.workspaceChanged)
        m_engine->completePlan();
    if (const std::optional<QString> explanation = result.stats.explanation())
        appendNote(*explanation);
}
