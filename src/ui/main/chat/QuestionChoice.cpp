/*
 * Works on plain lists of option indexes and keeps no state: the caller holds the selection and
 * passes it to each call.
 */
#include "ui/main/chat/QuestionChoice.h"

#include <algorithm>

namespace QuestionChoice {

QList<int> initial(std::optional<int> recommendedIndex, int optionCount) {
    // An index outside the options, such as 3 for 3 options, ticks nothing.
    if (recommendedIndex && *recommendedIndex >= 0 && *recommendedIndex < optionCount)
        return {*recommendedIndex};
    return {};
}

QList<int> clicked(const QList<int>& selected, int index, bool multiple) {
    if (!multiple) return {index};
    QList<int> changed = selected;
    if (changed.contains(index))
        changed.removeAll(index);
    else
        changed.append(index);
    return changed;
}

QStringList answer(const QStringList& options, const QList<int>& selected) {
    // Clicks on 2, then 0, give the texts of 0 and 2; repeated or out-of-range indexes add no
    // text.
    QList<int> order = selected;
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    QStringList texts;
    for (const int index : order)
        if (index >= 0 && index < options.size()) texts.append(options.at(index));
    return texts;
}

} // namespace QuestionChoice
