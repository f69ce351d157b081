/*
 * Checks how CourrielStore asks the model to sort mails, applies the answer, remembers categories,
 * knocks for urgent mail and runs a fetch. A test sets the model's answer with repondre, then
 * awaits classer directly or relever, which fetches and then sorts. Notices reach
 * StubNotifications on their own time, so those tests wait for its signal. Fetches go to the real
 * servers or to a scripted IMAP one. QSettings is the state that outlives a store: tests write to
 * it before building one, and the last test edits it between two stores to imitate a restart.
 */
#include "mail/engine/CourrielStore.h"

#include "EnvironnementCourriel.h"
#include "ServeurScripte.h"
#include "ServeursCourriel.h"
#include "StubNotifications.h"
#include "agent/MemoireUtilisateur.h"
#include "core/AppPaths.h"
#include "fixtures/TestCertificate.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {

// The day alone decides which mail is newer, as the month and hour are fixed. Without a message
// id, a mail's id is built from its date and subject, which is why expected ids below can be
// written out: day 1 is 1793523600 seconds.
Courriel mail(const QString& sujet, int jour, const QString& messageID = {}) {
    Courriel m;
    m.expediteur = QStringLiteral("exp@example.org");
    m.sujet = sujet;
    m.apercu = QStringLiteral("Aperçu de ") + sujet;
    m.corps = m.apercu;
    m.date = QDateTime(QDate(2026, 11, jour), QTime(9, 0), Qt::UTC);
    m.messageID = messageID;
    return m;
}

QStringList sujets(const QList<Courriel>& mails) {
    QStringList liste;
    for (const Courriel& m : mails)
        liste.append(m.sujet);
    return liste;
}

using StoreTest = EnvironnementCourriel;

TEST_F(StoreTest, PromptDeTriAvecOuSansCategoriesEtMemoire) {
    const QList<Courriel> mails = {mail(QStringLiteral("Un"), 1), mail(QStringLiteral("Deux"), 2)};
    const QString sans = CourrielStore::promptClassement(mails, {});
    EXPECT_TRUE(sans.startsWith(QStringLiteral(
        "Classe ces e-mails pour leur destinataire. Catégories DÉJÀ utilisées : aucune. ")));
    // Mails are numbered from 0 in list order, and that number is what the model sends back as
    // "i".
    EXPECT_TRUE(sans.endsWith(
        QStringLiteral("--- e-mail 0 — de: exp@example.org — sujet: Un\nAperçu de Un\n"
                       "--- e-mail 1 — de: exp@example.org — sujet: Deux\nAperçu de Deux\n")));
    EXPECT_TRUE(CourrielStore::promptClassement(mails, {QStringLiteral("Factures")})
                    .contains(QStringLiteral("Catégories DÉJÀ utilisées : Factures. ")));

    // The data directory is created first so that the memory has somewhere to be written. The
    // write returns a value that is false on success, hence the inverted assertion.
    QDir().mkpath(AppPaths::dataDir());
    ASSERT_FALSE(MemoireUtilisateur::ecrire(QStringLiteral("Aime les chats.")));
    EXPECT_TRUE(CourrielStore::promptClassement(mails, {}).contains(QStringLiteral(
        "Ce que tu sais de cette personne (adapte le tri) : Aime les chats.\n\nCatégories")));
}

