/*
 * Converts `Tour` and `BriefingCache` records to JSON and back. Writing goes down from the list to
 * each turn and then to its optional piece; reading follows the same path, and a required value
 * that is missing or invalid gives an empty result that climbs to the top, so a caller gets the
 * complete record or nothing. Enum values are stored as names, looked up in the same tables in
 * both directions. Some fields are written only when they differ from their default, and reading
 * restores that default.
 */
#include "mail/engine/Tour.h"

#include "core/StrictJson.h"

#include <QJsonDocument>
#include <array>

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the stored dates' origin.
constexpr qint64 origine2001 = 978307200;

// The position of the name in the table is cast straight to the enum: "ignorer", at index 2 of
// `nomsSuite`, becomes `SuiteProposee(2)`. The comparison is exact, case included, and an unknown
// name gives nothing.
template <typename E, size_t N>
std::optional<E> chercher(const std::array<const char*, N>& noms, const QString& nom) {
    for (size_t i = 0; i < N; ++i)
        if (nom == QLatin1String(noms[i])) return E(i);
    return std::nullopt;
}

// These names are the stored form, and each one's position must equal the numeric value of its
// enum entry. Reordering a table changes the meaning of existing records; renaming an entry makes
// the records that use the old name unreadable.
const std::array<const char*, 2> nomsRole = {"secretaire", "utilisatrice"};
const std::array<const char*, 4> nomsSuite = {"repondre", "traiter", "ignorer", "ouvrir"};
const std::array<const char*, 4> nomsCarte = {"proposee", "traitee", "ignoree", "repondue"};
const std::array<const char*, 3> nomsBrouillon = {"propose", "envoye", "abandonne"};

// A missing key and an unknown name give the same empty result, so callers need a single test.
template <typename E>
std::optional<E> enumeration(const QJsonObject& objet, const QString& cle) {
    const auto texte = StrictJson::requiredString(objet, cle);
    return texte ? depuisNom<E>(*texte) : std::nullopt;
}

QJsonArray suitesToJson(const QList<SuiteProposee>& suites) {
    QJsonArray tableau;
    for (SuiteProposee suite : suites)
        tableau.append(nom(suite));
    return tableau;
}

// An empty array is valid and gives an empty list, but one element that is not a known name
// rejects them all.
std::optional<QList<SuiteProposee>> suitesFromJson(const QJsonObject& objet) {
    const QJsonValue valeur = objet.value(QLatin1String("suites"));
    if (!valeur.isArray()) return std::nullopt;
    QList<SuiteProposee> suites;
    for (const QJsonValue& element : valeur.toArray()) {
        if (!element.isString()) return std::nullopt;
        const auto suite = depuisNom<SuiteProposee>(element.toString());
        if (!suite) return std::nullopt;
        suites.append(*suite);
    }
    return suites;
}

} // namespace

// Like its three siblings below, it indexes the table without a bounds check, so the value must be
// one that has an entry there.
QString nom(TourRole v) {
    return QLatin1String(nomsRole[size_t(v)]);
}
QString nom(SuiteProposee v) {
    return QLatin1String(nomsSuite[size_t(v)]);
}
QString nom(EtatCarte v) {
    return QLatin1String(nomsCarte[size_t(v)]);
}
QString nom(EtatBrouillon v) {
    return QLatin1String(nomsBrouillon[size_t(v)]);
}

template <>
std::optional<TourRole> depuisNom<TourRole>(const QString& n) {
    return chercher<TourRole>(nomsRole, n);
}
template <>
std::optional<SuiteProposee> depuisNom<SuiteProposee>(const QString& n) {
    return chercher<SuiteProposee>(nomsSuite, n);
}
template <>
std::optional<EtatCarte> depuisNom<EtatCarte>(const QString& n) {
    return chercher<EtatCarte>(nomsCarte, n);
}
template <>
std::optional<EtatBrouillon> depuisNom<EtatBrouillon>(const QString& n) {
    return chercher<EtatBrouillon>(nomsBrouillon, n);
}

