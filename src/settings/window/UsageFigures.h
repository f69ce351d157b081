#pragma once

#include "models/UsageStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

/// The figures of the usage tab and of the cloud limits, worked out from the ledger's records
/// and the account's windows: the period filter, the duration text, the per-model rows, the
/// gauges and the time left before a window refills. Pure functions; `now` is the caller's.
namespace UsageFigures {

/// The records of the period, in their order: today by the local calendar, the last
/// 604,800 seconds (strictly later than now minus that), or all.
QList<UsageEvent> filtered(const QList<UsageEvent>& events, UsagePeriod::Value period,
                           const QDateTime& now);

/// "45 s", "10 min", "1.5 h": the band is chosen before rounding.
QString timeLabel(double seconds);

/// One row of the breakdown.
struct Row {
    QString key;
    UsageTotals totals;
    // formatTokens of prompt + generated, " tokens · ", the count, " gen.".
    QString detail;
    // The bar's share of the row's width: the total over the largest shown (at least 1).
    double fraction = 0;

    bool operator==(const Row&) const = default;
};

/// The first six groups, largest first, with their bars scaled to the largest.
QList<Row> breakdown(const QList<std::pair<QString, UsageTotals>>& groups);

/// A usage window's gauge.
struct Jauge {
    enum class Niveau {
        calme,     // bar in the accent at 0.75, count in the text colour
        attention, // bar in the warning colour, count in the text colour
        danger,    // bar and count in the danger colour
    };
    // used / limit, 0 when the limit is below 1; may exceed 1.
    double ratio = 0;
    // formatTokens of max(0, limit - used), then " restants".
    QString restants;
    Niveau niveau = Niveau::calme;

    bool operator==(const Jauge&) const = default;
};

Jauge jauge(qint64 used, qint64 limit);

/// An internet date-time with fractional seconds ("2026-01-01T10:00:00.000Z"); nothing for
/// any other form.
std::optional<QDateTime> dateISO(const QString& text);

/// "dans 2 j 7 h", "dans 25 h 0 min", "dans 3 min"; "dans 1 min" for a past moment; empty
/// when the text is absent or unreadable.
QString dureeRestante(const std::optional<QString>& resetAt, const QDateTime& now);

} // namespace UsageFigures
