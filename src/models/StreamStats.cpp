/*
 * Picks the sentence shown for a bad ending: "length" and "load" give one whatever the token
 * count, any other reason only when nothing was generated.
 */
#include "models/StreamStats.h"

std::optional<QString> StreamStats::explanation() const {
    if (reason == QLatin1String("length"))
        return QStringLiteral("Le modele a atteint sa limite de tokens (%1 generes).")
            .arg(generated);
    if (reason == QLatin1String("load"))
        return QStringLiteral("Le modele local n'a pas pu etre charge.");
    if (generated != 0) return std::nullopt;
    // Both values go in one arg() call, so a "%2" inside the reason is not replaced.
    return QStringLiteral(
               "Le modele a termine sans generer un seul token (raison : %1, %2 tokens de "
               "contexte).")
        .arg(reason.value_or(QStringLiteral("inconnue")), QString::number(promptTokens));
}
