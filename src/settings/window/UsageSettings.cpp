/*
 * Presents the usage ledger to QML as ready-made cards and rows for one chosen period. Nothing is
 * cached: each read filters the store's events again with the current period and clock, then
 * totals or groups them. Store changes and period changes all end in the same signal, which makes
 * bindings read everything anew.
 */
#include "settings/window/UsageSettings.h"

#include "models/OllamaClient.h"
#include "settings/window/UsageFigures.h"

// The store is kept by reference and must outlive this object. Without a clock, the system time in
// UTC is used.
UsageSettings::UsageSettings(UsageStore& store, Clock now, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); }) {
    connect(&m_store, &UsageStore::eventsChanged, this, &UsageSettings::changed);
    connect(&m_store, &UsageStore::problemChanged, this, &UsageSettings::changed);
}

void UsageSettings::load() {
    m_period = UsagePeriod::week;
    emit changed();
}

void UsageSettings::setPeriod(int index) {
    const QList<UsagePeriod::Value> cases = UsagePeriod::allCases();
    // An index outside the list leaves the period as it was and emits nothing.
    if (index < 0 || index >= cases.size()) return;
    m_period = cases[index];
    emit changed();
}

QList<UsageEvent> UsageSettings::filtered() const {
    return UsageFigures::filtered(m_store.events(), m_period, m_now());
}

QVariantList UsageSettings::cards() const {
    const UsageTotals totals = UsageStore::totals(filtered());
    const auto card = [](const QString& title, const QString& value, const QString& symbol) {
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("symbol"), symbol}};
    };
    return {card(QStringLiteral("Generations"), QString::number(totals.count),
                 QStringLiteral("sparkles")),
            card(QStringLiteral("Tokens lus"), UsageStore::formatTokens(totals.promptTokens),
                 QStringLiteral("arrow.down.doc")),
            card(QStringLiteral("Tokens produits"),
                 UsageStore::formatTokens(totals.generatedTokens), QStringLiteral("arrow.up.doc")),
            card(QStringLiteral("Temps de calcul"), UsageFigures::timeLabel(totals.seconds),
                 QStringLiteral("clock"))};
}

QVariantList UsageSettings::rows() const {
    // Grouping uses the display name, so models that share one are added up in a single row. The
    // breakdown relies on the order of these groups to pick its six.
    const auto groups = UsageStore::grouped(filtered(), [](const UsageEvent& event) {
        return OllamaClient::nomAffichage(event.model);
    });
    QVariantList list;
    for (const UsageFigures::Row& row : UsageFigures::breakdown(groups))
        list.append(QVariantMap{{QStringLiteral("key"), row.key},
                                {QStringLiteral("detail"), row.detail},
                                {QStringLiteral("fraction"), row.fraction}});
    return list;
}
