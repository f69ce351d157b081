/*
 * Follows a reply draft on the desk from the model's answer through edits, reworks on an
 * instruction and dropping, to its send over SMTP. Model answers are queued with repondre before
 * the call that uses them, and the mail server is a scripted one that the desk finds through the
 * environment variable KORVU_SMTP_URL. The send tests start from a card at index 0 and its
 * proposed draft at index 1, and what a send has to say is added after them. Restarts are played
 * by building a new BureauModel over the same store, which reads the turns back from QSettings.
 */
#include "BureauTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/Waiting.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <functional>

namespace {

using BrouillonTest = BureauTest;

// Gives null both for a turn without a piece and for one whose piece is of another kind. The
// pointer aims inside the turn passed in, so it is fetched again after a step that may change the
// desk's list.
const Tour::Brouillon* brouillonDe(const Tour& tour) {
    return tour.piece ? std::get_if<Tour::Brouillon>(&*tour.piece) : nullptr;
}

class EnvoiTest : public BureauTest {
protected:
    // The card comes before the draft, so that a send has a card to mark as answered and the
    // indexes 0 and 1 hold in the tests.
    void SetUp() override {
        BureauTest::SetUp();
        store.setMails({mail(QStringLiteral("a"))});
        bureau->setTours({Tour{QUuid::createUuid(),
                               TourRole::secretaire,
                               {},
                               QDateTime::currentDateTimeUtc(),
                               Tour::Carte{QStringLiteral("a"), {}, EtatCarte::proposee}}});
        // In the raw string the \n are JSON escapes, so the body has three lines. The middle one
        // is a lone period, which SMTP takes as the end of the mail unless it is doubled.
        repondre(QStringLiteral(R"({"sujet":"Re: Sujet a","corps":"Merci.\n.\nBien à vous."})"));
        QCoro::waitFor(bureau->preparerBrouillon(store.mails().front(), std::nullopt));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use
        // idBrouillon and the turn at index 1 without checking them again.
        ASSERT_TRUE(brouillonDe(bureau->tours().back()));
        idBrouillon = bureau->tours().back().id;
    }
    // Puts a new server in place of the previous one and points the desk at it. To be called
    // before a send, and again when the next send needs another script or a count of connections
    // that starts from zero.
    void viserSMTP(bool refuser = false) {
        smtp =
            std::make_unique<ServeurScripte>("220 pret\r\n", ServeurScripte::smtpDocile(refuser));
        qputenv("KORVU_SMTP_URL", smtp->url("smtps"));
    }
    QUuid idBrouillon;
    // Kept by the fixture, so what the server received can still be read once the send is over.
    std::unique_ptr<ServeurScripte> smtp;
};

TEST_F(EnvoiTest, UnEnvoiReussiMarqueLeBrouillonLaTraceEtLaCarte) {
    viserSMTP();
    EXPECT_EQ(bureau->tours().back().texte,
              QStringLiteral("Voici ce que je te propose — modifie-le comme tu veux, il ne part "
                             "qu'avec ton clic."));
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
    const QList<Tour>& tours = bureau->tours();
    // The card, the draft, and the trace that the send adds.
    ASSERT_EQ(tours.size(), 3);
    EXPECT_EQ(brouillonDe(tours[1])->etat, EtatBrouillon::envoye);
    // The trace names the mail by its id and the recipient with the display name, while the
    // envelope checked below carries the bare address.
    EXPECT_EQ(tours[2].piece, Tour::Piece(Tour::TraceEnvoi{QStringLiteral("a"),
                                                           QStringLiteral("a@example.org (a)")}));
    EXPECT_EQ(carte(QStringLiteral("a"))->etat, EtatCarte::repondue);
    EXPECT_TRUE(smtp->lignes().contains("RCPT TO:<a@example.org>"));
    EXPECT_TRUE(smtp->recu().contains("\r\n..\r\n")) << "the lone period is doubled";
    EXPECT_FALSE(bureau->enCours());

    // Sent: neither sent again nor reworked.
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
    EXPECT_EQ(smtp->connexions(), 1);
}

// A draft restored with its send begun by an earlier run: nothing leaves without the person's
// word, a refused send keeps it asking, and a send that goes ends the question.
TEST_F(EnvoiTest, ADraftWhoseMailMayHaveGoneGoesOnlyOnThePersonsWord) {
    // The list is copied, marked and put back. setTours changes memory only, so sauverTours is
    // needed for the mark to reach the settings, where the new model reads it.
    QList<Tour> tours = bureau->tours();
    std::get<Tour::Brouillon>(*tours.back().piece).envoiEntame = true;
    bureau->setTours(tours);
    bureau->sauverTours();
    bureau = std::make_unique<BureauModel>(store);
    // The id is stored with the turn, so idBrouillon still names the draft in the new model.
    ASSERT_TRUE(bureau->peutEtreParti(idBrouillon));

    viserSMTP(true);
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
    EXPECT_EQ(smtp->connexions(), 0) << "no word, no connection";
    // The second argument is the person's word that the draft may go although an earlier copy may
    // have arrived.
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon, true));
    EXPECT_EQ(smtp->connexions(), 1);
    EXPECT_TRUE(bureau->peutEtreParti(idBrouillon))
        << "refused: the earlier mail may still have gone";

    viserSMTP();
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon, true));
    EXPECT_EQ(smtp->connexions(), 1);
    EXPECT_FALSE(bureau->peutEtreParti(idBrouillon));
    EXPECT_EQ(brouillonDe(bureau->tours()[1])->etat, EtatBrouillon::envoye);
    EXPECT_FALSE(brouillonDe(bureau->tours()[1])->envoiEntame);
}

