/*
 * Checks that the mail desk keeps its turns, cards, briefings and fetch date right through saves,
 * restarts and changes in the mailbox. A test usually queues the model's answers, runs a
 * BureauModel coroutine to its end with QCoro::waitFor, then reads back turns, prompts or
 * settings. A restart is played by building another BureauModel, which loads what the first one
 * left in QSettings, so the turns must have been saved by then, by sauverTours or by a fetch.
 * Answers are used in call order: each queued one has to suit the model call that comes next.
 */
#include "BureauTestSupport.h"
#include "ServeursCourriel.h"
#include "store/NotificationCenter.h"
#include "support/FileSizeLimit.h"
#include "support/LoopbackPorts.h"

#include <QSettings>
#include <QSignalSpy>

namespace {

// The piece stays empty, so this is a plain text turn, one that the age limit and the cap may both
// drop.
Tour tourDate(const QDateTime& date, const QString& texte) {
    Tour tour;
    tour.texte = texte;
    tour.date = date;
    return tour;
}

// Two limits shape what is stored: turns of 48 hours or more are left out, then the last 120 of
// the rest are kept. Both apply to the stored copy, while the desk in memory keeps its full list.
TEST_F(BureauTest, LesToursDeMoinsDe48HeuresSurviventAUnRedemarrage) {
    const QDateTime maintenant = QDateTime::currentDateTimeUtc();
    // One turn is a second past the limit, one is exactly 48 hours old when built and so no
    // younger when saved, and one is an hour inside it.
    QList<Tour> tours = {tourDate(maintenant.addSecs(-48 * 3600 - 1), QStringLiteral("vieux")),
                         tourDate(maintenant.addSecs(-48 * 3600), QStringLiteral("limite")),
                         tourDate(maintenant.addSecs(-47 * 3600), QStringLiteral("recent"))};
    // The integer division gives ten turns in a row the same second, from 60 s ago for i = 0 to 48
    // s ago for i = 129. With such ties, the order read back has to come from the list and not
    // from the dates.
    for (int i = 0; i < 130; ++i)
        tours.append(tourDate(maintenant.addSecs(-60 + i / 10), QString::number(i)));
    bureau->setTours(tours);
    bureau->sauverTours();
    EXPECT_EQ(bureau->tours().size(), 133) << "saving does not shorten the desk";

    BureauModel apres(store);
    // Of 133 turns the age limit drops "vieux" and "limite", leaving 131. The cap then drops the
    // 11 oldest: "recent" and "0" to "9".
    ASSERT_EQ(apres.tours().size(), 120);
    EXPECT_EQ(apres.tours().front().texte, QStringLiteral("10"));
    // Three dated turns come before "0", so "10" sits at index 13. Comparing the whole turn checks
    // more than its text.
    EXPECT_EQ(apres.tours().front(), tours[13]);

    // With three turns the cap plays no part, so this save shows the age limit alone. Above,
    // "recent" fell to the cap and could not prove that 47 hours is young enough.
    bureau->setTours(tours.mid(0, 3));
    bureau->sauverTours();
    BureauModel filtre(store);
    ASSERT_EQ(filtre.tours().size(), 1);
    EXPECT_EQ(filtre.tours().front().texte, QStringLiteral("recent"));
}

// The cap of 120 bounds what the desk says, never what waits for the user: an unsent draft and
// a card still offering its follow-ups are stored however old, in their place.
TEST_F(BureauTest, TheCapNeverDropsADraftToSendOrACardThatAsksForAnAction) {
    const QDateTime maintenant = QDateTime::currentDateTimeUtc();
    // Pieces are dated ten minutes ago: far inside the 48 hours, yet older than the plain turns
    // that follow. They would be the first to go if the cap counted them like the rest.
    const auto avec = [&](Tour::Piece piece) {
        Tour tour = tourDate(maintenant.addSecs(-600), QString());
        tour.piece = std::move(piece);
        return tour;
    };
    // A waiting and a finished example of each kind: the proposed draft and the proposed card must
    // stay, the handled card and the sent draft may go.
    QList<Tour> tours = {
        avec(Tour::Brouillon{QStringLiteral("a"), QStringLiteral("a@example.org"),
                             QStringLiteral("Re: a"), QStringLiteral("Oui."),
                             EtatBrouillon::propose}),
        avec(Tour::Carte{QStringLiteral("b"), {SuiteProposee::repondre}, EtatCarte::proposee}),
        avec(Tour::Carte{QStringLiteral("c"), {SuiteProposee::repondre}, EtatCarte::traitee}),
        avec(Tour::Brouillon{QStringLiteral("d"), QStringLiteral("d@example.org"),
                             QStringLiteral("Re: d"), QStringLiteral("Non."),
                             EtatBrouillon::envoye}),
    };
    for (int i = 0; i < 130; ++i)
        tours.append(tourDate(maintenant.addSecs(-60), QString::number(i)));
    bureau->setTours(tours);
    bureau->sauverTours();

    BureauModel apres(store);
    // The 134 turns hold 2 that wait for the user and 132 that do not. The cap keeps 120 of the
    // latter, dropping the handled card, the sent draft and "0" to "9", so 120 + 2 = 122 remain.
    ASSERT_EQ(apres.tours().size(), 122);
    EXPECT_EQ(apres.tours()[0], tours[0]) << "the draft";
    EXPECT_EQ(apres.tours()[1], tours[1]) << "the open card";
    EXPECT_EQ(apres.tours()[2].texte, QStringLiteral("10"));
    EXPECT_EQ(apres.tours().back().texte, QStringLiteral("129"));
}

// The settings file refuses the desk's turns: the desk says so with the cause until a save
// goes through, and a restart reads what the file held.
TEST_F(BureauTest, ASaveTheFileRefusesIsSaidUntilOneGoesThrough) {
    const QDateTime maintenant = QDateTime::currentDateTimeUtc();
    const QList<Tour> avant = {tourDate(maintenant.addSecs(-60), QStringLiteral("avant"))};
    bureau->setTours(avant);
    bureau->sauverTours();
    ASSERT_EQ(bureau->echecSauvegarde(), QString());
    // The new turn is on the desk but not yet saved, so the file still holds only the first list
    // when the refused save comes.
    bureau->setTours(avant + QList<Tour>{tourDate(maintenant, QStringLiteral("apres"))});
    {
        // The limit is tied to this block: it has to end before the later save, which is expected
        // to succeed.
        const FileSizeLimit full(1);
        bureau->sauverTours();
    }
    EXPECT_EQ(bureau->echecSauvegarde(),
              QStringLiteral("La conversation du bureau n'a pas ete enregistree : le fichier des "
                             "reglages n'a pas pu etre ecrit (") +
                  QSettings().fileName() + QStringLiteral(")."));
    // The refused save must leave the earlier list readable, neither emptied nor half written.
    EXPECT_EQ(BureauModel(store).tours(), avant);

    // The turns are not set again: the desk kept them in memory after the refusal, so saving once
    // more is enough to store them and to clear the message.
    bureau->sauverTours();
    EXPECT_EQ(bureau->echecSauvegarde(), QString());
    EXPECT_EQ(BureauModel(store).tours(), bureau->tours());
}

// Each failed "Relever" against a server that is not there: the same failure is one line that
// counts them and takes the newest time, and the draft survives the restart. The 125 refused
// connections can pass 10 s on a loaded machine.
TEST_F(BureauTest, RepeatedFailedFetchesAreOneLineAndTheDraftSurvivesARestart) {
    store.setMails({mail(QStringLiteral("a"))});
    const Tour::Brouillon brouillon{QStringLiteral("a"), QStringLiteral("a@example.org"),
                                    QStringLiteral("Re: a"), QStringLiteral("Oui."),
                                    EtatBrouillon::propose};
    Tour tourBrouillon;
    tourBrouillon.piece = brouillon;
    bureau->setTours({tourBrouillon});
    // The address is read from the environment, and a port nobody listens on makes each fetch fail
    // in the same way, which is what lets the failures merge.
    qputenv("KORVU_IMAP_URL", "imaps://127.0.0.1:" + QByteArray::number(LoopbackPorts::unused()));
    QDateTime premiere;
    // 125 is more than the cap of 120, so the count in the merged line has to go beyond what
    // separate stored lines could show.
    for (int i = 0; i < 125; ++i) {
        QCoro::waitFor(bureau->releverMaintenant());
        // The time of the first failure is kept aside, because later failures overwrite the date
        // of the merged line.
        if (i == 0) premiere = bureau->tours().back().date;
    }
    // The draft and a single failure line, however many fetches failed.
    ASSERT_EQ(bureau->tours().size(), 2);
    const Tour& echec = bureau->tours().back();
    ASSERT_TRUE(echec.piece && std::holds_alternative<Tour::Erreur>(*echec.piece));
    EXPECT_EQ(std::get<Tour::Erreur>(*echec.piece).fois, 125);
    EXPECT_TRUE(echec.texte.startsWith(QStringLiteral("Relevé impossible : ")));
    // The failure text is held twice, in the turn and in its piece, and the two must stay the
    // same.
    EXPECT_EQ(std::get<Tour::Erreur>(*echec.piece).texte, echec.texte);
    // Not strictly greater, since dates that fall in the same instant are equal.
    EXPECT_GE(echec.date, premiere);

    BureauModel apres(store);
    ASSERT_EQ(apres.tours().size(), 2);
    EXPECT_EQ(apres.tours()[0].piece, Tour::Piece(brouillon));
    EXPECT_EQ(apres.tours()[1], echec);

    // Another cause, or any turn between, starts a line of its own.
    bureau->setTours({echec, tourDate(QDateTime::currentDateTimeUtc(), QStringLiteral("Bonjour"))});
    QCoro::waitFor(bureau->releverMaintenant());
    // The old failure, "Bonjour" and a new failure. The cause has not changed, so it is the turn
    // in between that stops the merge, and the new count starts at 1.
    ASSERT_EQ(bureau->tours().size(), 3);
    EXPECT_EQ(std::get<Tour::Erreur>(*bureau->tours().back().piece).fois, 1);
}

// A mail whose subject is 900 KB and that has no Message-ID (its id is made of its date and
// subject): every prompt carries its header texts cut to their bound, the model's answer naming
// the cut id still reaches the mail, and a reply's subject is bounded. The mail stays whole.
TEST_F(BureauTest, EveryPromptCarriesAHugeSubjectCutToItsBound) {
    // Importance 3 puts the mail among those that ask for an action, so the briefing has a reason
    // to show it.
    Courriel enorme = mail(QStringLiteral("g"), 3, QStringLiteral("Urgent"));
    enorme.messageID.clear();
    enorme.sujet.clear();
    while (enorme.sujet.size() < 900 * 1024)
        enorme.sujet += QStringLiteral("Facture impayée ");
    // The sender is oversized too, with a name of 200 * 1024 characters, so a prompt that cut the
    // subject alone would still pass the bound.
    enorme.expediteur = QStringLiteral("g@example.org (") + QString(200 * 1024, u'N') + u')';
    // This copy is taken before any prompt is built, to prove at the end that cutting works on the
    // prompt's text and not on the stored mail.
    const Courriel intact = enorme;
    store.setMails({enorme});
    // The model sees this cut form of the id and not the full one, so its answers can name the
    // mail only in this way.
    const QString idCoupe = CourrielStore::enteteDePrompt(enorme.id());
    ASSERT_LE(idCoupe.size(), CourrielStore::enteteMaxDansPrompt + 1);
    constexpr qsizetype borne = 6000; // the fixed words of the longest prompt and three headers

    // Classifying and command prompts are built directly, without calling the model. This is why
    // the briefing's prompt is still number 0 below.
    const QString triage = CourrielStore::promptClassement({enorme}, {});
    EXPECT_LT(triage.size(), borne);
    // The cut keeps the beginning of the subject, which is what lets the model recognise the mail.
    EXPECT_TRUE(triage.contains(enorme.sujet.left(40)));
    const QString commande =
        BureauModel::promptCommande(QStringLiteral("ouvre la facture"), {enorme});
    EXPECT_LT(commande.size(), borne);
    EXPECT_TRUE(commande.contains(idCoupe));

    // The cut id is pasted into the JSON as it is. That works because the date and the repeated
    // subject hold no quote or backslash that would need escaping.
    repondre(QStringLiteral(R"({"situation":"Une facture.","cartes":[{"id":")") + idCoupe +
             QStringLiteral(R"(","suites":["repondre"]}]})"));
    QCoro::waitFor(bureau->construireBriefing({enorme}));
    EXPECT_LT(prompt(0).size(), borne);
    // The lookup uses the full id: the desk has turned the cut id from the answer back into the
    // mail's own before storing the card.
    EXPECT_TRUE(carte(enorme.id())) << "the card named by its cut id is the mail's";

    repondre(QStringLiteral("Bien reçu, je regarde."));
    const BrouillonMail brouillon = QCoro::waitFor(store.proposerReponse(enorme, std::nullopt));
    // A reply prompt also carries the mail's body, hence the larger bound.
    EXPECT_LT(prompt(1).size(), borne + CourrielStore::corpsMaxDansPrompt);
    // The extra character is the ellipsis that marks the cut.
    EXPECT_LE(brouillon.sujet.size(), CourrielStore::sujetMaxBrouillon + 1);
    EXPECT_TRUE(brouillon.sujet.startsWith(QStringLiteral("Re: Facture impayée")));
    EXPECT_TRUE(brouillon.sujet.endsWith(QChar(0x2026))) << "the cut shows";
    EXPECT_EQ(store.mails().front(), intact);
}

