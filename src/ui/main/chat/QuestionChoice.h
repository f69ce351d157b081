#pragma once

#include <QList>
#include <QStringList>
#include <optional>

/// The choice on the agent's question card: the ticked options, how a click changes them and
/// the answer they make.
namespace QuestionChoice {

/// The recommended option alone, or nothing ticked.
QList<int> initial(std::optional<int> recommendedIndex, int optionCount);
/// Single choice: the clicked option alone. Several: the clicked option toggled.
QList<int> clicked(const QList<int>& selected, int index, bool multiple);
/// The ticked options' texts in option order, whatever the order of the clicks.
QStringList answer(const QStringList& options, const QList<int>& selected);

} // namespace QuestionChoice
