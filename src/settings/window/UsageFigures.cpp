/*
 * Works out the texts, ratios and levels shown for token usage and usage limits. Records are
 * narrowed to a period, totals already grouped by the caller become rows with bars, and a limit
 * with its use becomes a gauge. The time left is worked out from a reset text that must first
 * parse strictly. The functions share no state.
 */
#include "settings/window/UsageFigures.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace UsageFigures {

QList<UsageEvent> filtered(const QList<UsageEvent>& events, UsagePeriod::Value period,
                           const QDateTime& now) {
    QList<UsageEvent> kept;
    const QDate today = now.toLocalTime().date();
    const QDateTime weekStart = now.addSecs(-604800);
    for (const UsageEvent& event : events) {
        switch (period) {
        case UsagePeriod::today:
            // Both sides are in local time, so a record stamped 23:30 UTC belongs to the next day
            // for a user at UTC+2.
            if (event.date.toLocalTime().date() == today) kept.append(event);
            break;
        case UsagePeriod::week:
            if (event.date > weekStart) kept.append(event);
            break;
        case UsagePeriod::all:
            kept.append(event);
            break;
        }
    }
    return kept;
}

QString timeLabel(double seconds) {
    if (seconds < 60) return QString::asprintf("%.0f s", seconds);
    if (seconds < 3600) return QString::asprintf("%.0f min", seconds / 60);
    return QString::asprintf("%.1f h", seconds / 3600);
}

QList<Row> breakdown(const QList<std::pair<QString, UsageTotals>>& groups) {
    // Nothing is sorted here: the caller must pass the largest groups first, or a big one past the
    // sixth is dropped.
    const QList<std::pair<QString, UsageTotals>> shown = groups.mid(0, 6);
    // Starting at 1 keeps the division below defined when the shown groups hold no tokens.
    qint64 scale = 1;
    for (const auto& [key, totals] : shown)
        scale = std::max(scale, totals.promptTokens + totals.generatedTokens);
    QList<Row> rows;
    for (const auto& [key, totals] : shown) {
        const qint64 total = totals.promptTokens + totals.generatedTokens;
        rows.append({key, totals,
                     UsageStore::formatTokens(total) + QStringLiteral(" tokens · ") +
                         QString::number(totals.count) + QStringLiteral(" gen."),
                     double(total) / double(scale)});
    }
    return rows;
}

Jauge jauge(qint64 used, qint64 limit) {
    Jauge gauge;
    gauge.ratio = limit >= 1 ? double(used) / double(limit) : 0;
    gauge.restants =
        UsageStore::formatTokens(std::max<qint64>(0, limit - used)) + QStringLiteral(" restants");
    // Both bounds are strict: 850 of 1000 is 0.85 and stays at attention.
    if (gauge.ratio > 0.85)
        gauge.niveau = Jauge::Niveau::danger;
    else if (gauge.ratio > 0.6)
        gauge.niveau = Jauge::Niveau::attention;
    return gauge;
}

std::optional<QDateTime> dateISO(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d+(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    // Qt reads at most milliseconds: a longer fraction is cut to three digits.
    QString reading = text;
    const qsizetype dot = reading.indexOf(u'.');
    qsizetype end = dot + 1;
    while (end < reading.size() && reading[end].isDigit())
        ++end;
    // In "2026-01-01T10:00:00.123456Z" dot is 19 and end is 26, so three characters go from index
    // 23 and ".123Z" remains.
    if (end - dot - 1 > 3) reading.remove(dot + 4, end - dot - 4);
    const QDateTime date = QDateTime::fromString(reading, Qt::ISODateWithMs);
    // The pattern checks only the shape; a month 13 passes it and is refused here.
    if (!date.isValid()) return std::nullopt;
    return date;
}

QString dureeRestante(const std::optional<QString>& resetAt, const QDateTime& now) {
    if (!resetAt) return {};
    const std::optional<QDateTime> reset = dateISO(*resetAt);
    if (!reset) return {};
    const qint64 millis = now.msecsTo(*reset);
    if (millis < 0) return QStringLiteral("dans 1 min");
    const qint64 d = millis / 1000;
    // Days appear from 48 hours on: 198000 s is 2 days plus 25200 s, hence "dans 2 j 7 h".
    if (d >= 172800) return QStringLiteral("dans %1 j %2 h").arg(d / 86400).arg((d % 86400) / 3600);
    if (d >= 3600) return QStringLiteral("dans %1 h %2 min").arg(d / 3600).arg((d % 3600) / 60);
    return QStringLiteral("dans %1 min").arg(std::max<qint64>(1, d / 60));
}

} // namespace UsageFigures