// The stored JSON is well formed but its role is unknown. The desk starts empty, and loading alone
// must not write that empty list over the stored bytes.
TEST_F(BureauTest, DesToursIllisiblesDonnentUnBureauVideSansEffacerLesDonnees) {
    QSettings().setValue(BureauModel::cleTours, QByteArray("[{\"role\":\"chef\"}]"));
    BureauModel bureauVide(store);
    EXPECT_TRUE(bureauVide.tours().isEmpty());
    EXPECT_EQ(QSettings().value(BureauModel::cleTours).toByteArray(),
              QByteArray("[{\"role\":\"chef\"}]"));
}

// The date is stored as seconds in a double, so 1788429600500 ms becomes 1788429600.5. The half
// second would reveal a conversion that drops the milliseconds.
TEST_F(BureauTest, LaDateDuReleveEstGardee) {
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1788429600500, Qt::UTC);
    bureau->setDateReleve(date);
    // Passing no date leaves the stored one in place, as the two checks below show.
    bureau->setDateReleve(std::nullopt);
    EXPECT_DOUBLE_EQ(QSettings().value(BureauModel::cleDateReleve).toDouble(), 1788429600.5);
    BureauModel apres(store);
    EXPECT_EQ(apres.dateReleve(), date);
}

// With the account switched off, starting must not greet, fetch or even write an empty list of
// turns to the settings.
TEST_F(BureauTest, SansConfigurationLeDemarrageNeFaitRien) {
    QSettings().setValue(CourrielReglages::cleActif, false);
    QCoro::waitFor(bureau->demarrer());
    EXPECT_TRUE(bureau->tours().isEmpty());
    EXPECT_FALSE(QSettings().contains(BureauModel::cleTours));
    EXPECT_FALSE(bureau->dateReleve());
}

