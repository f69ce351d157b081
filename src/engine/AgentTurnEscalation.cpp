/*
 * Chooses the model that takes over a stalled task. escalationModel gathers the inputs, the
 * client's model list and the user's setting, and gives nothing when offline; pickEscalationModel
 * makes the choice from its arguments alone, so the same lists give the same model.
 */
#include "engine/AgentTurnRun.h"
#include "models/OllamaClient.h"

#include <QSettings>

std::optional<QString> AgentTurn::pickEscalationModel(const QString& current,
                                                      const QStringList& available,
                                                      const std::optional<QString>& preferred) {
    // A preferred model that is the current one or is not available is ignored, and the general
    // choice below applies.
    if (preferred && *preferred != current && available.contains(*preferred)) return preferred;
    QStringList candidates;
    for (const QString& name : available)
        if (name != current) candidates.append(name);

    auto firstWhere = [](const QStringList& pool, const auto& test) -> std::optional<QString> {
        for (const QString& name : pool)
            if (test(name)) return name;
        return std::nullopt;
    };
    auto isGemma = [](const QString& name) {
        return name.contains(QStringLiteral("gemma"), Qt::CaseInsensitive);
    };
    const QString cloud = QStringLiteral("cloud");

    QStringList pool;
    if (current.contains(cloud)) {
        for (const QString& name : candidates)
            if (name.contains(cloud) &&
                !name.contains(QStringLiteral("flash"), Qt::CaseInsensitive))
                pool.append(name);
        // The family is the part before the first hyphen: "alpha-2-cloud" gives "alpha", so the
        // first pooled name starting with "alpha" wins over the fallback below.
        const QStringList pieces = current.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        const QString family = pieces.isEmpty() ? QString() : pieces.first();
        if (!family.isEmpty()) {
            if (auto found =
                    firstWhere(pool, [&](const QString& n) { return n.startsWith(family); }))
                return found;
        }
    } else {
        // From a model without "cloud" in its name, any cloud model will do, "flash" ones
        // included. With none listed, the pool stays empty and there is no escalation.
        for (const QString& name : candidates)
            if (name.contains(cloud)) pool.append(name);
    }
    if (auto found = firstWhere(pool, isGemma)) return found;
    if (pool.isEmpty()) return std::nullopt;
    return pool.first();
}

QCoro::Task<std::optional<QString>> AgentTurnRun::escalationModel(QString current) {
    const OllamaClient& client = OllamaClient::shared();
    if (!client.isOnline()) co_return std::nullopt;
    const QVariant preferred = QSettings().value(QStringLiteral("escalationModel"));
    co_return AgentTurn::pickEscalationModel(
        current, client.models(),
        preferred.isValid() ? std::optional(preferred.toString()) : std::nullopt);
}
