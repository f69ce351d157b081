/*
 * Runs the tool calls found in an answer and tells the step cycle whether the turn goes on. Native
 * calls enter by nativeCalls and a call written as text by textCall; both go through
 * consentAndRun, which applies the turn's lock and asks the user, then dedupedExecute, which tests
 * the lock again, cuts repeated lookups short and runs the tool. Two or more sub-agent calls in
 * one answer take another way, through parallelGroup. Results are then fed back to the chat and
 * the history, where bookkeeping keeps the failure counts, the plan and the system prompt in step
 * with what happened.
 */
#include "agent/ToolCallParser.h"
#include "agent/ToolFrame.h"
#include "agent/ToolPresentation.h"
#include "agent/tools/PageCheckTools.h"
#include "core/Text.h"
#include "engine/AgentTurnRun.h"
#include "store/ProjectManager.h"

#include <QCoroTimer>
#include <QSet>
#include <vector>

namespace {

const QString planModeRefusal = QStringLiteral(
    "MODE PLAN : rien ne se modifie avant que l'utilisateur ait valide ton plan. Explore en "
    "lecture (read, list, glob, grep, chercher, web), puis pose ton plan : outil plan avec steps, "
    "et arrete-toi la.");
const QString readOnlyRefusal = QStringLiteral(
    "MODE LECTURE SEULE : l'utilisateur a verrouille toute modification. Explore, analyse et "
    "explique (read, list, glob, grep, carte, chercher, web) ; si un changement est necessaire, "
    "decris-le et invite l'utilisateur a passer en « Demande d'abord » via la pastille de la "
    "barre de saisie.");
const QString alreadyLoaded =
    QStringLiteral("DEJA CHARGE dans cette tache : relis-la plus haut dans l'historique, elle "
                   "n'a pas change. Passe a l'action.");
const QString alreadyDone = QStringLiteral(
    "DEJA FAIT : ce meme appel a deja rendu son resultat plus haut — le refaire ne t'apprendra "
    "RIEN. Tu as assez de matiere. Maintenant ecris rapport.md avec ce que tu as trouve, puis "
    "conclus par la synthese complete (faits + sources).");
const QString nativeRefusal =
    QStringLiteral("Refuse par l'utilisateur. N'insiste pas : propose une alternative ou termine.");

// Stands for a call that was not run. Refusals pass isError as true, so when they reach
// bookkeeping a repeated one counts towards a stall; notices about a repeated lookup pass false.
ToolResult plainResult(const ToolCall& call, const QString& output, bool isError) {
    ToolResult result;
    result.tool = call.tool;
    result.label = call.label();
    result.output = output;
    result.isError = isError;
    return result;
}

} // namespace

// Decides from the call and the runnable flag alone; whether the turn is locked at all is for
// lockedOut to say.
bool AgentTurn::isLockedOut(const ToolCall& call, bool runnable) {
    // A tool of an MCP server does whatever that server does: nothing says it only reads.
    if (call.tool == u"mcp") return true;
    // What the desktop may run (a program, a script, a launcher) acts as a command would.
    if (call.tool == u"open") return runnable || call.needsPermission();
    // Without a path this call is let through. With one it is locked unless `to` is exactly
    // "voir", so a missing `to` is locked as well.
    if (call.tool == u"historique")
        return !call.path.value_or(QString()).isEmpty() && call.to != QStringLiteral("voir");
    // The person's notes and the list of projects are stored data as much as the workspace:
    // notes written there are read into every later turn of every project.
    if (call.tool == u"memoire") return !call.content.value_or(QString()).isEmpty();
    if (call.tool == u"projet") return true;
    return toolMutatesWorkspace(call.tool) || call.tool == u"lancer";
}