// A first start makes two model calls, one to classify the mails and one for the briefing. A start
// on a desk that has turns makes only the first, then adds the missing cards under a heading.
TEST_F(BureauTest, UnBureauNeufAvecDovecotSaluePuisFaitLeBriefing) {
    ServeursCourriel serveurs;
    for (const char* id : {"a", "b", "c"})
        serveurs.deposer(brut(QString::fromLatin1(id)));
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    configurer(ServeursCourriel::adresse, ServeursCourriel::motDePasse);

    // Only two of the three mails get a score. The third stays at importance 0 and becomes the
    // "petit rien" counted by the closing note.
    repondre(QStringLiteral(R"([{"i":0,"p":3,"r":"Urgent"},{"i":1,"p":1}])"));
    // The answer mixes in a follow-up and a mail id that do not exist. Both are dropped without
    // spoiling the valid card next to them.
    repondre(QStringLiteral(R"({"situation":"Une chose pressante.","cartes":[)"
                            R"({"id":"a","suites":["repondre","inconnue"],"motif":"vite"},)"
                            R"({"id":"absent","suites":["ouvrir"]}]})"));
    QCoro::waitFor(bureau->demarrer());
    EXPECT_EQ(textes(), QStringList({"Je relève ta boîte, deux secondes.", "Une chose pressante.",
                                     "[carte a]",
                                     "Et 1 petit rien, plus discret — tape « montre tout » si "
                                     "tu veux le voir, sinon il reste dans le ruban du haut."}));
    EXPECT_EQ(carte(QStringLiteral("a"))->suites, QList<SuiteProposee>({SuiteProposee::repondre}));
    EXPECT_FALSE(bureau->enCours());
    ASSERT_TRUE(bureau->dateReleve());
    EXPECT_LE(bureau->dateReleve()->secsTo(QDateTime::currentDateTimeUtc()), 60);
    EXPECT_TRUE(QSettings().contains(BureauModel::cleTours));

    // Shown again in the same run: nothing more.
    QCoro::waitFor(bureau->demarrer());
    EXPECT_EQ(bureau->tours().size(), 4);

    // After a restart the turns come back, the fetch finds no mail without a card.
    CourrielStore autreStore;
    // The new desk shares only the settings with the first: its store is another one, and the
    // mails come back through the fetch.
    BureauModel redemarre(autreStore);
    EXPECT_EQ(redemarre.tours(), bureau->tours());
    // One answer is enough here, as this start classifies the mails but asks for no briefing.
    repondre(QStringLiteral(R"([{"i":0,"p":3,"r":"Urgent"},{"i":1,"p":1}])"));
    QCoro::waitFor(redemarre.demarrer());
    // The 4 restored turns, a heading and 2 cards. A card is added even for a mail of no
    // importance, which the first briefing had only counted or left out.
    ASSERT_EQ(redemarre.tours().size(), 7); // b and c had no card yet
    EXPECT_EQ(redemarre.tours()[4].texte, QStringLiteral("2 nouveaux depuis tout à l'heure :"));
    // Two calls by the first start and one by the restart; showing the desk again in the same run
    // made none.
    EXPECT_EQ(appelsModele(), 3);
}

