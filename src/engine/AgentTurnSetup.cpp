/*
 * Prepares an agent turn and drives it until it ends. AgentTurn::run creates one AgentTurnRun,
 * which sets itself up once and then alternates loopHead, which decides whether another step is
 * allowed, with step, which sends one request to the model and hands the answer to readAnswer.
 * Both work on m_state: the system prompt, the model in use, and the counters that the handling of
 * tool results updates and that stalled and outOfBudget read. setUp has to finish first, because
 * it fills the history, the current model and the start time that the loop relies on. Awaits are
 * followed by a test of cancelled() wherever the loop would otherwise go on with work the user has
 * stopped.
 */
#include "agent/SkillLibrary.h"
#include "agent/SystemPrompts.h"
#include "agent/ToolCatalogue.h"
#include "backends/mcp/MCPRegistry.h"
#include "core/Text.h"
#include "engine/AgentTurnRun.h"
#include "models/OllamaClient.h"
#include "models/UsageStore.h"
#include "store/ProjectManager.h"
#include "store/WorkspaceContext.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {

// Goes in front of the newest user message of the model's history only; the chat message the user
// sees stays as typed.
const QString requestPrefix = QStringLiteral(
    "DEMANDE A EXECUTER MAINTENANT — si c'est une tache, reponds par ton premier appel d'outil, "
    "sans poser de question. Si ce n'est PAS une demande de travail (bravo, merci, simple "
    "question), reponds brievement en texte, sans outil :\n");

const QString planModeInstruction =
    QStringLiteral("MODE PLAN ACTIF — l'utilisateur veut valider ton plan AVANT toute action.\n"
                   "Ce tour-ci : 1) explore ce qu'il faut en LECTURE SEULE (read, list, glob,\n"
                   "grep, chercher, web, skill) ; 2) termine en posant ton plan complet avec\n"
                   "l'outil plan (steps detaillees, une par livrable). INTERDIT d'ecrire, de\n"
                   "modifier, de supprimer ou d'executer quoi que ce soit : ces outils sont\n"
                   "bloques tant que le plan n'est pas valide. Une fois le plan pose,\n"
                   "ARRETE-toi : l'utilisateur decidera.\n"
                   "EXCEPTION : si le message n'est PAS une demande de travail (un bravo,\n"
                   "un merci, une question de discussion), reponds simplement en texte —\n"
                   "pas d'exploration, pas de plan.");

const QString renewalMessage =
    QStringLiteral("Ton budget est renouvele : continue la tache exactement la ou tu en es, "
                   "jusqu'au bout. Si tout est deja fait, verifie puis conclus.");

// The pointer aims into the list, so it must not be used after the list grows or shrinks. Null
// when no message has the role.
OllamaMessage* newestWithRole(QList<OllamaMessage>& list, const QString& role) {
    for (qsizetype at = list.size() - 1; at >= 0; --at) {
        if (list[at].role() == role) return &list[at];
    }
    return nullptr;
}

// Unknown capabilities count as no tools, so the request then goes out without schemas.
bool hasTools(const std::optional<QSet<QString>>& capabilities) {
    return capabilities && capabilities->contains(QStringLiteral("tools"));
}

QList<QJsonObject> nativeToolSchemas() {
    QList<QJsonObject> schemas;
    for (const QJsonValue& schema : AGENT_NATIVE_TOOLS())
        schemas.append(schema.toObject());
    return schemas;
}

} // namespace

void AgentTurn::install() {
    ChatViewModel::setAgentTurn(&AgentTurn::run);
}

QCoro::Task<> AgentTurn::run(std::shared_ptr<ChatViewModel> engine, Turn turn) {
    // The object lives in this coroutine's frame, which keeps it valid across every await of its
    // member coroutines until the turn is over.
    AgentTurnRun running(std::move(engine), std::move(turn));
    co_await running.run();
}

QCoro::Task<> AgentTurnRun::run() {
    co_await setUp();
    for (;;) {
        const Next head = co_await loopHead();
        if (head == Next::end) co_return;
        const Next after = co_await step();
        if (after == Next::end) co_return;
    }
}

// Refreshes the two inputs kept from disk, then composes. The reference text, environment, MCP
// catalogue and nativeTools are taken from m_state as they are, so setUp must have filled them
// before.
QString AgentTurnRun::buildSystemPrompt() {
    m_state.skillsCatalogue = SkillLibrary::catalogue();
    // Before the outline: reading the memory may rename an older memory file.
    m_state.projectMemory = m_engine->pm().projectMemory(m_turn.project.id);
    return composeSystemPrompt();
}