// No value means the call may go on. When the turn is both plan-first and read-only, the
// plan-first text is given.
std::optional<ToolResult> AgentTurnRun::lockedOut(const ToolCall& call) const {
    if (!m_state.planOnly && !m_engine->readOnly()) return std::nullopt;
    const bool runnable =
        PageCheckTools::opensRunnableContent(call, &m_engine->pm(), m_turn.project.id);
    if (!AgentTurn::isLockedOut(call, runnable)) return std::nullopt;
    return plainResult(call, m_state.planOnly ? planModeRefusal : readOnlyRefusal, true);
}

// Success with one of these counts as work done but not as having acted, and does not end a streak
// of failures.
bool AgentTurn::isNonActing(const QString& tool) {
    static const QSet<QString> nonActing{"skill", "plan",  "list",     "glob",
                                         "grep",  "carte", "lirepage", "question"};
    return nonActing.contains(tool);
}

// Lets the model advance its plan without repeating it: the stored steps are filled in. When etape
// is missing too, the next one is taken, so 2 of 5 becomes 3 and 5 of 5 stays 5. With no usable
// stored plan the call goes on unchanged.
void AgentTurnRun::completePlanCall(ToolCall& call) {
    if (call.tool != u"plan" || (call.steps && !call.steps->isEmpty())) return;
    const std::optional<ChatViewModel::PlanStatus> plan = m_engine->currentPlanStatus();
    if (!plan || plan->steps.size() < plan->etape) return;
    call.steps = plan->steps;
    if (!call.etape) call.etape = std::min<qint64>(plan->steps.size(), plan->etape + 1);
}

// An empty return means the user did not grant the call. A locked call returns an error result
// instead, so callers must keep the two apart.
QCoro::Task<std::optional<ToolResult>> AgentTurnRun::consentAndRun(ToolCall call) {
    // No sheet asks for what the turn's level refuses anyway.
    if (std::optional<ToolResult> refused = lockedOut(call)) co_return refused;
    const bool strict = m_engine->pm().customWorkspaces().contains(m_turn.project.id);
    // Content that would run when opened needs consent even where requiresConsent does not ask for
    // it.
    const bool asks =
        requiresConsent(call, strict) ||
        PageCheckTools::opensRunnableContent(call, &m_engine->pm(), m_turn.project.id);
    if (asks) {
        m_engine->setStatusLine(QStringLiteral("En attente d'autorisation..."));
        const bool granted = co_await m_engine->requestPermission(call, m_turn.cancel);
        if (!granted) co_return std::nullopt;
    }
    const QString status =
        toolFrenchVerb(call.tool) + QStringLiteral(" : ") + Text::firstCharacters(call.label(), 60);
    const bool runsCommand = call.tool == u"execute" || call.tool == u"lancer";
    m_engine->setStatusLine(runsCommand ? ChatViewModel::commandStatus(status) : status);
    // A refusal has already returned, so at this point a true `asks` means the user granted this
    // call; that is why it can serve as `consented`.
    ToolResult result = co_await dedupedExecute(call, asks);
    co_return result;
}

QCoro::Task<ToolResult> AgentTurnRun::dedupedExecute(ToolCall call, bool consented) {
    // A question is put to the user directly, ahead of the lock and the repeat tests, so it works
    // in a locked turn and may be asked twice.
    if (call.tool == u"question") {
        ToolResult answer = co_await m_engine->askUserQuestion(call, m_turn.cancel);
        co_return answer;
    }
    // Checked again: the level may have changed while a sheet waited.
    if (std::optional<ToolResult> refused = lockedOut(call)) co_return *refused;
    if (call.tool == u"skill") {
        const QString key = QStringLiteral("skill|") + call.name.value_or(QString());
        if (m_state.seenCalls.contains(key)) co_return plainResult(call, alreadyLoaded, false);
        m_state.seenCalls.insert(key);
    }
    if (call.tool == u"chercher" || call.tool == u"web") {
        // The tool name is part of the key, so a search and a page read with the same label do not
        // hide each other. The keys live in the turn's state, and a new turn can make the same
        // call again.
        const QString key = call.tool + QLatin1Char('|') + call.label();
        if (m_state.seenCalls.contains(key)) co_return plainResult(call, alreadyDone, false);
        m_state.seenCalls.insert(key);
    }
    // The ending is tested in lower case, so Index.HTML matches, but the path is kept as given. It
    // becomes the last visual path only if the call succeeds.
    std::optional<QString> page;
    if ((call.tool == u"write" || call.tool == u"edit" || call.tool == u"base") && call.path &&
        call.path->toLower().endsWith(QStringLiteral(".html")))
        page = call.path;
    const std::shared_ptr<ChatViewModel> engine = m_engine;
    ToolContext context = engine->toolContext(m_turn);
    context.consented = consented;
    ToolResult result = co_await executeTool(call, context);
    if (!result.isError && page) engine->lastVisualPath = *page;
    co_return result;
}