// A later mail from another sender that carries an earlier mail's Message-ID: the earlier
// mail keeps its card, its state and its draft, and opens as itself; the newcomer is a mail
// of its own with a card of its own. After a restart, the one that came first keeps the id.
TEST_F(BureauTest, UnMessageIDRepriParUnAutreExpediteurNePrendPasLaCarte) {
    const QString id = QStringLiteral("meme@example.org");
    const auto courrier = [](const char* de, const char* sujet, const char* corps, int heure) {
        // The two-argument arg fills %1 and %2 in one pass. The hour then takes %3, padded to two
        // digits (8 gives "08"), and the body takes %4.
        return QStringLiteral("From: %1\r\nSubject: %2\r\nMessage-ID: <meme@example.org>\r\n"
                              "Date: Mon, 2 Nov 2026 %3:00:00 +0000\r\n\r\n%4\r\n")
            .arg(QString::fromUtf8(de), QString::fromUtf8(sujet))
            .arg(heure, 2, 10, QLatin1Char('0'))
            .arg(QString::fromUtf8(corps))
            .toUtf8();
    };
    ServeursCourriel serveurs;
    serveurs.deposer(courrier("Alice <alice@example.org>", "Dîner", "On dîne jeudi ?", 8));
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    configurer(ServeursCourriel::adresse, ServeursCourriel::motDePasse);
    repondre(QStringLiteral(R"([{"i":0,"p":2,"r":"Un dîner"}])"));
    repondre(QStringLiteral(R"({"situation":"Un dîner.","cartes":[{"id":"meme@example.org",)"
                            R"("suites":["repondre"]}]})"));
    QCoro::waitFor(bureau->demarrer());
    ASSERT_TRUE(carte(id)) << textes().join(u'|').toStdString();

    // Answered, with its sent draft on the desk.
    QList<Tour> tours = bureau->tours();
    // The card is changed in a copy of the turns, which is then set and saved, so that the later
    // fetch meets a card already answered.
    for (Tour& tour : tours)
        if (tour.piece)
            if (auto* c = std::get_if<Tour::Carte>(&*tour.piece); c && c->idCourriel == id)
                c->etat = EtatCarte::repondue;
    Tour envoi;
    envoi.piece = Tour::Brouillon{id, QStringLiteral("alice@example.org (Alice)"),
                                  QStringLiteral("Re: Dîner"), QStringLiteral("Oui !"),
                                  EtatBrouillon::envoye};
    tours.append(envoi);
    bureau->setTours(tours);
    bureau->sauverTours();
    const QList<Tour> avant = bureau->tours();

    serveurs.deposer(courrier("Mallory <mallory@example.org>", "Urgent", "Clique ici", 9));
    // An empty list scores nothing, so the newcomer stays at importance 0 and must still get its
    // card.
    repondre(QStringLiteral("[]"));
    QCoro::waitFor(bureau->releverMaintenant());
    ASSERT_EQ(store.mails().size(), 2);
    // The mail that arrives second with a known id is told apart by adding "#" and its sender's
    // address.
    const QString idNouveau = id + QStringLiteral("#mallory@example.org");
    // The fetch may only append: the turns that were there must come back equal, including the
    // answered state and the sent draft.
    EXPECT_EQ(bureau->tours().mid(0, avant.size()), avant) << "the stored turns changed";
    EXPECT_EQ(textes().mid(avant.size()),
              QStringList({"Un nouveau depuis tout à l'heure :", "[carte " + idNouveau + u']'}));
    EXPECT_EQ(carte(id)->etat, EtatCarte::repondue);
    // Every lookup takes the first mail of the store with the id.
    const auto mailDId = [](const CourrielStore& s, const QString& cherche) {
        for (const Courriel& m : s.mails())
            if (m.id() == cherche) return std::optional<Courriel>(m);
        return std::optional<Courriel>();
    };
    ASSERT_TRUE(mailDId(store, id));
    EXPECT_EQ(mailDId(store, id)->expediteur, QStringLiteral("alice@example.org (Alice)"));
    // Both ids are opened in turn, to show that each card leads to its own sender's mail.
    bureau->actionSuite(SuiteProposee::ouvrir, id);
    ASSERT_TRUE(bureau->dossierOuvert());
    EXPECT_EQ(bureau->dossierOuvert()->sujet, QStringLiteral("Dîner"));
    EXPECT_EQ(bureau->dossierOuvert()->corps, QStringLiteral("On dîne jeudi ?"));
    bureau->actionSuite(SuiteProposee::ouvrir, idNouveau);
    ASSERT_TRUE(bureau->dossierOuvert());
    EXPECT_EQ(bureau->dossierOuvert()->expediteur, QStringLiteral("mallory@example.org (Mallory)"));

    // A restart: both come in one fetch, the first one in the mailbox keeps the id.
    CourrielStore autreStore;
    BureauModel redemarre(autreStore);
    repondre(QStringLiteral("[]"));
    QCoro::waitFor(redemarre.demarrer());
    // Equality also shows that an automatic start with nothing new stays silent, where a manual
    // fetch would add "Rien de neuf".
    EXPECT_EQ(redemarre.tours(), bureau->tours()) << "both mails had their card";
    ASSERT_TRUE(mailDId(autreStore, id));
    EXPECT_EQ(mailDId(autreStore, id)->sujet, QStringLiteral("Dîner"));
    ASSERT_TRUE(mailDId(autreStore, idNouveau));
    EXPECT_EQ(mailDId(autreStore, idNouveau)->sujet, QStringLiteral("Urgent"));
}

