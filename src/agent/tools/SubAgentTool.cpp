/*
 * Registers the handler that delegates one objective to a sub-agent. It refuses a blank objective,
 * a nested call, a missing project and a missing runner, in that order, before it hands its
 * context to the runner and returns the runner's result.
 */
#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/tools/ToolFamilies.h"
#include "store/ProjectManager.h"

namespace {

const QString objectiveMissing = QStringLiteral("Parametre 'objectif' manquant.");
const QString nestingRefused =
    QStringLiteral("Une sous-tache ne peut pas en lancer une autre. Fais cette etape toi-meme.");
const QString projectMissing = QStringLiteral("Projet introuvable.");
const QString noRunner =
    QStringLiteral("Aucune sous-tache ne peut etre lancee ici. Fais cette etape toi-meme.");

QCoro::Task<ToolResult> soustache(ToolCall call, ToolContext context) {
    // A blank objective starts no turn at all: the sub-agent would only wait for its limit.
    if (!call.objectif || call.objectif->trimmed().isEmpty())
        co_return ToolFrame::fail(call, objectiveMissing);
    if (context.inSubAgent) co_return ToolFrame::fail(call, nestingRefused);
    const std::optional<Project> project =
        context.pm ? context.pm->project(context.projectId) : std::nullopt;
    if (!project) co_return ToolFrame::fail(call, projectMissing);
    if (!context.subAgents) co_return ToolFrame::fail(call, noRunner);

    // The runner is taken out first, because the context is moved away in the call below.
    SubAgentRunner* runner = context.subAgents;
    // Must be set before the context is handed over: it is what makes the check above refuse a
    // further delegation.
    context.inSubAgent = true;
    const QString objectif = *call.objectif;
    ToolResult result = co_await runner->runSubAgent(std::move(context), *project, objectif, call);
    co_return result;
}

} // namespace

void registerSubAgentTool(ToolRegistry& registry) {
    registry.add(QStringLiteral("soustache"), soustache);
}
