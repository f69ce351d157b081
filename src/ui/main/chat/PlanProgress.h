#pragma once

#include "store/ToolInvocation.h"

#include <QString>
#include <QStringList>

/// How far the conversation's newest plan has gone, for the plan banner above the transcript:
/// its current step, whether it is finished, the gauge's fraction and each step's state.
struct PlanProgress {
    enum class StepState {
        done,
        inProgress,
        toDo,
    };

    QStringList steps;
    // 1-based; always a step of the list, whatever the stored plan says.
    int current = 1;
    bool finished = false;

    /// From a plan's steps and current step (absent reads as 1; 0 or below as the first step).
    static PlanProgress of(const QStringList& steps, std::optional<int> currentStep);
    static PlanProgress of(const ToolInvocation& plan) {
        return of(plan.steps.value_or(QStringList()), plan.currentStep);
    }

    [[nodiscard]] double fraction() const;
    [[nodiscard]] StepState state(int index) const;
    /// "Plan termine (n/n)" or "Plan c/n — <step c>", the step on one line of at most 300
    /// characters.
    [[nodiscard]] QString text() const;

    /// A step's state in a tool's plan checklist, counted from 0 against a 1-based current
    /// step: done before it, current at it, pending after it (all pending at 0 or below).
    static StepState checklistState(int index, int current);
};