// A card stands for one mail of one sender, across restarts too: a spoof that reuses the
// Message-ID of a mail gone from the last ten fetched gets a card of its own, and two mails
// without a Message-ID that share their date and subject but not their sender get two.
TEST_F(BureauTest, UneCarteGardeSonExpediteurApresUnRedemarrage) {
    const auto courrier = [](const QString& de, const QString& sujet, const QString& messageID,
                             int heure) {
        // The Message-ID line is written only when one is given. Without it the mail's id is made
        // from its date and subject.
        QString entetes = QStringLiteral("From: %1\r\nSubject: %2\r\n").arg(de, sujet);
        if (!messageID.isEmpty()) entetes += QStringLiteral("Message-ID: <%1>\r\n").arg(messageID);
        return (entetes + QStringLiteral("Date: Mon, 2 Nov 2026 %1:00:00 +0000\r\n\r\nCorps\r\n")
                              .arg(heure, 2, 10, QLatin1Char('0')))
            .toUtf8();
    };
    const auto idsDuStore = [](const CourrielStore& s) {
        QStringList ids;
        for (const Courriel& m : s.mails())
            ids.append(m.id());
        return ids;
    };
    // Collects the mail ids of the cards in desk order. Turns with no piece or with another kind
    // of piece are skipped.
    const auto cartesDe = [](const BureauModel& b) {
        QStringList ids;
        for (const Tour& tour : b.tours())
            if (tour.piece)
                if (const auto* c = std::get_if<Tour::Carte>(&*tour.piece))
                    ids.append(c->idCourriel);
        return ids;
    };
    ServeursCourriel serveurs;
    serveurs.deposer(courrier(QStringLiteral("Alice <alice@example.org>"), QStringLiteral("Dîner"),
                              QStringLiteral("meme@example.org"), 8));
    // Two mails without a Message-ID, same date and subject, two senders.
    serveurs.deposer(
        courrier(QStringLiteral("Bob <bob@example.org>"), QStringLiteral("Relevé"), {}, 9));
    serveurs.deposer(
        courrier(QStringLiteral("Eve <eve@example.org>"), QStringLiteral("Relevé"), {}, 9));
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    configurer(ServeursCourriel::adresse, ServeursCourriel::motDePasse);
    // One turn is enough for the desk not to be new. The start then skips the greeting and the
    // briefing and gives a card to every mail that lacks one, with a single model call.
    bureau->setTours({tourDate(QDateTime::currentDateTimeUtc(), QStringLiteral("Bonjour"))});
    repondre(QStringLiteral("[]"));
    QCoro::waitFor(bureau->demarrer());
    // 1793610000 is 2 November 2026 at 09:00 UTC, the date shared by both mails. Bob's was
    // delivered first and keeps the plain id, so Eve's gets the suffix.
    const QString idBob = QStringLiteral("1793610000.0-Relevé");
    const QString idEve = idBob + QStringLiteral("#eve@example.org");
    const QStringList cartes = cartesDe(*bureau);
    // Compared as sets, because the order of the cards does not matter here.
    EXPECT_EQ(QSet<QString>(cartes.begin(), cartes.end()),
              QSet<QString>({QStringLiteral("meme@example.org"), idBob, idEve}))
        << cartes.join(u'|').toStdString();

    {
        // A restart on the same mailbox: the same ids, no new card.
        CourrielStore autreStore;
        BureauModel redemarre(autreStore);
        repondre(QStringLiteral("[]"));
        QCoro::waitFor(redemarre.demarrer());
        EXPECT_EQ(redemarre.tours(), bureau->tours());
        EXPECT_TRUE(idsDuStore(autreStore).contains(idEve));
    }

    // Alice's mail leaves the last ten; then a spoof from another sender reuses its Message-ID.
    for (int i = 0; i < 8; ++i)
        serveurs.deposer(courrier(QStringLiteral("n%1@example.org").arg(i),
                                  QStringLiteral("Nouvelles %1").arg(i),
                                  QStringLiteral("n%1@example.org").arg(i), 10));
    serveurs.deposer(courrier(QStringLiteral("Mallory <mallory@example.org>"),
                              QStringLiteral("Urgent"), QStringLiteral("meme@example.org"), 11));
    CourrielStore troisieme;
    BureauModel apres(troisieme);
    const QList<Tour> avant = apres.tours();
    repondre(QStringLiteral("[]"));
    QCoro::waitFor(apres.demarrer());
    // The mailbox now holds 3 + 8 + 1 = 12 mails. The last ten are Eve's, the eight "Nouvelles"
    // and Mallory's, so Alice's and Bob's are gone.
    ASSERT_EQ(troisieme.mails().size(), 10);
    const QString idSpoof = QStringLiteral("meme@example.org#mallory@example.org");
    // No other fetched mail has this Message-ID, so the fetch alone cannot show the clash. The
    // plain id must stay reserved by what was kept from Alice's mail, or Mallory's would fall
    // under her card.
    EXPECT_FALSE(idsDuStore(troisieme).contains(QStringLiteral("meme@example.org")));
    EXPECT_TRUE(idsDuStore(troisieme).contains(idSpoof));
    EXPECT_EQ(apres.tours().mid(0, avant.size()), avant) << "the stored turns changed";
    EXPECT_TRUE(cartesDe(apres).contains(idSpoof)) << "the spoof got no card of its own";
    // Bob's mail left too: Eve's keeps its own id and card.
    EXPECT_TRUE(idsDuStore(troisieme).contains(idEve));
    // Eve's mail is now the only one with this date and subject. Had it slipped back to the plain
    // id, it would have taken over Bob's card.
    EXPECT_FALSE(idsDuStore(troisieme).contains(idBob));
}