TEST_F(StoreTest, LeTriAppliqueLesObjetsEtTrieParImportancePuisDate) {
    CourrielStore store;
    const QList<Courriel> mails = {mail(QStringLiteral("A"), 1), mail(QStringLiteral("B"), 2),
                                   mail(QStringLiteral("C"), 3), mail(QStringLiteral("D"), 4),
                                   mail(QStringLiteral("E"), 5)};
    const QString longue(200, u'r');
    // The array is wrapped in prose and a code fence, and mixes numbers with numbers in quotes.
    // Importances are clamped to 0..3, so 7 becomes 3 and -1 becomes 0. Index 5 is one past the
    // five mails and is ignored, and mail 4 gets no object at all.
    repondre(QStringLiteral("Voici :\n```json\n[") +
             QStringLiteral(R"({"i":"0","c":"Factures","p":7,"r":"payer"},)") +
             QStringLiteral(R"({"i":1,"c":"Perso","p":-1},)") +
             QStringLiteral(R"({"i":2,"c":"","p":"2","r":"%1"},)").arg(longue) +
             QStringLiteral(R"({"i":5,"c":"Hors","p":3},)") +
             QStringLiteral(R"({"i":3,"c":"Perso","p":2})") + QStringLiteral("]\n```"));
    const QList<Courriel> tries = QCoro::waitFor(store.classer(mails));
    // A has 3. D and C both have 2, and D is a day newer. E and B both have 0, with E on day 5
    // ahead of B on day 2.
    EXPECT_EQ(sujets(tries), QStringList({"A", "D", "C", "E", "B"}));
    EXPECT_EQ(tries[0].importance, 3);
    EXPECT_EQ(tries[0].categorie, QStringLiteral("Factures"));
    EXPECT_EQ(tries[0].raisonImportance, QStringLiteral("payer"));
    EXPECT_EQ(tries[2].categorie, QString()) << "an empty category changes nothing";
    // The reason was 200 characters long and is cut to 160.
    EXPECT_EQ(tries[2].raisonImportance.size(), 160);
    EXPECT_EQ(tries[3].importance, 0) << "no object: routine";
    EXPECT_EQ(tries[4].importance, 0) << "-1 is clamped to 0";
    // "Hors" came with an index outside the list, so it is not remembered; "Perso" was given twice
    // and is kept once.
    EXPECT_EQ(store.categories(), QStringList({"Factures", "Perso"}));
    EXPECT_EQ(QSettings().value(CourrielStore::cleCategories).toStringList(),
              QStringList({"Factures", "Perso"}));
    EXPECT_TRUE(prompt(0).contains(QStringLiteral("--- e-mail 4 — de: ")));
    EXPECT_EQ(serveurModele.requests(QStringLiteral("/api/chat"))
                  .front()
                  .json()
                  .value(QLatin1String("model"))
                  .toString(),
              CourrielStore::modele);
}

TEST_F(StoreTest, LesCategoriesGardentLesDixDernieresParOrdreAlphabetique) {
    QStringList douze;
    for (char c = 'a'; c < 'a' + 12; ++c)
        douze.append(QStringLiteral("Cat %1").arg(QChar(c)));
    // Twelve categories are written straight to the settings, two more than are kept, to show that
    // loading does not shorten the list.
    QSettings().setValue(CourrielStore::cleCategories, douze);
    CourrielStore store;
    EXPECT_EQ(store.categories(), douze);
    repondre(QStringLiteral(R"({"i":0,"c":"Alpha","p":1})"));
    QCoro::waitFor(store.classer({mail(QStringLiteral("x"), 1)}));
    // Adding Alpha makes thirteen, and the last ten in alphabetical order are kept. Alpha sorts
    // first, so it is dropped at once along with "Cat a" and "Cat b", leaving "Cat c" to "Cat l".
    EXPECT_EQ(store.categories(), douze.mid(2));
}

TEST_F(StoreTest, UnModeleEnPanneLaisseLesMailsNonClassesDansLOrdreDuReleve) {
    StubNotifications stub;
    CourrielStore store;
    echouer();
    const QList<Courriel> mails = {mail(QStringLiteral("Vieux"), 1),
                                   mail(QStringLiteral("Neuf"), 2)};
    const QList<Courriel> resultat = QCoro::waitFor(store.classer(mails));
    // When the call itself fails the list comes back untouched, oldest first as it was given,
    // without even the sort by date.
    EXPECT_EQ(resultat, mails);
    EXPECT_TRUE(store.categories().isEmpty());

    // An answer without any object is not a failure: the mails stay at importance 0 and the sort
    // still runs, so the order flips.
    repondre(QStringLiteral("Je ne sais pas."));
    const QList<Courriel> sansObjet = QCoro::waitFor(store.classer(mails));
    EXPECT_EQ(sujets(sansObjet), QStringList({"Neuf", "Vieux"})) << "still sorted, newest first";
    EXPECT_TRUE(stub.recues().isEmpty());
}

