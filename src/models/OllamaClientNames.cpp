// How models are named and chosen in menus and labels.
#include "models/OllamaClient.h"

#include <algorithm>

namespace {

// The name with every ":cloud" removed, lower-cased.
QString baseOf(const QString& name) {
    // Removes only the exact text ":cloud", before lower-casing: "GLM-5.3:cloud" gives "glm-5.3".
    return QString(name).remove(QLatin1String(":cloud")).toLower();
}

} // namespace

// A name without "cloud" comes back unchanged, so the product labels apply to cloud models only.
// "gemma3:27b:cloud" has the base "gemma3:27b", whose part after the last colon gives "Korvu Socle
// 27B"; "gemma3:cloud" has no colon left and gives plain "Korvu Socle".
QString OllamaClient::nomAffichage(const QString& name) {
    if (!name.contains(QLatin1String("cloud"))) return name;
    const QString base = baseOf(name);
    if (base == QLatin1String("glm-5.3-flash")) return QStringLiteral("Korvu Brisa");
    if (base == QLatin1String("glm-5.3")) return QStringLiteral("Korvu Cime");
    if (base.startsWith(QLatin1String("gemma"))) {
        if (!base.contains(u':')) return QStringLiteral("Korvu Socle");
        return QStringLiteral("Korvu Socle ") + base.section(u':', -1).toUpper();
    }
    return QStringLiteral("Korvu Cloud");
}

QString OllamaClient::nomChoix(const QString& name) {
    if (name.contains(QLatin1String(":cloud"))) return QStringLiteral("Korvu Cloud");
    const QString shown = nomAffichage(name);
    // The suffix " (local)" is 8 characters long, hence the 8 chopped: "llama3 (local)" becomes
    // "Local — llama3". Change both together.
    if (shown.endsWith(QLatin1String(" (local)")))
        return QStringLiteral("Local — ") + shown.chopped(8);
    return QStringLiteral("Local (sur cet ordinateur) — ") + shown;
}

bool OllamaClient::estKorvu(const QString& name) {
    // The prefix takes in the flash variant too, which estCime() then rules out.
    return baseOf(name).startsWith(QLatin1String("glm-5.3"));
}

bool OllamaClient::estCime(const QString& name) {
    return estKorvu(name) && !baseOf(name).contains(QLatin1String("flash"));
}

QStringList OllamaClient::choixCloud(const QStringList& names) {
    QStringList offered;
    for (const QString& name : names) {
        if (estKorvu(name)) offered.append(name);
    }
    // Only estKorvu() names reach this point, so group 0 holds the flash variants and puts them
    // first.
    auto group = [](const QString& name) { return estCime(name) ? 1 : 0; };
    // Plain text order decides within a group: "glm-5.3:cloud" and "glm-5.3-flash:cloud" come out
    // with the flash one first.
    std::stable_sort(offered.begin(), offered.end(), [&](const QString& a, const QString& b) {
        if (group(a) != group(b)) return group(a) < group(b);
        return a < b;
    });
    return offered;
}

// Gives one name at most: the preferred one, else the flash model, else the first name containing
// "cloud" in list order. A list with local names only gives an empty result.
QStringList OllamaClient::choixUtilisateur(const QStringList& names,
                                           const std::optional<QString>& prefere) {
    if (names.isEmpty()) return {};
    // A preference counts only while it is a cloud name and still listed; otherwise it is ignored
    // without error.
    if (prefere && prefere->contains(QLatin1String("cloud")) && names.contains(*prefere))
        return {*prefere};
    const QString fast = QStringLiteral("glm-5.3-flash:cloud");
    if (names.contains(fast)) return {fast};
    for (const QString& name : names) {
        if (name.contains(QLatin1String("cloud"))) return {name};
    }
    return {};
}

std::optional<QString> OllamaClient::choixProche(const QString& current, const QStringList& names) {
    if (names.contains(current)) return current;
    // The replacement stays on the same side as the lost choice: a missing local model is never
    // replaced by a ":cloud" one, and the result is empty when that side has no name.
    const bool cloud = current.contains(QLatin1String(":cloud"));
    for (const QString& name : names) {
        if (name.contains(QLatin1String(":cloud")) == cloud) return name;
    }
    return std::nullopt;
}