// Wraps the piece in an object whose single key names its kind, for example
// `{"traceEnvoi":{...}}`; `pieceFromJson` chooses the type to build by that key. The last branch
// takes whichever alternative the tests above it did not, so a new kind of piece needs its own
// branch here, and its key in the reader's list.
QJsonObject Tour::pieceToJson(const Piece& piece) {
    return std::visit(
        [](const auto& p) -> QJsonObject {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, Carte>)
                return {{QStringLiteral("carte"),
                         QJsonObject{{QStringLiteral("idCourriel"), p.idCourriel},
                                     {QStringLiteral("suites"), suitesToJson(p.suites)},
                                     {QStringLiteral("etat"), nom(p.etat)}}}};
            else if constexpr (std::is_same_v<T, Brouillon>) {
                QJsonObject brouillon{{QStringLiteral("idCourriel"), p.idCourriel},
                                      {QStringLiteral("destinataire"), p.destinataire},
                                      {QStringLiteral("sujet"), p.sujet},
                                      {QStringLiteral("corps"), p.corps},
                                      {QStringLiteral("etat"), nom(p.etat)}};
                // Written only when true; the reader takes an absent key as false, so both values
                // survive a round trip.
                if (p.envoiEntame) brouillon.insert(QStringLiteral("envoiEntame"), true);
                return {{QStringLiteral("brouillon"), brouillon}};
            } else if constexpr (std::is_same_v<T, TraceEnvoi>)
                return {{QStringLiteral("traceEnvoi"),
                         QJsonObject{{QStringLiteral("idCourriel"), p.idCourriel},
                                     {QStringLiteral("destinataire"), p.destinataire}}}};
            else {
                QJsonObject erreur{{QStringLiteral("texte"), p.texte}};
                // A count of 1 is left out, as the reader assumes it when the key is absent.
                if (p.fois > 1) erreur.insert(QStringLiteral("fois"), p.fois);
                return {{QStringLiteral("erreur"), erreur}};
            }
        },
        piece);
}

// Exactly one of the known keys must be present: `{}` counts 0 and an object with both "carte" and
// "erreur" counts 2, and both are refused. Other keys are ignored. `erreur` may be null and is
// filled only for a wrong count; the later refusals leave it untouched.
std::optional<Tour::Piece> Tour::pieceFromJson(const QJsonObject& objet, QString* erreur) {
    static const QStringList cas = {QStringLiteral("carte"), QStringLiteral("brouillon"),
                                    QStringLiteral("traceEnvoi"), QStringLiteral("erreur")};
    QString trouve;
    int nombre = 0;
    for (const QString& c : cas)
        if (objet.contains(c)) {
            trouve = c;
            ++nombre;
        }
    if (nombre != 1) {
        if (erreur) *erreur = QStringLiteral("Invalid number of keys found, expected one.");
        return std::nullopt;
    }
    const QJsonValue valeur = objet.value(trouve);
    if (!valeur.isObject()) return std::nullopt;
    const QJsonObject o = valeur.toObject();
    using StrictJson::requiredString;
    if (trouve == QLatin1String("carte")) {
        const auto id = requiredString(o, QStringLiteral("idCourriel"));
        const auto suites = suitesFromJson(o);
        const auto etat = enumeration<EtatCarte>(o, QStringLiteral("etat"));
        // The three values are read first and tested together, so no card is ever built from a
        // partial record.
        if (!id || !suites || !etat) return std::nullopt;
        return Carte{*id, *suites, *etat};
    }
    if (trouve == QLatin1String("brouillon")) {
        const auto id = requiredString(o, QStringLiteral("idCourriel"));
        const auto destinataire = requiredString(o, QStringLiteral("destinataire"));
        const auto sujet = requiredString(o, QStringLiteral("sujet"));
        const auto corps = requiredString(o, QStringLiteral("corps"));
        const auto etat = enumeration<EtatBrouillon>(o, QStringLiteral("etat"));
        if (!id || !destinataire || !sujet || !corps || !etat) return std::nullopt;
        // Optional: records written before it read as a send never begun.
        const bool entame = o.value(QLatin1String("envoiEntame")).toBool(false);
        return Brouillon{*id, *destinataire, *sujet, *corps, *etat, entame};
    }
    if (trouve == QLatin1String("traceEnvoi")) {
        const auto id = requiredString(o, QStringLiteral("idCourriel"));
        const auto destinataire = requiredString(o, QStringLiteral("destinataire"));
        if (!id || !destinataire) return std::nullopt;
        return TraceEnvoi{*id, *destinataire};
    }
    // Only "erreur" can be left here, since the count above guarantees that one of the four keys
    // was found.
    const auto texte = requiredString(o, QStringLiteral("texte"));
    if (!texte) return std::nullopt;
    // Optional: one failure when absent or not a count.
    const double fois = o.value(QLatin1String("fois")).toDouble(1);
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. A stored 3 gives 3, 2.7 is cut to 2, and 0 or 1e12 falls back to 1.
    return Erreur{*texte, fois >= 1 && fois <= 1e9 ? int(fois) : 1};
}

