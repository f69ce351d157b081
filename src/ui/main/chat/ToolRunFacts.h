#pragma once

#include "store/ChatMessage.h"
#include "store/ToolInvocation.h"

#include <QList>
#include <QString>

/// What the header of a run of tool-only messages says: how many calls, which tools, which
/// calls failed for good and which failures a later call made up for. Derived from the run's
/// calls at every drawing, nothing kept.
struct ToolRunFacts {
    // One flag per call: it failed and a later call of the run succeeded.
    QList<bool> caughtUp;
    int errors = 0;
    int retries = 0;
    int actions = 0;

    static ToolRunFacts of(const QList<ToolInvocation>& tools);

    /// The calls of every message of the run, in order.
    static QList<ToolInvocation> toolsOf(const QList<ChatMessage>& run);
    /// The first four tools met, each with " ×n" when used n ≥ 2 times, joined by " · ".
    static QString summary(const QList<ToolInvocation>& tools);
    /// "[en cours]" while live, else "[ok]" without errors, else "[erreur]".
    [[nodiscard]] QString tag(bool live) const;
    /// "1 erreur", "2 erreurs"; empty without errors.
    [[nodiscard]] QString errorText() const;
    /// "1 essai raté rattrapé", "2 essais ratés rattrapés"; empty without retries.
    [[nodiscard]] QString retryText() const;
};