// The outline is the one input read afresh here; the others come from the turn and m_state, which
// is what lets a simple file change skip the costlier reads.
QString AgentTurnRun::composeSystemPrompt() {
    return agentSystemPrompt(m_turn.project.description,
                             m_engine->pm().workspaceOutline(m_turn.project.id, 120),
                             m_state.referenceText, m_state.environment, m_state.projectMemory,
                             m_state.skillsCatalogue, m_state.mcpCatalogue, m_state.nativeTools);
}

// Writing src/main.cpp refreshes only the outline; writing a memory file also reads the project
// memory again; running a command reads both the skills and the memory again.
QString AgentTurnRun::promptAfterChange(const ToolCall& call) {
    // A file written, edited or made in the project's own workspace cannot reach the skills,
    // which are kept outside it, and reaches the project memory only under its name. Anything
    // else (a command, a chosen folder as workspace) may have changed both.
    const bool fileTool = call.tool == u"write" || call.tool == u"edit" || call.tool == u"mkdir";
    if (!fileTool || m_engine->pm().customWorkspaces().contains(m_turn.project.id))
        return buildSystemPrompt();
    const QString name = QFileInfo(call.path.value_or(QString())).fileName();
    // An absent path, one ending in a slash, or a dot name does not tell which file was touched,
    // so the memory is read again to be sure.
    const bool plainName = !name.isEmpty() && name != u"." && name != u"..";
    if (!plainName || WorkspaceContext::isMemoryFileName(name))
        m_state.projectMemory = m_engine->pm().projectMemory(m_turn.project.id);
    return composeSystemPrompt();
}

// The order matters: everything the prompt is made of is gathered before buildSystemPrompt, and
// the history is filled before the request prefix and the plan instruction are put into it.
QCoro::Task<> AgentTurnRun::setUp() {
    ProjectManager& pm = m_engine->pm();
    const ProjectManager::ReferenceContext reference = pm.referenceContext(m_turn.project.id);
    m_state.referenceText = reference.text;
    m_state.environment = co_await pm.environmentSummary(m_turn.project.id);
    m_state.mcpCatalogue = co_await MCPRegistry::shared().catalogue();
    const std::optional<QSet<QString>> capabilities =
        co_await OllamaClient::shared().capabilities(m_turn.project.model);
    // This is the answer for the project's own model. If an accepted escalation picks another one
    // below, step() asks again for that model and rebuilds the prompt when the answer differs.
    m_state.nativeTools = hasTools(capabilities);
    m_state.systemPrompt = buildSystemPrompt();

    QList<OllamaMessage>& list = history();
    list = m_engine->historyForModel(false);
    if (OllamaMessage* newest = newestWithRole(list, QStringLiteral("user"))) {
        // Reference images join those the user attached, on the same message: step() strips images
        // from all but the newest message that has some, so a separate message would lose one of
        // the two sets.
        if (!reference.images.isEmpty()) {
            QStringList images = newest->images.value_or(QStringList());
            images.append(reference.images);
            newest->images = images;
        }
        newest->content.prepend(requestPrefix);
    }

    // An approval serves for one turn: it is read and cleared at once, so the turn after it is
    // plan-first again if that mode is still on.
    const bool approved = m_engine->planApprovedNext;
    m_engine->planApprovedNext = false;
    m_engine->setPendingPlanApproval(false);
    if (m_engine->planFirst() && !approved) {
        // Appended after the prefix was placed. Done earlier, this user message would be the
        // newest one and would receive the prefix and the images instead of the request.
        list.append(OllamaMessage(QStringLiteral("user"), planModeInstruction));
        m_state.planOnly = true;
    }
    // Written in both cases, so that a true left by an earlier turn does not outlive it.
    m_engine->planOnlyTurn = m_state.planOnly;

    // Read from the chat rather than from history(), so the request quoted by reminder() carries
    // no prefix.
    const QList<ChatMessage>& messages = m_engine->messages();
    for (qsizetype at = messages.size() - 1; at >= 0; --at) {
        if (messages.at(at).role == u"user") {
            m_state.initialRequest = messages.at(at).content;
            break;
        }
    }
    m_state.history->currentModel = m_turn.project.model;
    m_state.turnStart = QDateTime::currentDateTimeUtc();
    // The accepted model is consumed here and counts as this turn's escalation, so loopHead will
    // not look for a further one: a later stall stops the turn.
    if (m_engine->acceptedEscalation) {
        m_state.history->currentModel = *m_engine->acceptedEscalation;
        m_engine->acceptedEscalation.reset();
        m_state.escalated = true;
        appendNote(QStringLiteral("Reprise avec ") + m_state.currentModel() +
                   QStringLiteral(", a ta demande."));
    }
    m_engine->setEscalationOffer(std::nullopt);
}