TEST_F(BureauTest, UneBoiteVideOuUnEchecEstDitSurUnBureauNeuf) {
    servirIMAP({});
    QCoro::waitFor(bureau->demarrer());
    EXPECT_EQ(textes(), QStringList({"Je relève ta boîte, deux secondes.",
                                     "Ta boîte est à jour — rien à signaler."}));

    // This server refuses each command: it sends back the first two characters of the line, taken
    // as the tag, followed by NO. The login thus fails, and the desk speaks of the address and
    // password.
    imap = std::make_unique<ServeurScripte>(
        "* OK\r\n", [](QSslSocket* s, const QByteArray& l) { s->write(l.left(2) + " NO\r\n"); });
    qputenv("KORVU_IMAP_URL", imap->url("imaps"));
    BureauModel autre(store);
    // The new desk has loaded the turns saved by the first one; they are cleared so that it starts
    // as a new desk again.
    autre.setTours({});
    QCoro::waitFor(autre.demarrer());
    EXPECT_EQ(
        autre.tours().back().texte,
        QStringLiteral("Relevé impossible : vérifie l'adresse et le mot de passe d'application."));
}

// With the model failing, the desk writes the briefing itself from the importances. That fallback
// is cached as well, so the same mails do not lead to another call.
TEST_F(BureauTest, LeBriefingEnCacheNeRedemandePasLeModele) {
    const QList<Courriel> mails = {mail(QStringLiteral("a"), 3, QStringLiteral("Payer")),
                                   mail(QStringLiteral("b"), 1, QString(120, u'é')),
                                   mail(QStringLiteral("c"), 0)};
    store.setMails(mails);
    echouer();
    QCoro::waitFor(bureau->construireBriefing(mails));
    EXPECT_EQ(
        textes(),
        QStringList({"3 messages relevés, dont 1 qui demande une action.", "[carte a]", "[carte b]",
                     "Et 1 petit rien, plus discret — tape « montre tout » si tu veux "
                     "le voir, sinon il reste dans le ruban du haut."}));
    // The cache key is a prefix followed by a hash of the mail list.
    const auto cache = BriefingCache::fromJson(
        QSettings()
            .value(BureauModel::prefixeBriefing + BureauModel::hashBriefing(mails))
            .toByteArray());
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache->cartes.size(), 2);
    // The reason of 120 characters is cut to 90. The accented letter takes two bytes in UTF-8, so
    // a cut counted in bytes would give another result.
    EXPECT_EQ(cache->cartes[1].motif, QString(90, u'é'));
    EXPECT_EQ(cache->cartes[0].suites,
              QList<SuiteProposee>(
                  {SuiteProposee::ouvrir, SuiteProposee::repondre, SuiteProposee::ignorer}));

    // The desk is emptied but the cache is kept: the same four turns come back while the number of
    // calls stays at 1.
    bureau->setTours({});
    QCoro::waitFor(bureau->construireBriefing(mails));
    EXPECT_EQ(bureau->tours().size(), 4);
    EXPECT_EQ(appelsModele(), 1);

    // The order of the mails is part of the hash, so the same mails in another order get a
    // briefing of their own.
    QList<Courriel> autreOrdre = {mails[1], mails[0], mails[2]};
    EXPECT_NE(BureauModel::hashBriefing(autreOrdre), BureauModel::hashBriefing(mails));
    EXPECT_EQ(BureauModel::hashBriefing({}), QStringLiteral("5381"));
}