// The mark is stored before the mail's end goes, and taken away once the server answered.
TEST_F(EnvoiTest, TheSendIsStoredAsBegunBeforeTheMailsEndGoes) {
    // What the settings held at the moment the server read the mail's end, before it answered.
    std::optional<Tour::Brouillon> stocke;
    smtp = std::make_unique<ServeurScripte>(
        "220 pret\r\n",
        [&, docile = ServeurScripte::smtpDocile()](QSslSocket* s, const QByteArray& ligne) {
            // The body's own lone period arrives as "..", so only the real end of the mail equals
            // ".". The test on stocke keeps the first reading.
            if (ligne == "." && !stocke) {
                const auto tours =
                    Tour::listeFromJson(QSettings().value(BureauModel::cleTours).toByteArray());
                if (tours)
                    for (const Tour& t : *tours)
                        if (t.id == idBrouillon) stocke = *brouillonDe(t);
            }
            // Comes after the reading, because this gives the server's answer, and the desk takes
            // the mark away once it has that answer.
            docile(s, ligne);
        });
    qputenv("KORVU_SMTP_URL", smtp->url("smtps"));
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
    ASSERT_TRUE(stocke);
    EXPECT_TRUE(stocke->envoiEntame);
    const auto apres = Tour::listeFromJson(QSettings().value(BureauModel::cleTours).toByteArray());
    ASSERT_TRUE(apres);
    EXPECT_FALSE(brouillonDe((*apres)[1])->envoiEntame);
    EXPECT_EQ(brouillonDe((*apres)[1])->etat, EtatBrouillon::envoye);
}

// How the server meets the mail's end: only its refusal says the mail did not go. Without an
// answer the draft asks before a second copy, in this run and after a restart.
struct FinDEnvoi {
    const char* name;
    // Runs in place of the usual answer when the "." line arrives, with the connection still open.
    std::function<void(QSslSocket*)> aLaFin;
    // The text expected in the desk's last turn after the send.
    QString ligne;
    // Whether the desk must then hold the draft back until the person gives the word.
    bool peutEtreParti;
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FinDEnvoi& c, std::ostream* os) {
    *os << c.name;
}

// EnvoiTest already derives from a test fixture, so only the parameter interface is added here.
// TestWithParam would bring in testing::Test a second time.
class EnvoiFinTest : public EnvoiTest, public testing::WithParamInterface<FinDEnvoi> {};

