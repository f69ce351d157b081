/*
 * Checks how a typed order becomes an act of the desk. The order and the list of mails go into a
 * prompt, the model's JSON reply is decoded into an intention and target ids, and the desk then
 * opens, answers, marks or shows mails, or asks for more. The command tests queue the model's
 * replies first, then fill the input line and wait for envoyerCommande, so replies must be queued
 * in the order of the model calls. An order the desk could not settle stays pending and is joined
 * to the next one typed.
 */
#include "BureauTestSupport.h"

namespace {

using CommandeTest = BureauTest;

TEST_F(CommandeTest, LesQuatreLignesFixesDuPromptFont663Octets) {
    const QString vide = BureauModel::promptCommande(QStringLiteral("X"), {});
    // The cut falls on the second of the two line ends before "Ordre", so the first one still
    // counts in the size.
    const QString fixe = vide.left(vide.indexOf(QLatin1String("\nOrdre : ")));
    // Counted in UTF-8 bytes, where an accented letter such as é takes two, so this differs from
    // the number of characters in the QString.
    EXPECT_EQ(fixe.toUtf8().size(), 663);
    EXPECT_TRUE(vide.endsWith(QStringLiteral("\n\nOrdre : « X »\nJSON :")));
    const QString avec =
        BureauModel::promptCommande(QStringLiteral("X"), {mail(QStringLiteral("a"))});
    // A mail makes one line of id, sender and subject. The id is what the model's reply gives back
    // in idsCibles.
    EXPECT_TRUE(avec.contains(
        QStringLiteral("(id | de | sujet) :\na | a@example.org (a) | Sujet a\n\nOrdre")));
}

struct CasDecodage {
    const char* nom;
    const char* reponse;
    // When false, decoderCommande must give no value, and the two fields below are not read.
    bool lisible;
    const char* intention;
    const char* cibles; // joined by ","
};

void PrintTo(const CasDecodage& c, std::ostream* os) { *os << c.nom; }

class DecoderCommande : public testing::TestWithParam<CasDecodage> {};

TEST_P(DecoderCommande, LitLaReponse) {
    const auto c = BureauModel::decoderCommande(QString::fromUtf8(GetParam().reponse));
    ASSERT_EQ(c.has_value(), GetParam().lisible);
    // Reached without a value only when none was expected, since the ASSERT above ends the test on
    // a mismatch.
    if (!c) return;
    EXPECT_EQ(c->intention, QString::fromUtf8(GetParam().intention));
    EXPECT_EQ(c->idsCibles.join(u','), QString::fromUtf8(GetParam().cibles));
}

// The intention is put in lower case but not trimmed: "Repondre" gives "repondre", while " ouvrir"
// keeps its space. Among the ids, texts and whole numbers stay, so [42,"b",true,1.5] gives 42 and
// b. A reply whose intention is missing or not text, or that is not JSON, gives no value.
INSTANTIATE_TEST_SUITE_P(
    Cas, DecoderCommande,
    testing::Values(CasDecodage{"capitales", R"({"intention":"Repondre","idsCibles":["a"]})", true,
                                "repondre", "a"},
                    CasDecodage{"espaceEnTete", R"({"intention":" ouvrir"})", true, " ouvrir", ""},
                    CasDecodage{"idEntier",
                                R"({"intention":"ouvrir","idsCibles":[42,"b",true,1.5]})", true,
                                "ouvrir", "42,b"},
                    CasDecodage{"sansIntention", R"({"idsCibles":["a"]})", false, "", ""},
                    CasDecodage{"intentionNonTexte", R"({"intention":3})", false, "", ""},
                    CasDecodage{"pasDeJSON", "Je ne sais pas.", false, "", ""}),
    [](const testing::TestParamInfo<CasDecodage>& info) { return std::string(info.param.nom); });

TEST_F(CommandeTest, UneSaisieBlancheOuPendantUnTravailNeFaitRien) {
    bureau->setSaisie(QStringLiteral("  \n "));
    QCoro::waitFor(bureau->envoyerCommande());
    // The input line is emptied only when an order is taken, so what was typed survives a call
    // that does nothing.
    EXPECT_EQ(bureau->saisie(), QStringLiteral("  \n "));
    bureau->setSaisie(QStringLiteral("ouvre a"));
    // A busy desk does not put a typed order in a queue, as it does with a draft's instruction:
    // the call returns and the text stays in the input line.
    bureau->setEnCours(true);
    QCoro::waitFor(bureau->envoyerCommande());
    EXPECT_EQ(bureau->saisie(), QStringLiteral("ouvre a"));
    EXPECT_TRUE(bureau->tours().isEmpty());
    EXPECT_EQ(appelsModele(), 0);
}

TEST_F(CommandeTest, UneCibleAmbigueMetLOrdreEnAttentePuisLaPrecisionLeComplete) {
    store.setMails({mail(QStringLiteral("a")), mail(QStringLiteral("b"))});
    // The same id given twice does not count as a single target, so the desk asks which message is
    // meant.
    repondre(QStringLiteral(R"({"intention":"repondre","idsCibles":["a","a"]})"));
    bureau->setSaisie(QStringLiteral(" réponds à Paul "));
    QCoro::waitFor(bureau->envoyerCommande());
    EXPECT_EQ(bureau->saisie(), QString());
    EXPECT_EQ(textes(),
              QStringList({"réponds à Paul", "De quel message parles-tu ? Donne-moi un indice — "
                                             "l'expéditeur ou une partie du sujet."}));
    EXPECT_EQ(bureau->tours().front().role, TourRole::utilisatrice);
    // The pending order is kept without its outer blanks, ready to be joined to the answer.
    EXPECT_EQ(bureau->commandeEnAttente(), QStringLiteral("réponds à Paul"));
    EXPECT_FALSE(bureau->enCours());

    // The second reply decides alone: its ouvrir takes the place of the earlier repondre.
    repondre(QStringLiteral(R"({"intention":"ouvrir","idsCibles":["b"]})"));
    bureau->setSaisie(QStringLiteral("celui de b"));
    QCoro::waitFor(bureau->envoyerCommande());
    EXPECT_TRUE(
        prompt(1).contains(QStringLiteral("Ordre : « réponds à Paul (précision : celui de b) »")));
    // The turn shows only what was typed; the joined order goes to the model alone.
    EXPECT_EQ(bureau->tours()[2].texte, QStringLiteral("celui de b"));
    EXPECT_FALSE(bureau->commandeEnAttente());
    ASSERT_TRUE(bureau->dossierOuvert());
    EXPECT_EQ(bureau->dossierOuvert()->id(), QStringLiteral("b"));
}

TEST_F(CommandeTest, UnModeleInjoignableOublieLOrdreEnAttente) {
    bureau->setCommandeEnAttente(QStringLiteral("A"));
    echouer();
    bureau->setSaisie(QStringLiteral("B"));
    QCoro::waitFor(bureau->envoyerCommande());
    const Tour& dernier = bureau->tours().back();
    EXPECT_EQ(dernier.texte, QStringLiteral("Je décroche un instant — réessaie."));
    EXPECT_EQ(dernier.piece, Tour::Piece(Tour::Erreur{QStringLiteral("cloud injoignable")}));
    // This reply is not JSON, so the desk asks for another wording.
    repondre(QStringLiteral("rien"));
    bureau->setSaisie(QStringLiteral("C"));
    QCoro::waitFor(bureau->envoyerCommande());
    // The order stands alone. Had A or B still been pending, the prompt would hold it with C as
    // its "précision".
    EXPECT_TRUE(prompt(1).contains(QStringLiteral("Ordre : « C »")));
    EXPECT_EQ(bureau->tours().back().texte,
              QStringLiteral("Je n'ai pas saisi — peux-tu reformuler ?"));
    EXPECT_TRUE(QSettings().contains(BureauModel::cleTours));
}

TEST_F(CommandeTest, TraiterMontrerEtQuestion) {
    store.setMails(
        {mail(QStringLiteral("a")), mail(QStringLiteral("b")), mail(QStringLiteral("c"))});
    bureau->setTours(
        {Tour{QUuid::createUuid(),
              TourRole::secretaire,
              {},
              QDateTime::currentDateTimeUtc(),
              Tour::Carte{QStringLiteral("a"), {SuiteProposee::ouvrir}, EtatCarte::proposee}}});

    // Only a has a card, so it alone is marked. b is in the store without a card and zz is
    // unknown, and both are passed over without a word because one target was found.
    repondre(QStringLiteral(R"({"intention":"traiter","idsCibles":["a","b","zz"]})"));
    bureau->setSaisie(QStringLiteral("c'est fait pour a et b"));
    QCoro::waitFor(bureau->envoyerCommande());
    EXPECT_EQ(carte(QStringLiteral("a"))->etat, EtatCarte::traitee);
    EXPECT_EQ(carte(QStringLiteral("a"))->suites, QList<SuiteProposee>({SuiteProposee::ouvrir}));
    EXPECT_EQ(bureau->tours().size(), 2) << "no text from the model: the desk says nothing";

    // Here no target is known, and the desk says so.
    repondre(QStringLiteral(R"({"intention":"ignorer","idsCibles":["zz"]})"));
    bureau->setSaisie(QStringLiteral("ignore zz"));
    QCoro::waitFor(bureau->envoyerCommande());
    EXPECT_EQ(bureau->tours().back().texte,
              QStringLiteral("Je ne vois pas de quel(s) message(s) tu parles — « tout voir » "
                             "affiche la liste en haut."));

    repondre(QStringLiteral(R"({"intention":"montrer"})"));
    bureau->setSaisie(QStringLiteral("montre tout"));
    QCoro::waitFor(bureau->envoyerCommande());
    // Only mails without a card are shown: a already has one, which leaves b and c. The same order
    // given again finds nothing left.
    EXPECT_EQ(textes().mid(textes().size() - 3),
              QStringList({"Les voici :", "[carte b]", "[carte c]"}));
    repondre(QStringLiteral(R"({"intention":"montrer"})"));
    bureau->setSaisie(QStringLiteral("montre tout"));
    QCoro::waitFor(bureau->envoyerCommande());
    EXPECT_EQ(textes().back(), QStringLiteral("Il n'y a rien d'autre dans le relevé."));

    repondre(QStringLiteral(R"({"intention":"question","texte":"Lequel ?"})"));
    bureau->setSaisie(QStringLiteral("réponds"));
    QCoro::waitFor(bureau->envoyerCommande());
    EXPECT_EQ(textes().back(), QStringLiteral("Lequel ?"));
    // The model's question is said as it stands, and the order waits for the person's answer.
    EXPECT_EQ(bureau->commandeEnAttente(), QStringLiteral("réponds"));

    repondre(QStringLiteral(R"({"intention":"archiver"})"));
    bureau->setSaisie(QStringLiteral("archive"));
    QCoro::waitFor(bureau->envoyerCommande());
    // An intention the desk does not know gets the same answer as a reply it cannot read.
    EXPECT_EQ(textes().back(), QStringLiteral("Je n'ai pas saisi — peux-tu reformuler ?"));
}

TEST_F(CommandeTest, RepondreAUneSeuleCiblePrepareLeBrouillonAvecLaConsigne) {
    store.setMails({mail(QStringLiteral("42"))});
    // Two replies for one order: the first decodes it, the second writes the draft. The number 42
    // becomes the text "42" and so matches the mail's id.
    repondre(QStringLiteral(R"({"intention":"repondre","idsCibles":[42],"consigne":"oui"})"));
    repondre(QStringLiteral(R"({"sujet":"Re: Sujet 42","corps":"Oui, volontiers."})"));
    bureau->setSaisie(QStringLiteral("dis oui à 42"));
    QCoro::waitFor(bureau->envoyerCommande());
    // Prompt 1 is the one for the draft, and it carries the instruction taken from the first
    // reply.
    EXPECT_TRUE(prompt(1).contains(QStringLiteral("« oui »")));
    const Tour& dernier = bureau->tours().back();
    ASSERT_TRUE(dernier.piece && std::holds_alternative<Tour::Brouillon>(*dernier.piece));
    EXPECT_EQ(std::get<Tour::Brouillon>(*dernier.piece).corps, QStringLiteral("Oui, volontiers."));
    EXPECT_FALSE(bureau->enCours());
}

} // namespace