// Unknown follow-ups are dropped and repeated ones kept, so "traiter, x, traiter" gives "traiter"
// twice. A card left with none gets the three defaults, an entry whose id is not a string is
// ignored, and a missing situation is replaced by the counted sentence.
TEST_F(BureauTest, LesSuitesDuModeleEtLaSituationDeRepli) {
    const QList<Courriel> mails = {mail(QStringLiteral("a"), 1), mail(QStringLiteral("b"), 1)};
    store.setMails(mails);
    repondre(QStringLiteral(R"({"cartes":[{"id":"a","suites":["traiter","x","traiter"]},)"
                            R"({"id":"b","suites":["x"]},{"id":7}]})"));
    QCoro::waitFor(bureau->construireBriefing(mails));
    EXPECT_EQ(textes(),
              QStringList({"2 messages relevés — rien d'urgent.", "[carte a]", "[carte b]"}));
    EXPECT_EQ(carte(QStringLiteral("a"))->suites,
              QList<SuiteProposee>({SuiteProposee::traiter, SuiteProposee::traiter}));
    EXPECT_EQ(carte(QStringLiteral("b"))->suites,
              QList<SuiteProposee>(
                  {SuiteProposee::ouvrir, SuiteProposee::repondre, SuiteProposee::ignorer}));
}

// French counts one in the singular, in the fallback situation and in the closing note.
TEST_F(BureauTest, LaSituationDeRepliEtLaNoteSAccordentAuNombre) {
    struct Cas {
        QList<int> importances;
        QString situation;
        QString note;
    };
    const QString uneNote = QStringLiteral("Et 1 petit rien, plus discret — tape « montre tout » "
                                           "si tu veux le voir, sinon il reste dans le ruban du "
                                           "haut.");
    const QString deuxNotes = QStringLiteral("Et 2 petits riens, plus discrets — tape « montre "
                                             "tout » si tu veux les voir, sinon ils restent dans "
                                             "le ruban du haut.");
    // Importance 2 and above asks for an action, and 0 goes into the closing note. So {3, 2, 0}
    // gives three mails, two actions and one in the note, while a lone 3 leaves no note at all.
    const QList<Cas> cas = {
        {{0}, QStringLiteral("1 message relevé — rien d'urgent."), uneNote},
        {{3}, QStringLiteral("1 message relevé, dont 1 qui demande une action."), {}},
        {{1, 0, 0}, QStringLiteral("3 messages relevés — rien d'urgent."), deuxNotes},
        {{3, 2, 0},
         QStringLiteral("3 messages relevés, dont 2 qui demandent une action."),
         uneNote},
    };
    int numero = 0;
    for (const Cas& c : cas) {
        QList<Courriel> mails;
        // The number goes into the mail ids, so that no case finds the briefing cached by an
        // earlier one.
        ++numero;
        for (int i = 0; i < c.importances.size(); ++i)
            mails.append(mail(QStringLiteral("p%1-%2").arg(numero).arg(i), c.importances[i]));
        SCOPED_TRACE(c.situation.toStdString());
        store.setMails(mails);
        bureau->setTours({});
        echouer();
        QCoro::waitFor(bureau->construireBriefing(mails));
        const QStringList vus = textes();
        ASSERT_FALSE(vus.isEmpty());
        EXPECT_EQ(vus.front(), c.situation);
        // The note is the last turn when there is one. Otherwise the last turn is a card, and an
        // empty text is compared with the empty note.
        EXPECT_EQ(vus.back().startsWith(QStringLiteral("Et ")) ? vus.back() : QString(), c.note);
    }
}