QJsonObject Tour::toJson() const {
    // The date is stored as seconds since the 2001 origin, with milliseconds as the fraction:
    // 978307201500 ms since 1970 minus 978307200000 leaves 1500, written as 1.5.
    QJsonObject objet{
        {QStringLiteral("id"), StrictJson::uuidText(id)},
        {QStringLiteral("role"), nom(role)},
        {QStringLiteral("texte"), texte},
        {QStringLiteral("date"), double(date.toMSecsSinceEpoch() - origine2001 * 1000) / 1000.0}};
    if (piece) objet.insert(QStringLiteral("piece"), pieceToJson(*piece));
    return objet;
}

// All four basic fields are required, and nothing is copied into the turn until each has been
// read. The date must be a JSON number; a date written as text is refused.
std::optional<Tour> Tour::fromJson(const QJsonObject& objet) {
    Tour tour;
    const auto id = StrictJson::requiredUuid(objet, QStringLiteral("id"));
    const auto role = enumeration<TourRole>(objet, QStringLiteral("role"));
    const auto texte = StrictJson::requiredString(objet, QStringLiteral("texte"));
    const QJsonValue date = objet.value(QLatin1String("date"));
    if (!id || !role || !texte || !date.isDouble()) return std::nullopt;
    tour.id = *id;
    tour.role = *role;
    tour.texte = *texte;
    // Rounding matters because decimal fractions are inexact in a double: 1.005 times 1000 falls
    // just below 1005, and a plain cast would lose a millisecond. The result is in UTC.
    tour.date = QDateTime::fromMSecsSinceEpoch(
        qint64(std::llround(date.toDouble() * 1000.0)) + origine2001 * 1000, Qt::UTC);
    // An absent or null piece means a turn without one, whereas a piece that is present but
    // invalid rejects the whole turn instead of being dropped silently.
    const QJsonValue piece = objet.value(QLatin1String("piece"));
    if (!piece.isUndefined() && !piece.isNull()) {
        if (!piece.isObject()) return std::nullopt;
        tour.piece = pieceFromJson(piece.toObject());
        if (!tour.piece) return std::nullopt;
    }
    return tour;
}

// A single invalid turn rejects the list, so a caller never mistakes a shortened history for the
// full one. An empty array gives an empty list, which differs from the empty optional returned for
// unreadable data.
std::optional<QList<Tour>> Tour::listeFromJson(const QByteArray& donnees) {
    QJsonParseError erreur;
    const QJsonDocument document = QJsonDocument::fromJson(donnees, &erreur);
    if (erreur.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<Tour> tours;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) return std::nullopt;
        auto tour = fromJson(element.toObject());
        if (!tour) return std::nullopt;
        tours.append(std::move(*tour));
    }
    return tours;
}

QByteArray Tour::listeToJson(const QList<Tour>& tours) {
    QJsonArray tableau;
    for (const Tour& tour : tours)
        tableau.append(tour.toJson());
    return QJsonDocument(tableau).toJson(QJsonDocument::Compact);
}

// The suggested actions go through the same helper as those of a turn's card, so both records
// share one set of stored names.
QByteArray BriefingCache::toJson() const {
    QJsonArray tableau;
    for (const CarteBriefing& carte : cartes)
        tableau.append(QJsonObject{{QStringLiteral("id"), carte.id},
                                   {QStringLiteral("suites"), suitesToJson(carte.suites)},
                                   {QStringLiteral("motif"), carte.motif}});
    return QJsonDocument(QJsonObject{{QStringLiteral("situation"), situation},
                                     {QStringLiteral("cartes"), tableau}})
        .toJson(QJsonDocument::Compact);
}

// Follows the rule of `Tour::listeFromJson`: one card without a valid id, actions or reason
// discards the entire cache. An empty "cartes" array is accepted, a missing one is not.
std::optional<BriefingCache> BriefingCache::fromJson(const QByteArray& donnees) {
    QJsonParseError erreur;
    const QJsonDocument document = QJsonDocument::fromJson(donnees, &erreur);
    if (erreur.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject objet = document.object();
    BriefingCache cache;
    const auto situation = StrictJson::requiredString(objet, QStringLiteral("situation"));
    const QJsonValue cartes = objet.value(QLatin1String("cartes"));
    if (!situation || !cartes.isArray()) return std::nullopt;
    cache.situation = *situation;
    for (const QJsonValue& element : cartes.toArray()) {
        if (!element.isObject()) return std::nullopt;
        const QJsonObject c = element.toObject();
        const auto id = StrictJson::requiredString(c, QStringLiteral("id"));
        const auto suites = suitesFromJson(c);
        const auto motif = StrictJson::requiredString(c, QStringLiteral("motif"));
        if (!id || !suites || !motif) return std::nullopt;
        cache.cartes.append({*id, *suites, *motif});
    }
    return cache;
}