TEST_F(StoreTest, UneSeuleNotificationPourLeMailUrgentLePlusRecentEchappee) {
    StubNotifications stub;
    ASSERT_TRUE(stub.enService());
    CourrielStore store;
    // Both mails reach importance 3, but only the newer, index 1, is announced. Its notice is
    // identified by its message id.
    repondre(QStringLiteral(R"([{"i":0,"p":3,"r":"Fraude <b>suspectée</b> & compte"},)"
                            R"({"i":1,"p":3,"r":"Autre"}])"));
    // The spy has to exist before the sort starts, or a quick notice would go unrecorded.
    QSignalSpy recue(&stub, &StubNotifications::recue);
    QCoro::waitFor(store.classer(
        {mail(QString(), 1), mail(QStringLiteral("Plus récent"), 2, QStringLiteral("neuf@x"))}));
    ASSERT_TRUE(recue.wait(20000));
    ASSERT_EQ(stub.recues().size(), 1);
    EXPECT_EQ(stub.recues()[0].titre, QStringLiteral("Korvu frappe à la porte"));
    EXPECT_EQ(stub.recues()[0].identifiant, QStringLiteral("korvu-courriel-neuf@x"));
    EXPECT_EQ(stub.recues()[0].corps,
              QStringLiteral("Plus récent — Autre Ouvre Korvu pour le résumé et la discussion."));

    // With no subject a fixed title stands in, and the model's text is escaped so that its tags
    // show as text and are not read as markup.
    repondre(QStringLiteral(R"({"i":0,"p":3,"r":"Fraude <b>suspectée</b> & compte"})"));
    QCoro::waitFor(store.classer({mail(QString(), 1)}));
    ASSERT_TRUE(recue.wait(20000));
    EXPECT_EQ(stub.recues()[1].corps,
              QStringLiteral("E-mail important — Fraude &lt;b&gt;suspectée&lt;/b&gt; &amp; "
                             "compte Ouvre Korvu pour le résumé et la discussion."));
    // Neither a message id nor a subject is present, so the identifier ends with the date in
    // seconds and a bare dash.
    EXPECT_EQ(stub.recues()[1].identifiant, QStringLiteral("korvu-courriel-1793523600.0-"));
}

// An override from the subject and an unclosed one from the model's reason: the notification
// carries neither, so neither a file name nor our own closing sentence is drawn reversed.
TEST_F(StoreTest, AnUrgentNotificationCarriesNoFormatControl) {
    StubNotifications stub;
    ASSERT_TRUE(stub.enService());
    CourrielStore store;
    QSignalSpy recue(&stub, &StubNotifications::recue);
    // An escape of this form takes exactly four hexadecimal digits, so the f of "fdp" stays a
    // letter. The controls are removed, not replaced by spaces, which is why "payer" and "x" end
    // up joined.
    const QString sujet = QStringLiteral("Facture \u202Efdp.exe\u202C \u200Bpayer\u2066x\u2069");
    // In a raw string the escape is left as typed, so it is the JSON parser that turns it into the
    // control character.
    repondre(QStringLiteral(R"({"i":0,"p":3,"r":"pirate \u202Eexe.fdp"})"));
    QCoro::waitFor(store.classer({mail(sujet, 1, QStringLiteral("a\u202Eb@x"))}));
    // The notice may already have come while the sort was awaited, and wait only counts signals
    // emitted after it begins, so the spy is looked at first.
    ASSERT_TRUE(!recue.isEmpty() || recue.wait(20000));
    ASSERT_EQ(stub.recues().size(), 1);
    const StubNotifications::Recue& notification = stub.recues()[0];
    EXPECT_EQ(notification.corps, QStringLiteral("Facture fdp.exe payerx — pirate exe.fdp Ouvre "
                                                 "Korvu pour le résumé et la discussion."));
    // The title and body are scanned character by character, and a failure prints the code in
    // hexadecimal because the character itself is invisible.
    for (const QString& texte : {notification.titre, notification.corps})
        for (const QChar c : texte)
            EXPECT_NE(c.category(), QChar::Other_Format) << std::hex << int(c.unicode());
}

TEST_F(StoreTest, AnUrgentMailWithAHugeSubjectKnocksWithItsHead) {
    StubNotifications stub;
    ASSERT_TRUE(stub.enService());
    CourrielStore store;
    QSignalSpy recue(&stub, &StubNotifications::recue);
    QString sujet;
    // The text grows past 900 × 1024 characters, so the notice can only stay short if the store
    // cuts it.
    while (sujet.size() < 900 * 1024)
        sujet += QStringLiteral("Compte bloqué ");
    // No message id is given on purpose: the identifier then has to be made from the huge subject.
    Courriel enorme = mail(sujet, 1);
    repondre(QStringLiteral(R"({"i":0,"p":3,"r":"Urgent"})"));
    QCoro::waitFor(store.classer({enorme}));
    ASSERT_TRUE(!recue.isEmpty() || recue.wait(20000));
    ASSERT_EQ(stub.recues().size(), 1);
    const QString corps = stub.recues()[0].corps;
    EXPECT_TRUE(corps.startsWith(sujet.left(40)));
    EXPECT_LT(corps.size(), 500);
    EXPECT_LT(stub.recues()[0].identifiant.size(), 400) << "an id made of the subject is cut too";
}