// Puts the note in the chat but not in history(). What the model itself has to read is appended
// there separately, as loopHead does on a renewal.
void AgentTurnRun::appendNote(const QString& text) {
    ChatMessage note;
    note.role = QStringLiteral("system");
    note.content = text;
    m_engine->appendMessage(note);
}

// The counters have different bases. sameStateCount is 0 at the first sight of a state, so
// exceeding 2 takes four identical checks in a row; sameFailures is already 1 at the first
// failure, so it compares directly with the limit.
bool AgentTurnRun::stalled() const {
    if (m_engine->testForceStall && !m_state.escalated && m_state.steps > 0) return true;
    if (m_state.sameStateCount > 2) return true;
    if (m_state.sameFailures >= ChatViewModel::stallLimit) return true;
    return m_state.emptyAnswers >= ChatViewModel::stallLimit;
}

// Both limits count from the last renewal, which resets turnStart and steps. steps rises at the
// start of a step, so with an iteration cap of 10 the tenth step runs and loopHead refuses the
// eleventh.
bool AgentTurnRun::outOfBudget() const {
    const double seconds =
        double(m_state.turnStart.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    if (seconds > m_engine->durationCap.value_or(ChatViewModel::maxDuration)) return true;
    return m_state.steps >= m_engine->iterationCap.value_or(ChatViewModel::maxIterations);
}

// Called by bookkeeping after each check. The key joins the outline and the last failure, so a
// change in either sets the count back to 0. A passing check has an empty failure part, so
// repeated passes over an unchanged outline are counted too.
void AgentTurnRun::noteProgress() {
    const QString key = m_engine->pm().workspaceOutline(m_turn.project.id, 120) + QLatin1Char('|') +
                        m_state.lastCheckFailure;
    m_state.sameStateCount = key == m_state.lastProgressKey ? m_state.sameStateCount + 1 : 0;
    m_state.lastProgressKey = key;
}

// The outcomes are tried in a fixed order: stop on cancel, go on, renew the budget, change model,
// give up. Renewal and change of model loop back, so the tests run again on the state they reset
// instead of assuming a step is now allowed.
QCoro::Task<AgentTurnRun::Next> AgentTurnRun::loopHead() {
    for (;;) {
        if (cancelled()) co_return Next::end;
        if (!stalled() && !outOfBudget()) co_return Next::step;

        // Renewal is for a turn that has done work and is not stalled, and an explicit iteration
        // cap rules it out. renewals goes from 0 to 3 here, which gives four renewals; it is
        // incremented after the note, hence the + 1 that shows 1/4 to 4/4.
        if (outOfBudget() && !stalled() && m_state.workDone && !m_engine->iterationCap &&
            m_state.renewals <= 3) {
            m_state.steps = 0;
            m_state.turnStart = QDateTime::currentDateTimeUtc();
            co_await m_engine->trimHistory(m_state.history, 14);
            if (cancelled()) co_return Next::end;
            appendNote(QStringLiteral("Beaucoup d'etapes deja — le travail avance, je continue "
                                      "sans interrompre (budget renouvele %1/4).")
                           .arg(m_state.renewals + 1));
            history().append(OllamaMessage(QStringLiteral("user"), renewalMessage));
            m_engine->persist();
            ++m_state.renewals;
            continue;
        }

        // Past the first test the turn is stalled or out of budget, so this branch is for a stall
        // within budget. A stronger model is tried once in a turn.
        if (!m_state.escalated && !outOfBudget()) {
            const std::optional<QString> stronger =
                co_await escalationModel(m_state.currentModel());
            if (cancelled()) co_return Next::end;
            // Without automatic approval the offer is left with the engine and the turn ends;
            // setUp of a later turn takes up an accepted one.
            if (stronger && !m_engine->autoApprove()) {
                appendNote(AgentTurn::stopMessage(m_state, QDateTime::currentDateTimeUtc()) +
                           QStringLiteral("\n\n") + *stronger +
                           QStringLiteral(" peut prendre le relais — a toi de decider."));
                m_engine->setEscalationOffer(*stronger);
                co_return Next::end;
            }
            if (stronger) {
                m_state.escalated = true;
                // All three counters must go back to zero: with one still at its limit, stalled()
                // would hold on the next pass and, escalated being true, the turn would stop
                // before the new model had answered.
                m_state.sameStateCount = 0;
                m_state.sameFailures = 0;
                m_state.emptyAnswers = 0;
                // The prompt is not touched here: step() compares the new model's tool support
                // with nativeTools and rebuilds it if needed.
                m_state.history->currentModel = *stronger;
                appendNote(QStringLiteral("Blocage detecte — passage sur ") + *stronger +
                           QStringLiteral(" pour finir la tache."));
                // A stall caused by empty answers or by another tool may leave no check failure,
                // and then the new model simply continues from the history.
                if (!m_state.lastCheckFailure.isEmpty())
                    history().append(OllamaMessage(
                        QStringLiteral("user"),
                        QStringLiteral("Un modele plus capable prend la suite. CE QUI BLOQUE :\n") +
                            m_state.lastCheckFailure +
                            QStringLiteral(
                                "\n\nCorrige precisement ce point, puis rappelle check.")));
                continue;
            }
        }

        appendNote(AgentTurn::stopMessage(m_state, QDateTime::currentDateTimeUtc()));
        co_return Next::end;
    }
}

QString AgentTurnRun::reminder() {
    const QString outline = m_engine->pm().workspaceOutline(m_turn.project.id, 120);
    QString text =
        QStringLiteral("RAPPEL (ne reponds pas, continue ta tache) : une seule action par tour, en "
                       "JSON {\"tool\":...}. Pour un gros fichier, la forme brute <<<ECRIRE "
                       "chemin ... >>>. Termine par check, puis conclus en texte.\n\nNous sommes "
                       "le ") +
        frenchNow() +
        QStringLiteral(".\n\nDEMANDE INITIALE (ta consigne — ne la perds pas de vue) :\n« ") +
        Text::firstCharacters(m_state.initialRequest, 300) +
        QStringLiteral(" »\n\nETAT ACTUEL DU WORKSPACE\n") + outline;
    const int cap = m_engine->iterationCap.value_or(ChatViewModel::maxIterations);
    // Warns from 60 percent of the cap, in whole numbers. With a cap of 50 the threshold is step
    // 30; as reminders come at steps 29 and 33, the first warning is at 33 and announces 17 steps
    // left.
    if (m_state.steps * 10 >= cap * 6)
        text += QStringLiteral("\n\nATTENTION BUDGET : il te reste au plus %1 etapes. Arrete "
                               "d'explorer : ecris le livrable maintenant et conclus.")
                    .arg(cap - m_state.steps);
    if (const std::optional<ChatViewModel::PlanStatus> plan = m_engine->currentPlanStatus()) {
        const int n = int(plan->steps.size());
        const int k = plan->etape;
        // etape counts from 1 and the list from 0: at step 2 of 5 the text quotes index 1 and
        // proposes etape 3. On the last step the proposal stays at n, and a step number beyond the
        // list adds nothing.
        if (n >= k) {
            text += QStringLiteral("\n\nTON PLAN : etape %1/%2 — « ").arg(k).arg(n) +
                    plan->steps.at(std::max(0, k - 1)) +
                    QStringLiteral(" ». Quand une etape est faite, avance : "
                                   "{\"tool\":\"plan\",\"etape\":%1} (les etapes sont "
                                   "memorisees, inutile de les retaper).")
                        .arg(std::min(k + 1, n));
        }
    }
    return text;
}

QCoro::Task<AgentTurnRun::Next> AgentTurnRun::step() {
    ++m_state.steps;
    // Reminders come at steps 5, 9, 13 and so on; step 1 also leaves a remainder of 1 but is
    // excluded, since the request has just been given.
    if (m_state.steps >= 2 && m_state.steps % 4 == 1)
        history().append(OllamaMessage(QStringLiteral("user"), reminder()));

    OllamaClient& client = OllamaClient::shared();
    m_contextNote.clear();
    const std::optional<qint64> length = co_await client.contextLength(m_state.currentModel());
    if (cancelled()) co_return Next::end;
    // A missing or zero length skips the measure, which also keeps the division below from
    // dividing by zero.
    if (length && *length >= 1) {
        const qint64 prompt =
            UsageStore::shared().lastPromptTokens().value(m_state.currentModel(), 0);
        // Rounded down: 5700 tokens of 8192 give 69, so the note appears but nothing is trimmed.
        // The count is that of the model's last recorded prompt, not of the one about to be sent;
        // a model with no record gives 0.
        const qint64 percent = 100 * prompt / *length;
        if (percent >= 70) {
            co_await m_engine->trimHistory(m_state.history, 14);
            if (cancelled()) co_return Next::end;
            m_contextNote = QStringLiteral(" · contexte %1 % — compacte").arg(percent);
        } else if (percent >= 50) {
            m_contextNote = QStringLiteral(" · contexte %1 %").arg(percent);
        }
    }

    // Asked at every step because an escalation may have changed the model since the last one. The
    // prompt depends on native tool support, so the two must change together.
    const std::optional<QSet<QString>> capabilities =
        co_await client.capabilities(m_state.currentModel());
    const bool tools = hasTools(capabilities);
    if (cancelled()) co_return Next::end;
    if (tools != m_state.nativeTools) {
        m_state.nativeTools = tools;
        m_state.systemPrompt = buildSystemPrompt();
    }

    // Only the newest message with images keeps them.
    bool newestKept = false;
    QList<OllamaMessage>& list = history();
    for (qsizetype at = list.size() - 1; at >= 0; --at) {
        OllamaMessage& message = list[at];
        if (!message.images || message.images->isEmpty()) continue;
        if (!newestKept) {
            newestKept = true;
            continue;
        }
        message.images.reset();
        if (!message.content.contains(QStringLiteral("[capture retiree]")))
            message.content += QStringLiteral("\n[capture retiree pour alleger la requete]");
    }

    ChatMessage answer;
    answer.role = QStringLiteral("assistant");
    // The empty answer has to be in the chat before the request starts: streamInto and readAnswer
    // find it by its id.
    m_engine->appendMessage(answer);
    m_engine->setStatusLine((m_state.steps == 1
                                 ? QStringLiteral("Reflexion...")
                                 : QStringLiteral("Etape %1...").arg(m_state.steps)) +
                            m_contextNote);
    m_stepStart = QDateTime::currentDateTimeUtc();
    // Left without a value for a model that lacks native tools, which is different from passing an
    // empty list.
    std::optional<QList<QJsonObject>> schemas;
    if (m_state.nativeTools) schemas = nativeToolSchemas();
    StreamOutcome outcome =
        co_await m_engine->streamInto(answer.id, m_state.systemPrompt, history(),
                                      m_state.currentModel(), true, schemas, m_turn.cancel);
    const Next next = co_await readAnswer(answer.id, std::move(outcome));
    co_return next;
}

// Causes are tested from the most specific to the least, so a turn both stalled and out of time
// reports the stall. The failing check is quoted for stalls only.
QString AgentTurn::stopMessage(const AgentTurnState& state, const QDateTime& now) {
    const QString tail = state.lastCheckFailure.isEmpty()
                             ? QString()
                             : QStringLiteral("Ce qui bloque :\n") + state.lastCheckFailure;
    if (state.emptyAnswers >= ChatViewModel::stallLimit)
        return QStringLiteral("Arret : le modele a renvoye %1 reponses vides d'affilee. Un modele "
                              "plus grand passe souvent le pas — change de modele dans la barre "
                              "de saisie, ou relance avec « Continuer la tache ».\n\n")
                   .arg(state.emptyAnswers) +
               tail;
    if (state.sameStateCount > 2 || state.sameFailures >= ChatViewModel::stallLimit)
        return QStringLiteral("Arret : la meme erreur revient 3 fois de suite sans que rien ne "
                              "change dans le workspace. Continuer ne servirait a rien.\n\n") +
               tail;
    // Time and steps both count from the last renewal, not from the start of the turn.
    const qint64 seconds = state.turnStart.msecsTo(now) / 1000;
    return QStringLiteral("Arret : budget epuise (%1 etapes, %2 s). « Continuer la tache » "
                          "reprend a partir d'ici.")
        .arg(state.steps)
        .arg(seconds);
}