TEST_P(EnvoiFinTest, OnlyARefusalLetsTheDraftGoAgainWithoutAQuestion) {
    const FinDEnvoi& c = GetParam();
    // The scripted dialogue keeps its state across connections: one server for each send.
    const auto servir = [&] {
        smtp = std::make_unique<ServeurScripte>(
            "220 pret\r\n",
            [&, docile = ServeurScripte::smtpDocile()](QSslSocket* s, const QByteArray& ligne) {
                // The lines before the end get the usual answers, so both cases part at the same
                // point: the mail has gone whole and only the reply to its end differs.
                if (ligne == ".")
                    c.aLaFin(s);
                else
                    docile(s, ligne);
            });
        qputenv("KORVU_SMTP_URL", smtp->url("smtps"));
    };
    servir();
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
    ASSERT_TRUE(smtp->lignes().contains(".")) << "the mail's end went";
    EXPECT_EQ(bureau->tours().back().texte, c.ligne);
    // The draft is back at propose in both cases, so its state alone does not tell them apart;
    // peutEtreParti does.
    EXPECT_EQ(brouillonDe(bureau->tours()[1])->etat, EtatBrouillon::propose);
    EXPECT_EQ(bureau->peutEtreParti(idBrouillon), c.peutEtreParti);

    bureau = std::make_unique<BureauModel>(store);
    EXPECT_EQ(bureau->peutEtreParti(idBrouillon), c.peutEtreParti) << "after a restart";
    // A new server, so that the count below belongs to the second send alone.
    servir();
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
    // After connectionDropped the call returns before it connects, which gives 0. After endRefused
    // no question is open, so the draft goes again, which gives 1.
    EXPECT_EQ(smtp->connexions(), c.peutEtreParti ? 0 : 1)
        << "a second copy goes only on the person's word";
}

