#include "ui/main/chat/PlanProgress.h"

#include "core/TextCuts.h"

#include <algorithm>

PlanProgress PlanProgress::of(const QStringList& steps, std::optional<int> currentStep) {
    PlanProgress progress;
    progress.steps = steps;
    const int count = int(steps.size());
    progress.finished = currentStep && count < *currentStep;
    // A stored plan may carry a step of 0 or below: it reads as the first step, never before.
    progress.current = std::clamp(currentStep.value_or(1), 1, std::max(count, 1));
    return progress;
}

double PlanProgress::fraction() const {
    if (finished) return 1;
    if (steps.isEmpty()) return 0;
    return double(current - 1) / double(steps.size());
}

PlanProgress::StepState PlanProgress::state(int index) const {
    if (finished || index < current - 1) return StepState::done;
    if (index == current - 1) return StepState::inProgress;
    return StepState::toDo;
}

QString PlanProgress::text() const {
    const int count = int(steps.size());
    if (finished) return QStringLiteral("Plan termine (%1/%1)").arg(count);
    // One row of the tab: a step of any length is cut first.
    const QString step =
        current - 1 < count ? TextCuts::boundedName(steps.at(current - 1)) : QString();
    return QStringLiteral("Plan %1/%2 — %3").arg(current).arg(count).arg(step);
}

PlanProgress::StepState PlanProgress::checklistState(int index, int current) {
    if (current <= 0) return StepState::toDo;
    if (index < current - 1) return StepState::done;
    if (index == current - 1) return StepState::inProgress;
    return StepState::toDo;
}
