/*
 * Picks models by name, in the order of the installed list: one to test, preferably a gemma, and a
 * different one to escalate to.
 */
#include "selftest/LiveModels.h"

std::optional<QString> SelfTest::LiveModels::testModel(const QStringList& installed) {
    for (const QString& name : installed)
        if (name.startsWith(QLatin1String("gemma"))) return name;
    if (installed.isEmpty()) return std::nullopt;
    return installed.first();
}

std::optional<QString> SelfTest::LiveModels::escalationModel(const QStringList& installed,
                                                             const QString& testModel) {
    const auto holds = [](const QString& name, const char* part,
                          Qt::CaseSensitivity sensitivity = Qt::CaseSensitive) {
        return name.contains(QLatin1String(part), sensitivity);
    };
    // Another gemma in any letter case wins, even if listed later; the second pass takes any other
    // model whose name contains neither "cloud" nor "embed".
    for (const QString& name : installed)
        if (name != testModel && holds(name, "gemma", Qt::CaseInsensitive) && !holds(name, "cloud"))
            return name;
    for (const QString& name : installed)
        if (name != testModel && !holds(name, "cloud") && !holds(name, "embed")) return name;
    return std::nullopt;
}