// The last argument makes each case's name the suffix of its test, so the names have to be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvoiFinTest,
    testing::Values(
        FinDEnvoi{"connectionDropped", [](QSslSocket* s) { s->disconnectFromHost(); },
                  QStringLiteral("Envoi non confirmé — la connexion s'est interrompue après la "
                                 "fin du message, avant la réponse du serveur : il est "
                                 "peut-être parti, vérifie tes messages envoyés."),
                  true},
        FinDEnvoi{"endRefused", [](QSslSocket* s) { s->write("554 5.7.1 refuse\r\n"); },
                  QStringLiteral("Envoi impossible — le serveur d'envoi a refusé le message."),
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// A mark the settings file refuses would leave nothing to ask after a crash: the mail's end
// does not go, and the desk says why.
TEST_F(EnvoiTest, ASendWhoseMarkIsRefusedDoesNotStart) {
    viserSMTP();
    {
        // Writes to the settings file fail while this object lives. The block ends its life before
        // the second send, which has to store its mark.
        const FileSizeLimit full(1);
        QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
    }
    // The connection does open. The mark is written between the connection and the mail's text,
    // which is why the server sees one connection but neither "Merci." nor the final period.
    EXPECT_EQ(smtp->connexions(), 1);
    EXPECT_FALSE(smtp->lignes().contains(".")) << "the mail's end went";
    EXPECT_FALSE(smtp->recu().contains("Merci.")) << "some of the mail went";
    EXPECT_TRUE(bureau->tours().back().texte.startsWith(
        QStringLiteral("Envoi non commencé — la conversation du bureau n'a pas ete enregistree : "
                       "le fichier des reglages")))
        << bureau->tours().back().texte.toStdString();
    // The refused mark leaves the draft as it was before the send, so it can go later without the
    // person's word.
    EXPECT_EQ(brouillonDe(bureau->tours()[1])->etat, EtatBrouillon::propose);
    EXPECT_FALSE(bureau->peutEtreParti(idBrouillon));
    EXPECT_FALSE(brouillonDe(bureau->tours()[1])->envoiEntame) << "memory follows the disk";

    // Once the file takes it, the same draft goes with no question.
    viserSMTP();
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
    EXPECT_EQ(smtp->connexions(), 1);
    EXPECT_EQ(brouillonDe(bureau->tours()[1])->etat, EtatBrouillon::envoye);
}

// The server holds the mail's end while the person edits the draft, then takes it: what the
// desk stores and shows is what the server received, in this run and after a restart.
TEST_F(EnvoiTest, ADraftUnderWayKeepsWhatLeft) {
    // The same subject and body as in SetUp's model reply: what the mail leaves with, and what the
    // edits made during the send must not change.
    const QString sujet = QStringLiteral("Re: Sujet a");
    const QString corps = QStringLiteral("Merci.\n.\nBien à vous.");
    smtp = std::make_unique<ServeurScripte>(
        "220 pret\r\n",
        [&, docile = ServeurScripte::smtpDocile()](QSslSocket* s, const QByteArray& ligne) {
            if (ligne == ".") {
                // This runs inside the event loop that waitFor turns for the send, so the edits
                // land after the whole mail has arrived and before the server's answer.
                EXPECT_TRUE(bureau->envoiEnCours(idBrouillon));
                // The flag chooses the field: false writes the body, true the subject.
                bureau->modifierBrouillon(idBrouillon, false,
                                          corps + QStringLiteral(" AJOUT PENDANT ENVOI"));
                bureau->modifierBrouillon(idBrouillon, true, QStringLiteral("Autre sujet"));
            }
            docile(s, ligne);
        });
    qputenv("KORVU_SMTP_URL", smtp->url("smtps"));
    // Set up before the send, since a spy counts only the signals emitted after it is made.
    QSignalSpy envois(bureau.get(), &BureauModel::envoisEnCoursChanged);
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
    EXPECT_EQ(envois.count(), 2) << "the send's start and end are said";
    EXPECT_FALSE(bureau->envoiEnCours(idBrouillon));
    ASSERT_TRUE(smtp->lignes().contains("."));
    EXPECT_FALSE(smtp->recu().contains("AJOUT")) << "the edit left with the mail";
    EXPECT_TRUE(smtp->recu().contains("Subject: " + sujet.toUtf8() + "\r\n"));

    // Serves for the running model and for the one read back from the settings. A failed ASSERT
    // leaves only this lambda, before the null pointer would be read.
    const auto verifier = [&](const Tour::Brouillon* envoye) {
        ASSERT_TRUE(envoye);
        EXPECT_EQ(envoye->etat, EtatBrouillon::envoye);
        EXPECT_EQ(envoye->sujet, sujet);
        EXPECT_EQ(envoye->corps, corps);
    };
    verifier(brouillonDe(bureau->tours()[1]));
    bureau = std::make_unique<BureauModel>(store);
    verifier(brouillonDe(bureau->tours()[1]));

    // Once the send is over, a draft that did not go can be edited again.
    viserSMTP(true);
    // Keeps the card alone, so that the draft prepared next is the only one on the desk.
    bureau->setTours({bureau->tours()[0]});
    repondre(QStringLiteral(R"({"sujet":"Re: Sujet a","corps":"Second essai."})"));
    QCoro::waitFor(bureau->preparerBrouillon(store.mails().front(), std::nullopt));
    // Taken before the send, because the refusal adds a turn and back() is then no longer the
    // draft.
    const QUuid second = bureau->tours().back().id;
    QCoro::waitFor(bureau->envoyerBrouillon(second));
    bureau->modifierBrouillon(second, false, QStringLiteral("Second essai, repris."));
    for (const Tour& tour : bureau->tours())
        if (tour.id == second)
            EXPECT_EQ(brouillonDe(tour)->corps, QStringLiteral("Second essai, repris."));
}

TEST_F(EnvoiTest, UnDoubleClicNEnvoieQuUneFois) {
    viserSMTP();
    // A QCoro task runs from the call up to its first suspension, so the first send is already
    // under way when the second call is made, and the second one finds it so.
    auto premier = bureau->envoyerBrouillon(idBrouillon);
    auto second = bureau->envoyerBrouillon(idBrouillon);
    // Both tasks are waited for before counting, so that a late second send would show up in the
    // connections and the traces.
    QCoro::waitFor(std::move(premier));
    QCoro::waitFor(std::move(second));
    EXPECT_EQ(smtp->connexions(), 1);
    EXPECT_EQ(std::count_if(bureau->tours().begin(), bureau->tours().end(),
                            [](const Tour& t) {
                                return t.piece &&
                                       std::holds_alternative<Tour::TraceEnvoi>(*t.piece);
                            }),
              1);
}

TEST_F(EnvoiTest, UnEchecLaisseLeBrouillonPretPourUnAutreEssai) {
    viserSMTP(true);
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
    // The reference points into the desk's own list, so it is read before the next send changes
    // that list.
    const Tour& dernier = bureau->tours().back();
    EXPECT_EQ(dernier.texte,
              QStringLiteral("Envoi impossible — le serveur d'envoi a refusé le message."));
    EXPECT_EQ(dernier.piece, Tour::Piece(Tour::Erreur{dernier.texte})) << "the line shows it";
    // A plain refusal leaves the draft at propose with no question open, and that is why the call
    // below sends it without the person's word.
    EXPECT_EQ(brouillonDe(bureau->tours()[1])->etat, EtatBrouillon::propose);
    viserSMTP();
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
    EXPECT_EQ(brouillonDe(bureau->tours()[1])->etat, EtatBrouillon::envoye);
}

TEST_F(EnvoiTest, UnCorpsSansTexteNEstPasEnvoye) {
    viserSMTP();
    // Blanks on one line and empty lines with mixed line ends both count as a body without text.
    for (const QString& corps : {QStringLiteral(" \t "), QStringLiteral("\n\r\n\n")}) {
        bureau->modifierBrouillon(idBrouillon, false, corps);
        QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
        // Still the card and the draft: the send is turned down in silence, without even an error
        // turn.
        EXPECT_EQ(bureau->tours().size(), 2);
    }
    EXPECT_EQ(smtp->connexions(), 0);
}

TEST_F(EnvoiTest, UnMailPartiDuStoreEstRemplaceParLeBrouillon) {
    viserSMTP();
    // The draft was prepared while the mail was in the store. From here on the draft has to be
    // enough by itself, and the mail goes out without an In-Reply-To header.
    store.setMails({});
    bureau->modifierBrouillon(idBrouillon, true, QStringLiteral("Re: autre"));
    QCoro::waitFor(bureau->envoyerBrouillon(idBrouillon));
    EXPECT_EQ(brouillonDe(bureau->tours()[1])->etat, EtatBrouillon::envoye);
    EXPECT_TRUE(smtp->recu().contains("Subject: Re: autre\r\n"));
    EXPECT_FALSE(smtp->recu().contains("In-Reply-To"));
}

TEST_F(BrouillonTest, UnBrouillonProposeEmpecheUnSecondEtUnEchecLeDit) {
    const Courriel a = mail(QStringLiteral("a"));
    repondre(QStringLiteral(R"({"corps":"Ok."})"));
    QCoro::waitFor(bureau->preparerBrouillon(a, std::nullopt));
    ASSERT_EQ(bureau->tours().size(), 1);
    // With the key removed, a later save would show at once, since the key would be there again.
    QSettings().remove(BureauModel::cleTours);
    // The desk is held by other work. The refused call has to return without waiting for it, and
    // must leave the busy mark as it found it.
    bureau->setEnCours(true);
    QCoro::waitFor(bureau->preparerBrouillon(a, QStringLiteral("encore")));
    EXPECT_EQ(bureau->tours().size(), 1);
    EXPECT_FALSE(QSettings().contains(BureauModel::cleTours)) << "nothing saved";
    EXPECT_TRUE(bureau->enCours());
    EXPECT_EQ(appelsModele(), 1);

    bureau->setEnCours(false);
    echouer();
    // Mail b has no draft yet, so this call does reach the model and ends in an error turn.
    QCoro::waitFor(bureau->preparerBrouillon(mail(QStringLiteral("b")), std::nullopt));
    EXPECT_EQ(
        bureau->tours().back().texte,
        QStringLiteral("Je n'ai pas réussi à préparer un brouillon — réessaie dans un instant."));
    // The turn's text speaks to the person, while the Erreur piece keeps the cause.
    EXPECT_EQ(bureau->tours().back().piece,
              Tour::Piece(Tour::Erreur{QStringLiteral("brouillon vide")}));
}

TEST_F(BrouillonTest, LaReformulationGardeLeSujetEtRefuseUneConsigneBlanche) {
    repondre(QStringLiteral(R"({"sujet":"Re: a","corps":"Long."})"));
    QCoro::waitFor(bureau->preparerBrouillon(mail(QStringLiteral("a")), std::nullopt));
    const QUuid id = bureau->tours().back().id;
    QCoro::waitFor(bureau->reformulerBrouillon(id, QStringLiteral(" \t ")));
    // Still the one call that wrote the draft: a blank instruction stops before the model.
    EXPECT_EQ(appelsModele(), 1);

    // An empty subject in the reply leaves the draft's own: "Re: a" stays while "Long." becomes
    // "Court.".
    repondre(QStringLiteral(R"({"sujet":"","corps":"Court."})"));
    QCoro::waitFor(bureau->reformulerBrouillon(id, QStringLiteral(" plus court ")));
    // Prompts are numbered from 0, so 1 is the rework. The instruction " plus court " went in
    // without its outer blanks.
    EXPECT_TRUE(prompt(1).contains(QStringLiteral("Consigne : plus court\n")));
    EXPECT_EQ(bureau->texteBrouillon(id, true), QStringLiteral("Re: a"));
    EXPECT_EQ(bureau->texteBrouillon(id, false), QStringLiteral("Court."));
    // A rework that succeeds changes the draft in its turn and adds no other.
    EXPECT_EQ(bureau->tours().size(), 1);

    echouer();
    QCoro::waitFor(bureau->reformulerBrouillon(id, QStringLiteral("autre")));
    // A failed rework keeps the last good text and adds a turn that says so.
    EXPECT_EQ(bureau->texteBrouillon(id, false), QStringLiteral("Court."));
    EXPECT_EQ(
        bureau->tours().back().texte,
        QStringLiteral("Je n'ai pas réussi à reprendre le brouillon — réessaie dans un instant."));
}

TEST_F(BrouillonTest, AnInstructionGivenWhileTheDeskWorksIsSentOnceItIsFree) {
    repondre(QStringLiteral(R"({"sujet":"Re: a","corps":"Long."})"));
    QCoro::waitFor(bureau->preparerBrouillon(mail(QStringLiteral("a")), std::nullopt));
    const QUuid id = bureau->tours().back().id;
    // A fetch or a command under way.
    bureau->setEnCours(true);
    repondre(QStringLiteral(R"({"sujet":"","corps":"Court."})"));
    // The call goes as far as its wait for the desk and hands back an unfinished task, so the
    // draft still has its old text on the next line.
    QCoro::Task<> reprise = bureau->reformulerBrouillon(id, QStringLiteral("plus court"));
    EXPECT_EQ(bureau->texteBrouillon(id, false), QStringLiteral("Long."));
    bureau->setEnCours(false);
    QCoro::waitFor(std::move(reprise));
    EXPECT_EQ(appelsModele(), 2);
    EXPECT_TRUE(prompt(1).contains(QStringLiteral("Consigne : plus court\n")));
    EXPECT_EQ(bureau->texteBrouillon(id, false), QStringLiteral("Court."));
    // The rework takes the desk for its own model call and has to give it back.
    EXPECT_FALSE(bureau->enCours());
}

// The desk's end of work wakes both waiting instructions in one turn of the loop, and the
// first one to run takes the desk again at once: each waiting instruction is resumed once per
// wait, and they reach the model one after the other, in the order given.
TEST_F(BrouillonTest, TwoInstructionsGivenWhileTheDeskWorksAreBothSentInOrder) {
    QList<QUuid> ids;
    for (const QString& nom : {QStringLiteral("a"), QStringLiteral("b")}) {
        // arg fills both %1 marks, so a gives the subject "Re: a" and the body "Long a.".
        repondre(QStringLiteral(R"({"sujet":"Re: %1","corps":"Long %1."})").arg(nom));
        QCoro::waitFor(bureau->preparerBrouillon(mail(nom), std::nullopt));
        ids.append(bureau->tours().back().id);
    }
    // A fetch under way.
    bureau->setEnCours(true);
    // Queued in the order in which the instructions must reach the model. If they ran the other
    // way round, draft a would get "Court b.".
    repondre(QStringLiteral(R"({"sujet":"","corps":"Court a."})"));
    repondre(QStringLiteral(R"({"sujet":"","corps":"Court b."})"));
    QCoro::Task<> premiere = bureau->reformulerBrouillon(ids[0], QStringLiteral("plus court a"));
    QCoro::Task<> seconde = bureau->reformulerBrouillon(ids[1], QStringLiteral("plus court b"));
    EXPECT_EQ(bureau->consignesEnAttente(),
              (QStringList{QStringLiteral("plus court a"), QStringLiteral("plus court b")}));
    // Only the two calls that wrote the drafts; the instructions have not gone yet.
    EXPECT_EQ(appelsModele(), 2);

    bureau->setEnCours(false);
    ASSERT_TRUE(TestWait::until([&] { return premiere.isReady() && seconde.isReady(); }));
    // Two drafts and two reworks make four, and an instruction run twice would make more. The
    // count is asserted because prompts 2 and 3 are read next.
    ASSERT_EQ(appelsModele(), 4);
    EXPECT_TRUE(prompt(2).contains(QStringLiteral("Long a.")));
    EXPECT_TRUE(prompt(2).contains(QStringLiteral("Consigne : plus court a\n")));
    EXPECT_TRUE(prompt(3).contains(QStringLiteral("Long b.")));
    EXPECT_TRUE(prompt(3).contains(QStringLiteral("Consigne : plus court b\n")));
    EXPECT_EQ(bureau->texteBrouillon(ids[0], false), QStringLiteral("Court a."));
    EXPECT_EQ(bureau->texteBrouillon(ids[1], false), QStringLiteral("Court b."));
    EXPECT_TRUE(bureau->consignesEnAttente().isEmpty());
    EXPECT_FALSE(bureau->enCours());
}

// An instruction that gives up (its draft left the desk) lets the next one go.
TEST_F(BrouillonTest, AWaitingInstructionWhoseDraftLeftLetsTheNextOneGo) {
    QList<QUuid> ids;
    for (const QString& nom : {QStringLiteral("a"), QStringLiteral("b")}) {
        repondre(QStringLiteral(R"({"sujet":"Re: %1","corps":"Long %1."})").arg(nom));
        QCoro::waitFor(bureau->preparerBrouillon(mail(nom), std::nullopt));
        ids.append(bureau->tours().back().id);
    }
    bureau->setEnCours(true);
    // One reply is enough, since the instruction on a's draft must not reach the model.
    repondre(QStringLiteral(R"({"sujet":"","corps":"Court b."})"));
    QCoro::Task<> premiere = bureau->reformulerBrouillon(ids[0], QStringLiteral("plus court a"));
    QCoro::Task<> seconde = bureau->reformulerBrouillon(ids[1], QStringLiteral("plus court b"));
    // The draft goes while its instruction waits, so that task has nothing left to rework when it
    // wakes and ends without a model call.
    bureau->abandonnerBrouillon(ids[0]);
    bureau->setEnCours(false);
    ASSERT_TRUE(TestWait::until([&] { return premiere.isReady() && seconde.isReady(); }));
    // Two drafts and one rework make three, so prompt 2 must be the one for b.
    ASSERT_EQ(appelsModele(), 3);
    EXPECT_TRUE(prompt(2).contains(QStringLiteral("Consigne : plus court b\n")));
    EXPECT_EQ(bureau->texteBrouillon(ids[1], false), QStringLiteral("Court b."));
}

// Told to quit while instructions wait for the desk: each is said in a desk turn, saved with
// the turns, and none reaches the model afterwards.
TEST_F(BrouillonTest, InstructionsWaitingWhenTheProgramQuitsAreSaidAndSaved) {
    repondre(QStringLiteral(R"({"sujet":"Re: a","corps":"Long."})"));
    QCoro::waitFor(bureau->preparerBrouillon(mail(QStringLiteral("a")), std::nullopt));
    const QUuid id = bureau->tours().back().id;
    bureau->setEnCours(true);
    QCoro::Task<> premiere = bureau->reformulerBrouillon(id, QStringLiteral("plus court"));
    QCoro::Task<> seconde = bureau->reformulerBrouillon(id, QStringLiteral("plus poli"));

    // The event loop does not turn between this call and the checks below, so the notices must be
    // in place and saved when it returns.
    bureau->avantFermeture();
    const QStringList attendu = {
        QStringLiteral("Ta consigne « plus court » attendait que je sois libre : l'application "
                       "s'est fermée avant. Redonne-la sur le brouillon quand tu veux."),
        QStringLiteral("Ta consigne « plus poli » attendait que je sois libre : l'application "
                       "s'est fermée avant. Redonne-la sur le brouillon quand tu veux.")};
    // mid(1) skips the draft's own turn; the notices follow in the order the instructions were
    // given.
    EXPECT_EQ(textes().mid(1), attendu);
    EXPECT_TRUE(bureau->consignesEnAttente().isEmpty());
    BureauModel relu(store);
    ASSERT_EQ(relu.tours().size(), 3);
    EXPECT_EQ(relu.tours()[1].texte, attendu[0]);
    EXPECT_EQ(relu.tours()[2].texte, attendu[1]);

    // The desk becomes free after the closing. The two tasks still have to end, but the count
    // stays at 1 and the draft keeps "Long.".
    bureau->setEnCours(false);
    ASSERT_TRUE(TestWait::until([&] { return premiere.isReady() && seconde.isReady(); }));
    EXPECT_EQ(appelsModele(), 1);
    EXPECT_EQ(bureau->texteBrouillon(id, false), QStringLiteral("Long."));
}

TEST_F(BrouillonTest, LaLiaisonLitEtEcritSansSauver) {
    repondre(QStringLiteral(R"({"sujet":"Re: a","corps":"Texte."})"));
    QCoro::waitFor(bureau->preparerBrouillon(mail(QStringLiteral("a")), std::nullopt));
    const QUuid id = bureau->tours().back().id;
    // The saved bytes before the edit. Finding the same bytes after it shows that an edit changes
    // memory alone.
    const QByteArray sauve = QSettings().value(BureauModel::cleTours).toByteArray();
    bureau->modifierBrouillon(id, false, QStringLiteral("Édité."));
    EXPECT_EQ(bureau->texteBrouillon(id, false), QStringLiteral("Édité."));
    EXPECT_EQ(QSettings().value(BureauModel::cleTours).toByteArray(), sauve);

    // An id the desk does not know reads as an empty text, and writing to it changes nothing.
    const QUuid autre = QUuid::createUuid();
    EXPECT_EQ(bureau->texteBrouillon(autre, true), QString());
    bureau->modifierBrouillon(autre, true, QStringLiteral("x"));
    // Dropping a draft does save, unlike editing it: the stored list becomes "[]".
    bureau->abandonnerBrouillon(id);
    EXPECT_TRUE(bureau->tours().isEmpty());
    EXPECT_EQ(bureau->texteBrouillon(id, true), QString());
    EXPECT_EQ(QSettings().value(BureauModel::cleTours).toByteArray(), QByteArray("[]"));
}

TEST_F(BrouillonTest, LesSuitesDUneCarte) {
    store.setMails({mail(QStringLiteral("a"))});
    bureau->setTours({Tour{QUuid::createUuid(),
                           TourRole::secretaire,
                           {},
                           QDateTime::currentDateTimeUtc(),
                           Tour::Carte{QStringLiteral("a"), {}, EtatCarte::proposee}}});
    // No mail or card has this id, so the action changes nothing and saves nothing.
    bureau->actionSuite(SuiteProposee::traiter, QStringLiteral("parti"));
    EXPECT_EQ(carte(QStringLiteral("a"))->etat, EtatCarte::proposee);
    // setTours above did not save either, so the key is still absent and the next action is what
    // writes it.
    EXPECT_FALSE(QSettings().contains(BureauModel::cleTours));

    bureau->actionSuite(SuiteProposee::ignorer, QStringLiteral("a"));
    EXPECT_EQ(carte(QStringLiteral("a"))->etat, EtatCarte::ignoree);
    EXPECT_TRUE(QSettings().contains(BureauModel::cleTours));
    bureau->actionSuite(SuiteProposee::ouvrir, QStringLiteral("a"));
    EXPECT_EQ(bureau->dossierOuvert()->id(), QStringLiteral("a"));

    repondre(QStringLiteral(R"({"corps":"Réponse."})"));
    // Made before the action, so that no change of the turns is missed.
    QSignalSpy tours(bureau.get(), &BureauModel::toursChanged);
    bureau->actionSuite(SuiteProposee::repondre, QStringLiteral("a"));
    EXPECT_EQ(bureau->tours().size(), 1) << "the draft comes after the call returns";
    // The size is looked at again after a signal, since a change of the turns need not be the
    // draft's arrival. Twenty seconds without a signal fail the test.
    while (bureau->tours().size() < 2)
        ASSERT_TRUE(tours.wait(20000));
    EXPECT_TRUE(brouillonDe(bureau->tours().back()));
    EXPECT_FALSE(bureau->enCours());
}

} // namespace