// The result is keyed by position in the whole answer, not within the group: for read, soustache,
// soustache the keys are 1 and 2. positions and children grow together, so one index serves both.
QCoro::Task<QHash<int, ToolResult>> AgentTurnRun::parallelGroup(QList<OllamaToolCall> calls) {
    QList<int> positions;
    std::vector<QCoro::Task<ToolResult>> children;
    for (int at = 0; at < calls.size(); ++at) {
        if (calls.at(at).function.name != u"soustache") continue;
        const ToolCall call = toolCallFromNative(calls.at(at));
        positions.append(at);
        // A sub-agent writes nothing by itself; under a read-only or plan-first turn its own
        // calls meet the same refusals. Started here, all before the first is awaited, so that they
        // run together.
        children.push_back(executeTool(call, m_engine->toolContext(m_turn)));
    }
    QHash<int, ToolResult> results;
    // Awaited in starting order whichever finishes first; a child that ended early just hands over
    // its result.
    for (std::size_t at = 0; at < children.size(); ++at) {
        ToolResult done = co_await std::move(children[at]);
        results.insert(positions.at(qsizetype(at)), done);
    }
    co_return results;
}

QCoro::Task<AgentTurnRun::Next> AgentTurnRun::nativeCalls(QUuid id, StreamResult result) {
    m_state.emptyAnswers = 0;
    OllamaMessage assistant(QStringLiteral("assistant"), result.text);
    assistant.toolCalls = result.toolCalls;
    // The assistant message with its calls must precede the tool answers that feedNative appends.
    history().append(assistant);
    const QString prose = proseBeforeCall(result.text);
    m_engine->update(id, [&prose](ChatMessage& m) { m.content = prose; });
    m_stepTools.clear();

    int subTasks = 0;
    for (const OllamaToolCall& native : result.toolCalls)
        if (native.function.name == u"soustache") ++subTasks;
    QHash<int, ToolResult> parallel;
    // A lone sub-agent call gains nothing from a group and takes the ordinary path, consent and
    // bookkeeping included.
    if (subTasks >= 2) {
        m_engine->setStatusLine(QString::number(subTasks) +
                                QStringLiteral(" sous-taches en parallele..."));
        parallel = co_await parallelGroup(result.toolCalls);
    }

    bool ended = false;
    for (int at = 0; at < result.toolCalls.size() && !ended; ++at) {
        // Calls that finish at once would run the whole answer without the window seeing a
        // press: a stop is served between any two calls.
        if (at > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (cancelled()) break;
        ToolCall call = toolCallFromNative(result.toolCalls.at(at));
        // Group results were ready before the loop began, but are fed at their own place so that
        // the tool answers follow the order of the calls.
        if (parallel.contains(at)) {
            co_await feedNative(id, call, parallel.value(at), true);
            continue;
        }
        completePlanCall(call);
        std::optional<ToolResult> outcome = co_await consentAndRun(call);
        if (cancelled()) break;
        // A refusal still becomes a tool answer, so the call does not stay unanswered in the
        // history.
        if (!outcome) outcome = plainResult(call, nativeRefusal, true);
        co_await feedNative(id, call, *outcome, false);
        // Once the plan is accepted as proposed, the answer's remaining calls are not run.
        ended = planFirstStop(call, *outcome);
    }
    // The step's results are saved once, whatever the number of its calls.
    if (!m_stepTools.isEmpty()) saveStep();
    if (ended || cancelled()) co_return Next::end;
    co_await m_engine->trimHistory(m_state.history, 30);
    m_state.brokenCallRetries = 0;
    m_state.retries = 0;
    co_return Next::step;
}

// Handles the single call of a text answer. The result is fed before planFirstStop, so the plan's
// card is on the message when the closing note is added.
QCoro::Task<AgentTurnRun::Next> AgentTurnRun::textCall(QUuid id, QString text, ToolCall call) {
    completePlanCall(call);
    const std::optional<ToolResult> outcome = co_await consentAndRun(call);
    // A stop answers the permission as refused: the card says so, and the turn ends there.
    if (!outcome) {
        feedTextRefusal(id, text, call);
        co_return cancelled() ? Next::end : Next::step;
    }
    if (cancelled()) co_return Next::end;
    co_await feedText(id, text, call, *outcome);
    if (planFirstStop(call, *outcome)) co_return Next::end;
    co_await m_engine->trimHistory(m_state.history, 30);
    m_state.retries = 0;
    co_return Next::step;
}

void AgentTurnRun::bookkeeping(const ToolCall& call, const ToolResult& result) {
    if (result.isError) {
        // A failing check is judged by noteProgress, which also looks at the workspace, and not by
        // the failure streak. The failure text is stored first because it is part of the progress
        // key.
        if (call.tool == u"check") {
            m_state.lastCheckFailure = Text::firstCharacters(result.output, 1200);
            m_state.checkFailing = true;
            noteProgress();
        } else {
            // The same call failing the same way again stalls the turn as an unchanged
            // failing check does.
            const bool same =
                m_state.lastFailedCall == call && m_state.lastFailedOutput == result.output;
            // Failures A, A, B give 1, 2, 1: both the call and its output must match the previous
            // failure.
            m_state.sameFailures = same ? m_state.sameFailures + 1 : 1;
            m_state.lastFailedCall = call;
            m_state.lastFailedOutput = result.output;
        }
    } else {
        // Looking around does not break a streak: an edit that fails, a successful list, then the
        // same failing edit make 2, not 1.
        if (!AgentTurn::isNonActing(call.tool)) {
            m_state.sameFailures = 0;
            m_state.lastFailedCall.reset();
        }
        m_state.workDone = true;
        if (!AgentTurn::isNonActing(call.tool)) m_state.acted = true;
        if (call.tool == u"plan") {
            m_state.planSet = true;
            // A plan call without etape, or at the first step, counts as a new plan; merely moving
            // on to step 3 leaves the revision alone.
            if (!call.etape || *call.etape < 2) m_engine->bumpPlanRevision();
        }
        if (call.tool == u"check") {
            m_state.lastCheckFailure.clear();
            m_state.checkFailing = false;
            noteProgress();
        }
    }
    // Runs after a failure too, since an error does not prove that nothing was written. Only
    // workspaceChanged asks for success.
    if (toolMutatesWorkspace(call.tool)) {
        m_engine->bumpWorkspaceRevision();
        m_state.systemPrompt = promptAfterChange(call);
        if (!result.isError) m_state.workspaceChanged = true;
    }
}

// A plan call that failed does not end the turn, so the model can try again. The note and the
// pending approval are set before persist, which then saves the chat with the note in it.
bool AgentTurnRun::planFirstStop(const ToolCall& call, const ToolResult& result) {
    if (!m_state.planOnly || call.tool != u"plan" || result.isError) return false;
    appendNote(QStringLiteral("Plan propose — rien n'a ete modifie. Clique « Executer le plan », "
                              "ou reponds pour l'ajuster."));
    m_engine->setPendingPlanApproval(true);
    m_engine->persist();
    return true;
}
