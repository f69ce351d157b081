/*
 * Pins down the JSON form of Tour, of its optional piece, of whole lists and of BriefingCache:
 * which keys are written, what is read back and what makes reading fail. Values are built in code
 * or parsed from literal text, and most checks send them through writing and reading and compare
 * the result with the start. Reading is lenient about unknown extra members but refuses a missing
 * required member, an unknown name or a wrong type. The names of the enumerations, on which that
 * form rests, are checked last.
 */
#include "mail/engine/Tour.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

QJsonObject objet(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// Only text, date and piece are set; role and id keep what Tour gives itself. The date has 123 ms
// so that a loss of the fraction of a second shows in the comparisons.
Tour tourAvec(std::optional<Tour::Piece> piece) {
    Tour tour;
    tour.texte = QStringLiteral("Bonjour");
    tour.date = QDateTime::fromMSecsSinceEpoch(1788429600123, Qt::UTC);
    tour.piece = std::move(piece);
    return tour;
}

TEST(TourJSON, SansPiecePasDeMembrePieceEtNullSeLitSansPiece) {
    const Tour tour = tourAvec(std::nullopt);
    const QJsonObject json = tour.toJson();
    EXPECT_FALSE(json.contains(QLatin1String("piece")));
    EXPECT_EQ(json.value(QLatin1String("role")).toString(), QStringLiteral("secretaire"));
    EXPECT_EQ(json.value(QLatin1String("id")).toString(),
              tour.id.toString(QUuid::WithoutBraces).toUpper());
    // Dates are written as seconds since 2001-01-01 UTC, not 1970: 1788429600.123 - 978307200 =
    // 810122400.123.
    EXPECT_DOUBLE_EQ(json.value(QLatin1String("date")).toDouble(), 810122400.123);
    // An explicit null must read like an absent member, so the same record with "piece": null
    // gives back the same turn.
    QJsonObject avecNull = json;
    avecNull.insert(QStringLiteral("piece"), QJsonValue::Null);
    EXPECT_EQ(Tour::fromJson(avecNull), tour);
}

TEST(TourJSON, AllerRetourDeChaquePiece) {
    // One value of each kind of piece. The card repeats `traiter` around `ouvrir`, so both order
    // and duplicates must survive, and the draft's body ends in a newline that must not be
    // trimmed.
    const QList<Tour::Piece> pieces = {
        Tour::Carte{QStringLiteral("m@x"),
                    {SuiteProposee::traiter, SuiteProposee::ouvrir, SuiteProposee::traiter},
                    EtatCarte::repondue},
        Tour::Brouillon{QStringLiteral("m@x"), QStringLiteral("a@x"), QStringLiteral("Re: s"),
                        QStringLiteral("corps\n"), EtatBrouillon::abandonne},
        Tour::TraceEnvoi{QStringLiteral("m@x"), QStringLiteral("a@x")},
        Tour::Erreur{QStringLiteral("envoi")}};
    QList<Tour> tours;
    for (const Tour::Piece& piece : pieces)
        tours.append(tourAvec(piece));
    tours.append(tourAvec(std::nullopt));
    // The other turns keep the default role, so the list carries both roles through the round
    // trip.
    tours.back().role = TourRole::utilisatrice;
    EXPECT_EQ(Tour::listeFromJson(Tour::listeToJson(tours)), tours);
}

// The members added later are written only when they say something, and a record written
// before them reads as it did.
struct CasMembreOptionnel {
    const char* nom;
    Tour::Piece piece;
    const char* cas;
    const char* membre;
    std::optional<QJsonValue> ecrit; // nothing: left out
};

class MembreOptionnel : public testing::TestWithParam<CasMembreOptionnel> {};

TEST_P(MembreOptionnel, IsWrittenOnlyWhenItSaysSomethingAndReadBack) {
    const CasMembreOptionnel& cas = GetParam();
    // A piece is written as an object with one key that names its kind, and the members lie in the
    // object under that key: {"erreur": {"texte": ...}}.
    const QJsonObject interieur =
        Tour::pieceToJson(cas.piece).value(QLatin1String(cas.cas)).toObject();
    // Absence is tested with contains(), because the rule is that the key is left out, not that it
    // holds a default such as false or 1.
    if (cas.ecrit)
        EXPECT_EQ(interieur.value(QLatin1String(cas.membre)), *cas.ecrit);
    else
        EXPECT_FALSE(interieur.contains(QLatin1String(cas.membre)));
    // Holds for the omitted members too: reading has to put the default back for a key that was
    // left out.
    EXPECT_EQ(Tour::pieceFromJson(Tour::pieceToJson(cas.piece)), cas.piece);
}

// Each member comes once with a telling value and once with its default: `envoiEntame` true is
// written and the default false is not; `fois` 3 is written and the default 1 is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, MembreOptionnel,
    testing::Values(
        CasMembreOptionnel{"DraftWhoseSendBegan",
                           Tour::Brouillon{QStringLiteral("m@x"), QStringLiteral("a@x"),
                                           QStringLiteral("Re: s"), QStringLiteral("corps"),
                                           EtatBrouillon::propose, true},
                           "brouillon", "envoiEntame", QJsonValue(true)},
        CasMembreOptionnel{"DraftNeverSent",
                           Tour::Brouillon{QStringLiteral("m@x"), QStringLiteral("a@x"),
                                           QStringLiteral("Re: s"), QStringLiteral("corps"),
                                           EtatBrouillon::propose},
                           "brouillon", "envoiEntame", std::nullopt},
        CasMembreOptionnel{"FailureThreeTimes", Tour::Erreur{QStringLiteral("panne"), 3}, "erreur",
                           "fois", QJsonValue(3)},
        CasMembreOptionnel{"FailureOnce", Tour::Erreur{QStringLiteral("panne")}, "erreur", "fois",
                           std::nullopt}),
    [](const testing::TestParamInfo<CasMembreOptionnel>& info) { return info.param.nom; });

