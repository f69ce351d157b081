// The plan tool: the agent's plan as a checklist with its current step.

#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/ToolRules.h"
#include "agent/tools/ToolFamilies.h"

#include <algorithm>

namespace {

QCoro::Task<ToolResult> plan(ToolCall call, ToolContext) {
    const QStringList steps = ToolRules::planSteps(call.steps);
    if (steps.isEmpty())
        co_return ToolFrame::fail(call, QStringLiteral("Parametre 'steps' manquant."));

    const qint64 current =
        std::min<qint64>(steps.size(), std::max<qint64>(call.etape.value_or(1), 1));
    QStringList lines;
    for (qsizetype i = 1; i <= steps.size(); ++i) {
        const QString marker = i < current    ? QStringLiteral("[x]")
                               : i == current ? QStringLiteral("[>]")
                                              : QStringLiteral("[ ]");
        lines << marker + QLatin1Char(' ') + steps.at(i - 1);
    }
    // Built whole: the transcript shows the checklist and the engine follows the plan from it.
    ToolResult result = ToolFrame::ok(call, lines.join(QLatin1Char('\n')));
    result.steps = steps;
    result.currentStep = current;
    co_return result;
}

} // namespace

void registerPlanTool(ToolRegistry& registry) {
    registry.add(QStringLiteral("plan"), plan);
}