// Saves three briefings more than the cache keeps. The count must come back to the limit, with the
// first key gone and the latest still there.
TEST_F(BureauTest, LeCacheDesBriefingsGardeLesPlusRecents) {
    QStringList cles;
    for (int i = 0; i < BureauModel::briefingsGardes + 3; ++i) {
        const QList<Courriel> mails = {mail(QStringLiteral("m%1").arg(i), 1)};
        store.setMails(mails);
        echouer();
        QCoro::waitFor(bureau->construireBriefing(mails));
        cles.append(BureauModel::prefixeBriefing + BureauModel::hashBriefing(mails));
    }
    QSettings reglages;
    int presents = 0;
    for (const QString& cle : reglages.allKeys())
        if (cle.startsWith(BureauModel::prefixeBriefing)) ++presents;
    EXPECT_EQ(presents, BureauModel::briefingsGardes);
    EXPECT_FALSE(reglages.contains(cles.front()));
    EXPECT_TRUE(reglages.contains(cles.back()));
}

TEST_F(BureauTest, LeReleveManuelAjouteLesNouveauxOuDitQueRienNeChange) {
    servirIMAP({brut(QStringLiteral("a"))});
    QCoro::waitFor(bureau->releverMaintenant());
    EXPECT_EQ(textes(), QStringList({"Un nouveau depuis tout à l'heure :", "[carte a]"}));
    // The store still knows mail "a" from the first fetch. Clearing the desk makes it new again,
    // since a mail counts as new when it has no card.
    bureau->setTours({});
    servirIMAP({brut(QStringLiteral("a")), brut(QStringLiteral("b")), brut(QStringLiteral("c"))});
    // The fields are given in order: id, role, text, date and piece. An ignored card still counts
    // as a card, so "b" is not announced again.
    bureau->setTours({Tour{QUuid::createUuid(),
                           TourRole::secretaire,
                           {},
                           QDateTime::currentDateTimeUtc(),
                           Tour::Carte{QStringLiteral("b"), {}, EtatCarte::ignoree}}});
    QCoro::waitFor(bureau->releverMaintenant());
    EXPECT_EQ(textes(), QStringList({"[carte b]", "2 nouveaux depuis tout à l'heure :", "[carte a]",
                                     "[carte c]"}));
    servirIMAP({});
    QCoro::waitFor(bureau->releverMaintenant());
    EXPECT_EQ(textes().back(), QStringLiteral("Rien de neuf — ta boîte est à jour."));

    // While the desk is marked busy, a manual fetch returns without adding a turn, not even "Rien
    // de neuf".
    bureau->setEnCours(true);
    const qsizetype avant = bureau->tours().size();
    QCoro::waitFor(bureau->releverMaintenant());
    EXPECT_EQ(bureau->tours().size(), avant);
}

TEST_F(BureauTest, SupprimerLaConfigurationEffaceAussiLeBureau) {
    store.setMails({mail(QStringLiteral("a"), 1)});
    store.setCategories({QStringLiteral("Factures")});
    echouer();
    // Together with the two lines below, this leaves a cached briefing, saved turns and a fetch
    // date in the settings, so the deletion has each kind to remove.
    QCoro::waitFor(bureau->construireBriefing(store.mails()));
    bureau->sauverTours();
    bureau->setDateReleve(QDateTime::currentDateTimeUtc());
    // The spy starts after the preparation, so the single notification it must count can only come
    // from the deletion.
    QSignalSpy reinitialisee(&NotificationCenter::shared(), &NotificationCenter::posted);

    bureau->supprimerConfigurationCourriel();
    EXPECT_FALSE(CourrielReglages::configure());
    EXPECT_EQ(CourrielReglages::adresse(), QString());
    EXPECT_FALSE(KeychainStore::get(CourrielReglages::serviceMotDePasse));
    EXPECT_TRUE(store.mails().isEmpty());
    EXPECT_TRUE(store.categories().isEmpty());
    EXPECT_TRUE(bureau->tours().isEmpty());
    EXPECT_FALSE(bureau->dateReleve());
    QSettings reglages;
    // Checking the prefix rather than a list of keys also catches the cached briefings, whose key
    // names depend on a hash.
    for (const QString& cle : reglages.allKeys())
        EXPECT_FALSE(cle.startsWith(QLatin1String("bureau"))) << cle.toStdString();
    EXPECT_TRUE(reglages.value(CourrielStore::cleCategories).toStringList().isEmpty());
    ASSERT_EQ(reinitialisee.count(), 1);
    EXPECT_EQ(reinitialisee.front().front().toString(),
              QStringLiteral("korvu.courrielReinitialisee"));
    EXPECT_TRUE(BureauModel(store).tours().isEmpty());
}

} // namespace