TEST(PieceJSON, AnOldRecordReadsAsANeverSentDraftAndASingleFailure) {
    const auto brouillon = Tour::pieceFromJson(
        objet(R"({"brouillon":{"idCourriel":"m","destinataire":"a@x","sujet":"s","corps":"c",)"
              R"("etat":"propose"}})"));
    // Stops the test here on a failed read, since the next line dereferences the optional.
    ASSERT_TRUE(brouillon);
    EXPECT_FALSE(std::get<Tour::Brouillon>(*brouillon).envoiEntame);
    const auto erreur = Tour::pieceFromJson(objet(R"({"erreur":{"texte":"panne","fois":"x"}})"));
    ASSERT_TRUE(erreur);
    EXPECT_EQ(std::get<Tour::Erreur>(*erreur).fois, 1) << "a count that is not one reads as one";
}

TEST(TourJSON, DeuxToursQuiNeDifferentQueParLaDateNeSontPasEgaux) {
    Tour a = tourAvec(std::nullopt);
    // The copy keeps the id, so the one millisecond added below is the only difference between the
    // two.
    Tour b = a;
    b.date = b.date.addMSecs(1);
    EXPECT_NE(a, b);
}

TEST(PieceJSON, UnSeulCasEstCompteLesAutresMembresSontIgnores) {
    // "x" inside the card and "note" beside it are both unknown. Neither makes the read fail, and
    // "note" does not count as a second kind of piece.
    const auto carte = Tour::pieceFromJson(objet(
        R"({"carte":{"idCourriel":"m","suites":["ouvrir"],"etat":"proposee","x":1},"note":"?"})"));
    ASSERT_TRUE(carte);
    EXPECT_EQ(std::get<Tour::Carte>(*carte).idCourriel, QStringLiteral("m"));

    // Only known kinds are counted: the first text has two and the second has none, since "autre"
    // is unknown. Both therefore miss the required count of one and give the same message.
    for (const char* json :
         {R"({"carte":{"idCourriel":"m","suites":[],"etat":"proposee"},"erreur":{"texte":"x"}})",
          R"({"autre":{}})"}) {
        // Fresh for each text, so that the message of the first cannot satisfy the check of the
        // second.
        QString erreur;
        EXPECT_FALSE(Tour::pieceFromJson(objet(json), &erreur)) << json;
        EXPECT_EQ(erreur, QStringLiteral("Invalid number of keys found, expected one."));
    }
}

