#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

enum class TourRole {
    secretaire,
    utilisatrice
};
enum class SuiteProposee {
    repondre,
    traiter,
    ignorer,
    ouvrir
};
enum class EtatCarte {
    proposee,
    traitee,
    ignoree,
    repondue
};
enum class EtatBrouillon {
    propose,
    envoye,
    abandonne
};

/// The stored names of the desk's enumerations, and the case of a name (nothing for an
/// unknown one).
QString nom(TourRole valeur);
QString nom(SuiteProposee valeur);
QString nom(EtatCarte valeur);
QString nom(EtatBrouillon valeur);
template <typename Enumeration>
std::optional<Enumeration> depuisNom(const QString& nom);
template <>
std::optional<TourRole> depuisNom<TourRole>(const QString& nom);
template <>
std::optional<SuiteProposee> depuisNom<SuiteProposee>(const QString& nom);
template <>
std::optional<EtatCarte> depuisNom<EtatCarte>(const QString& nom);
template <>
std::optional<EtatBrouillon> depuisNom<EtatBrouillon>(const QString& nom);

/// One turn of the mail desk's conversation between the secretary and the user, with the
/// optional piece it carries: a mail card, a reply draft, the trace of a sent reply or an
/// error. Stored as JSON under "bureauTours" (dates in seconds since 2001).
struct Tour {
    struct Carte {
        QString idCourriel;
        QList<SuiteProposee> suites;
        EtatCarte etat = EtatCarte::proposee;
        bool operator==(const Carte&) const = default;
    };
    struct Brouillon {
        QString idCourriel;
        QString destinataire;
        QString sujet;
        QString corps;
        EtatBrouillon etat = EtatBrouillon::propose;
        /// The mail's end went to the server and its answer never came back to us (stored as
        /// "envoiEntame": true; an old record without it reads as false). A draft read back
        /// so may already have gone: it asks before it is sent again.
        bool envoiEntame = false;
        bool operator==(const Brouillon&) const = default;
    };
    struct TraceEnvoi {
        QString idCourriel;
        QString destinataire;
        bool operator==(const TraceEnvoi&) const = default;
    };
    struct Erreur {
        QString texte;
        /// How many times in a row the same failure came (stored as "fois" when above 1).
        int fois = 1;
        bool operator==(const Erreur&) const = default;
    };
    using Piece = std::variant<Carte, Brouillon, TraceEnvoi, Erreur>;

    QUuid id = QUuid::createUuid();
    TourRole role = TourRole::secretaire;
    QString texte;
    QDateTime date = QDateTime::currentDateTimeUtc();
    std::optional<Piece> piece;

    bool operator==(const Tour&) const = default;

    [[nodiscard]] QJsonObject toJson() const;
    static std::optional<Tour> fromJson(const QJsonObject& objet);
    static QJsonObject pieceToJson(const Piece& piece);
    /// `erreur` receives the decoding error's description when there is one.
    static std::optional<Piece> pieceFromJson(const QJsonObject& objet, QString* erreur = nullptr);
    /// A whole stored list: nothing when any turn fails.
    static std::optional<QList<Tour>> listeFromJson(const QByteArray& donnees);
    static QByteArray listeToJson(const QList<Tour>& tours);
};

/// One card proposed by a briefing: a mail's id, its follow-ups, a short reason.
struct CarteBriefing {
    QString id;
    QList<SuiteProposee> suites;
    QString motif;
    bool operator==(const CarteBriefing&) const = default;
};

/// A stored briefing: the situation sentence and its cards, under "bureauBriefing-<hash>".
struct BriefingCache {
    QString situation;
    QList<CarteBriefing> cartes;
    bool operator==(const BriefingCache&) const = default;

    [[nodiscard]] QByteArray toJson() const;
    static std::optional<BriefingCache> fromJson(const QByteArray& donnees);
};