TEST_F(StoreTest, OnlyAnImportanceAboveTwoKnocks) {
    StubNotifications stub;
    ASSERT_TRUE(stub.enService());
    CourrielStore store;
    QSignalSpy recue(&stub, &StubNotifications::recue);
    // An absent notice gives nothing to wait for, so a second mail that does knock marks the point
    // where the check can be made.
    repondre(QStringLiteral(R"({"i":0,"p":2,"r":"A relancer"})"));
    QCoro::waitFor(store.classer({mail(QStringLiteral("Deux"), 1, QStringLiteral("deux@x"))}));
    repondre(QStringLiteral(R"({"i":0,"p":3,"r":"Urgent"})"));
    QCoro::waitFor(store.classer({mail(QStringLiteral("Trois"), 2, QStringLiteral("trois@x"))}));

    // Notices arrive in the order they were posted: a notice for the first would come first.
    ASSERT_TRUE(!recue.isEmpty() || recue.wait(20000));
    ASSERT_GE(stub.recues().size(), 1);
    EXPECT_EQ(stub.recues()[0].identifiant, QStringLiteral("korvu-courriel-trois@x"));
}

TEST_F(StoreTest, SansConfigurationRienNeSePasse) {
    // A switched-off account makes a fetch do nothing quietly: no busy state is signalled and no
    // error is set.
    QSettings().setValue(CourrielReglages::cleActif, false);
    CourrielStore store;
    QSignalSpy enCours(&store, &CourrielStore::enCoursChanged);
    QCoro::waitFor(store.relever());
    EXPECT_EQ(enCours.count(), 0);
    EXPECT_FALSE(store.message());
}

TEST_F(StoreTest, ReleveAvecDovecotPuisEchecQuiGardeLesMails) {
    ServeursCourriel serveurs;
    for (int n = 1; n <= 3; ++n)
        serveurs.deposer(QStringLiteral("From: a%1@example.org\r\nSubject: Sujet %1\r\n"
                                        "Date: %1 Nov 2026 10:00:00 +0000\r\n\r\nCorps %1\r\n")
                             .arg(n)
                             .toUtf8());
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    configurer(ServeursCourriel::adresse, ServeursCourriel::motDePasse);
    CourrielStore store;
    // Only index 0 is classified. It is "Sujet 1", the first mail deposited, which therefore leads
    // despite being the oldest; the other two stay at 0 and follow newest first.
    repondre(QStringLiteral(R"([{"i":0,"c":"Travail","p":2,"r":"Réunion"}])"));
    QCoro::waitFor(store.relever());
    EXPECT_FALSE(store.enCours());
    EXPECT_FALSE(store.message());
    EXPECT_EQ(sujets(store.mails()), QStringList({"Sujet 1", "Sujet 3", "Sujet 2"}));
    EXPECT_EQ(store.mails()[0].categorie, QStringLiteral("Travail"));

    // A wrong password makes the second fetch fail at login, with the mails of the first still in
    // the store.
    KeychainStore::set(QStringLiteral("faux"), CourrielReglages::serviceMotDePasse);
    QCoro::waitFor(store.relever());
    EXPECT_EQ(
        store.message(),
        QStringLiteral("Relevé impossible : vérifie l'adresse et le mot de passe d'application."));
    EXPECT_EQ(store.mails().size(), 3);
    EXPECT_FALSE(store.enCours());
    // The single call is that of the first fetch; a failed one stops before sorting.
    EXPECT_EQ(appelsModele(), 1);
}

TEST_F(StoreTest, UnSecondReleveRejointCeluiEnCoursEtUneBoiteVideNAppellePasLeModele) {
    TestCertificate::trustInProcess();
    // The script answers by command tag: the first command is accepted and the second reports a
    // mailbox with no mail.
    ServeurScripte imap("* OK\r\n", [](QSslSocket* s, const QByteArray& ligne) {
        if (ligne.startsWith("a1")) s->write("a1 OK\r\n");
        if (ligne.startsWith("a2")) s->write("* 0 EXISTS\r\na2 OK\r\n");
    });
    qputenv("KORVU_IMAP_URL", imap.url("imaps"));
    CourrielStore store;
    // The store starts with one mail, so an empty list afterwards shows that the fetch replaced
    // it.
    store.setMails({mail(QStringLiteral("ancien"), 1)});
    // A QCoro task starts running when it is called, not when it is awaited, so the first fetch is
    // already under way when the second is asked for.
    auto premier = store.relever();
    auto second = store.relever();
    QCoro::waitFor(std::move(premier));
    QCoro::waitFor(std::move(second));
    qunsetenv("KORVU_IMAP_URL");
    // Two calls but one connection: the second waited on the first and did not open its own.
    EXPECT_EQ(imap.connexions(), 1);
    EXPECT_TRUE(store.mails().isEmpty());
    EXPECT_EQ(appelsModele(), 0);
}