struct CasListe {
    const char* nom;
    const char* json;
};

class ListeIllisible : public testing::TestWithParam<CasListe> {};

// One bad element drops the whole list: in `roleInconnu` the first turn is valid, yet nothing
// comes back.
TEST_P(ListeIllisible, RienNEstGarde) {
    EXPECT_FALSE(Tour::listeFromJson(GetParam().json));
}

// A macro and not a constant, because the cases join it to neighbouring literals, which the
// compiler does only with literals.
#define TOUR_OK                                                                                    \
    R"({"id":"6A1B1E63-5C0B-4B8B-9E0B-6E6F1C2D3A4B","role":"secretaire","texte":"a","date":1})"

// Each text has a single defect, so a failure points at one rule. `pasUnTableau` is a valid turn
// that merely lacks the array around it, and `suiteInconnue` shows that an unknown name deep
// inside a piece also spoils the list.
INSTANTIATE_TEST_SUITE_P(
    Cas, ListeIllisible,
    testing::Values(
        CasListe{
            "roleInconnu",
            "[" TOUR_OK
            R"(,{"id":"6A1B1E63-5C0B-4B8B-9E0B-6E6F1C2D3A4C","role":"chef","texte":"a","date":1}])"},
        CasListe{"texteManquant",
                 R"([{"id":"6A1B1E63-5C0B-4B8B-9E0B-6E6F1C2D3A4B","role":"secretaire","date":1}])"},
        CasListe{
            "dateEnTexte",
            R"([{"id":"6A1B1E63-5C0B-4B8B-9E0B-6E6F1C2D3A4B","role":"secretaire","texte":"a","date":"1"}])"},
        CasListe{
            "suiteInconnue",
            R"([{"id":"6A1B1E63-5C0B-4B8B-9E0B-6E6F1C2D3A4B","role":"secretaire","texte":"","date":1,"piece":{"carte":{"idCourriel":"m","suites":["archiver"],"etat":"proposee"}}}])"},
        CasListe{"pasUnTableau", TOUR_OK}),
    [](const testing::TestParamInfo<CasListe>& info) { return std::string(info.param.nom); });

TEST(BriefingCacheJSON, AllerRetourEtMembresRequis) {
    const BriefingCache cache{
        QStringLiteral("Deux messages."),
        {{QStringLiteral("m@x"), {SuiteProposee::repondre}, QStringLiteral("vite")}}};
    EXPECT_EQ(BriefingCache::fromJson(cache.toJson()), cache);
    // The card has only two of its three members, and the next text has no "situation"; either gap
    // makes the whole cache unreadable.
    EXPECT_FALSE(BriefingCache::fromJson(R"({"situation":"x","cartes":[{"id":"m","suites":[]}]})"));
    EXPECT_FALSE(BriefingCache::fromJson(R"({"cartes":[]})"));
}

TEST(NomsDesEnumerations, ParNomEtInconnus) {
    EXPECT_EQ(depuisNom<SuiteProposee>(QStringLiteral("ignorer")), SuiteProposee::ignorer);
    // Names match by exact case, so the capital letter makes this one unknown.
    EXPECT_FALSE(depuisNom<SuiteProposee>(QStringLiteral("Ignorer")));
    EXPECT_EQ(depuisNom<EtatBrouillon>(QStringLiteral("envoye")), EtatBrouillon::envoye);
    EXPECT_EQ(nom(EtatCarte::ignoree), QStringLiteral("ignoree"));
    EXPECT_EQ(depuisNom<TourRole>(QStringLiteral("utilisatrice")), TourRole::utilisatrice);
}

} // namespace