// A deleted configuration stops the fetch under way: nothing it brings back refills the store.
TEST_F(StoreTest, AnAbandonedFetchKeepsNothingOfWhatItBringsBack) {
    ServeursCourriel serveurs;
    serveurs.deposer(QByteArrayLiteral("From: a@example.org\r\nSubject: Sujet\r\n"
                                       "Date: 1 Nov 2026 10:00:00 +0000\r\n\r\nCorps\r\n"));
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    configurer(ServeursCourriel::adresse, ServeursCourriel::motDePasse);
    CourrielStore store;
    repondre(QStringLiteral(R"([{"i":0,"c":"Travail","p":1}])"));
    auto releve = store.relever();
    ASSERT_TRUE(store.enCours());
    // This second caller waits on the same fetch, and abandoning that fetch must release it too.
    auto attente = store.relever();
    store.abandonnerReleve();
    // The busy state drops at once, before either task has been awaited.
    EXPECT_FALSE(store.enCours());
    QCoro::waitFor(std::move(attente));
    // The abandoned task is still awaited to its end, so the checks below run after anything it
    // could bring back.
    QCoro::waitFor(std::move(releve));
    EXPECT_TRUE(store.mails().isEmpty());
    EXPECT_FALSE(store.enCours());
    EXPECT_FALSE(store.message());
    // A model answer was ready but not asked for: the abandoned fetch does not go on to sorting.
    EXPECT_EQ(appelsModele(), 0);
}

} // namespace

// The first sender of an id keeps it across restarts, for a while after the last fetch that
// brought its mail; an unreadable record is as none.
TEST_F(StoreTest, LePremierExpediteurDUnIdLeGardeApresUnRedemarrage) {
    struct Cas {
        const char* nom;
        QByteArray enregistre; // "" for the record that the first store writes
        qint64 ageHeures;
        bool distingue;
    };
    // The first two cases place the time limit somewhere between 24 and 96 hours. The last is
    // valid JSON whose entry has one element, where a usable one also holds a time.
    const QList<Cas> cas = {{"hier", {}, 24, true},
                            {"il y a quatre jours", {}, 96, false},
                            {"illisible", "pas du json", 0, false},
                            {"mal forme", R"({"x":["a"]})", 0, false}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // The cases share the settings, so a record left by the previous one would decide the
        // next.
        QSettings().remove(CourrielStore::cleTitulaires);
        Courriel alice = mail(QStringLiteral("Dîner"), 1);
        alice.expediteur = QStringLiteral("alice@example.org (Alice)");
        // The copy has the same date and subject and no message id, so both mails would get the
        // same id; only the sender differs.
        Courriel mallory = alice;
        mallory.expediteur = QStringLiteral("Mallory@Example.org");
        if (c.enregistre.isEmpty()) {
            // This store is destroyed at the end of the block, so the next one has only the
            // settings to learn from.
            CourrielStore premier;
            QList<Courriel> recus{alice};
            premier.distinguer(recus);
            EXPECT_TRUE(recus[0].distinction.isEmpty());
            // Aged as if fetched that long ago.
            QJsonObject titulaires =
                QJsonDocument::fromJson(
                    QSettings().value(CourrielStore::cleTitulaires).toByteArray())
                    .object();
            ASSERT_EQ(titulaires.size(), 1);
            const QString cle = titulaires.keys().front();
            QJsonArray entree = titulaires.value(cle).toArray();
            // The second element is the time of the last fetch in seconds. For 24 hours it is
            // moved back by 86400. It is stored as a double because JSON has a single number type.
            entree[1] = double(QDateTime::currentSecsSinceEpoch() - c.ageHeures * 3600);
            titulaires.insert(cle, entree);
            QSettings().setValue(CourrielStore::cleTitulaires,
                                 QJsonDocument(titulaires).toJson(QJsonDocument::Compact));
        } else {
            QSettings().setValue(CourrielStore::cleTitulaires, c.enregistre);
        }
        CourrielStore apres;
        QList<Courriel> recus{mallory};
        apres.distinguer(recus);
        EXPECT_EQ(recus[0].distinction,
                  c.distingue ? QStringLiteral("mallory@example.org") : QString());
        // The distinction is appended to the id after a "#", which keeps the two senders' mails
        // apart.
        EXPECT_EQ(recus[0].id(), c.distingue
                                     ? QStringLiteral("1793523600.0-Dîner#mallory@example.org")
                                     : QStringLiteral("1793523600.0-Dîner"));
    }
}
