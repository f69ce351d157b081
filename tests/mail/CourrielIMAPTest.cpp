/*
 * Checks how a mailbox is fetched: relever for the whole session, executer for one command and its
 * reply, statutOK for the status word. One group stores raw messages in a real server before
 * starting it, then compares the decoded Courriel objects. The other sends relever to a scripted
 * server through KORVU_IMAP_URL; its handlers recognise commands by tag, a1 for sign-in, a2 for
 * SELECT, a3 for FETCH and a4 for LOGOUT, or by the command's name. Size and time limits are
 * process-wide variables, so a test sets them before it calls relever.
 */
#include "mail/engine/CourrielIMAP.h"

#include "ServeurScripte.h"
#include "ServeursCourriel.h"
#include "fixtures/TestCertificate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace CourrielIMAP;
using Code = ErreurCourriel::Code;

QByteArray fixture(const char* nom) {
    QFile fichier(QStringLiteral(KORVU_MAIL_FIXTURES "/") + QString::fromLatin1(nom));
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// n is also the day of November, so it has to stay between 1 and 30. The weekday stays Mon for
// each n, yet the first test expects the dates to be read from day, month and year.
QByteArray numero(int n) {
    return QStringLiteral("From: Expediteur %1 <exp%1@example.org>\r\n"
                          "To: moi@example.org\r\n"
                          "Subject: Message %1\r\n"
                          "Date: Mon, %1 Nov 2026 10:00:00 +0000\r\n"
                          "Message-ID: <m%1@example.org>\r\n"
                          "\r\n"
                          "Corps du message %1.\r\n")
        .arg(n)
        .toUtf8();
}

Releve releverMoi(int limite = 10, const QString& motDePasse = ServeursCourriel::motDePasse) {
    return QCoro::waitFor(relever(ServeursCourriel::adresse, motDePasse, limite));
}

TEST(ReleveDovecot, LesDixPlusRecentsDeVingtCinqSansLesMarquerLus) {
    ServeursCourriel serveurs;
    for (int n = 1; n <= 25; ++n)
        serveurs.deposer(numero(n));
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();

    const Releve releve = releverMoi();
    ASSERT_FALSE(releve.erreur) << serveurs.journal().toStdString();
    ASSERT_EQ(releve.mails.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const Courriel& mail = releve.mails[i];
        // The ten newest come back oldest first: 25 - 10 + 1 = 16, so mails[0] is message 16 and
        // mails[9] is message 25.
        const int n = 16 + i;
        EXPECT_EQ(mail.sujet, QStringLiteral("Message %1").arg(n));
        EXPECT_EQ(mail.expediteur, QStringLiteral("exp%1@example.org (Expediteur %1)").arg(n));
        EXPECT_EQ(mail.messageID, QStringLiteral("m%1@example.org").arg(n));
        EXPECT_EQ(mail.id(), mail.messageID);
        EXPECT_EQ(mail.corps, QStringLiteral("Corps du message %1.").arg(n));
        EXPECT_EQ(mail.date, QDateTime(QDate(2026, 11, n), QTime(10, 0), Qt::UTC));
    }
    // Fetching must leave the \Seen flag alone, which is why the command uses BODY.PEEK, as a
    // scripted test below checks.
    EXPECT_EQ(serveurs.nombreVus(), 0);
}

TEST(ReleveDovecot, MoinsDeMessagesQueLaLimiteEtBoiteVide) {
    ServeursCourriel serveurs;
    for (int n = 1; n <= 3; ++n)
        serveurs.deposer(numero(n));
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    const Releve releve = releverMoi();
    ASSERT_FALSE(releve.erreur);
    ASSERT_EQ(releve.mails.size(), 3);
    EXPECT_EQ(releve.mails.front().sujet, QStringLiteral("Message 1"));

    // The first set of servers is still alive and holds three messages. releverMoi names no
    // server, so the empty result also shows that the set started last is the one reached.
    ServeursCourriel vides;
    ASSERT_TRUE(vides.demarrer()) << vides.journal().toStdString();
    const Releve rien = releverMoi();
    EXPECT_FALSE(rien.erreur);
    EXPECT_TRUE(rien.mails.isEmpty());
}

TEST(ReleveDovecot, LesMessagesMIMESontDecodes) {
    ServeursCourriel serveurs;
    serveurs.deposer(fixture("multipart.eml"));
    serveurs.deposer("Subject: sans expediteur\r\n\r\nrefuse\r\n");
    serveurs.deposer(fixture("latin1.eml"));
    serveurs.deposer(fixture("base64.eml"));
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    const Releve releve = releverMoi();
    ASSERT_FALSE(releve.erreur);
    ASSERT_EQ(releve.mails.size(), 3) << "the message without sender is left out";

    // Four messages were stored and the second is left out, so the indexes here no longer match
    // the order of the calls above: mails[1] is latin1.eml and mails[2] is base64.eml.
    const Courriel& fete = releve.mails[0];
    EXPECT_EQ(fete.expediteur, QStringLiteral("elodie@example.org (Élodïe)"));
    EXPECT_EQ(fete.sujet, QStringLiteral("Programme de la fête à Noël"));
    EXPECT_EQ(fete.corps,
              QStringLiteral("Bonjour à tous,\n\nLa fête commence à 19 h -- venez nombreux =)"));
    EXPECT_EQ(fete.corpsHTML, QStringLiteral("<p>Bonjour à tous,</p>"));

    const Courriel& devis = releve.mails[1];
    EXPECT_EQ(devis.expediteur, QStringLiteral("rene@example.org (Rene Dupont)"));
    EXPECT_EQ(devis.sujet, QStringLiteral("Devis définitif"));
    EXPECT_EQ(devis.corps, QStringLiteral("Voici le devis définitif : 1 250 EUR hors taxes.\n"
                                          "Réponse souhaitée avant vendredi."));
    EXPECT_EQ(devis.date, QDateTime(QDate(2026, 12, 2), QTime(14, 0), Qt::UTC));

    const Courriel& facture = releve.mails[2];
    EXPECT_EQ(facture.corps, QStringLiteral("Votre facture de décembre est disponible."));
    EXPECT_EQ(facture.id(), QStringLiteral("1796284800.0-Votre facture"));
}

TEST(ReleveDovecot, UnMessageTropGrandEstCoupeAvecUneNoteEtLesAutresGardes) {
    const qint64 avant = tailleLitteralMax;
    tailleLitteralMax = 64 * 1024;
    ServeursCourriel serveurs;
    serveurs.deposer(numero(1));
    QByteArray gros = numero(2);
    // Dropping the last CRLF lets the loop join its lines straight on, with no blank line before
    // Ligne 0. The loop adds 114,890 bytes, well past the 65,536 allowed, so the cut falls before
    // Ligne 3999.
    gros.chop(2);
    for (int i = 0; i < 4000; ++i)
        gros += "\r\nLigne " + QByteArray::number(i) + " du gros message.";
    gros += "\r\n";
    serveurs.deposer(gros);
    serveurs.deposer(numero(3));
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    const Releve releve = releverMoi();
    // Read while the lowered limit still applies, so that it matches the text built during the
    // fetch even if the wording depends on the limit.
    const QString note = noteTronque();
    // Restored before the assertions: ASSERT leaves the function at once and would otherwise pass
    // the lowered limit on to later tests.
    tailleLitteralMax = avant;
    ASSERT_FALSE(releve.erreur);
    ASSERT_EQ(releve.mails.size(), 3);
    EXPECT_EQ(releve.mails[0].corps, QStringLiteral("Corps du message 1."));
    EXPECT_EQ(releve.mails[2].corps, QStringLiteral("Corps du message 3."));
    const Courriel& coupe = releve.mails[1];
    EXPECT_EQ(coupe.sujet, QStringLiteral("Message 2"));
    EXPECT_TRUE(coupe.corps.startsWith(QStringLiteral("Corps du message 2.\nLigne 0 du gros")));
    EXPECT_TRUE(coupe.corps.endsWith(u'\n' + note)) << coupe.corps.right(200).toStdString();
    EXPECT_FALSE(coupe.corps.contains(QStringLiteral("Ligne 3999")));
}

TEST(ReleveDovecot, UnMauvaisMotDePasseDonneLErreurDAuthentification) {
    ServeursCourriel serveurs;
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    const Releve releve = releverMoi(10, QStringLiteral("faux"));
    ASSERT_TRUE(releve.erreur);
    EXPECT_EQ(releve.erreur->code, Code::userAuthenticationRequired);
}

// The fault tests talk to a scripted server.
class ReleveScripte : public testing::Test {
protected:
    void SetUp() override { TestCertificate::trustInProcess(); }
    // Without this, a later test in the same process would still be sent to the port of a server
    // that no longer exists.
    void TearDown() override { qunsetenv("KORVU_IMAP_URL"); }
    // relever takes no host, so this variable is the way to redirect it. It has to be set before
    // relever is called, and a second call replaces the first target.
    static void viser(const ServeurScripte& serveur) {
        qputenv("KORVU_IMAP_URL", serveur.url("imaps"));
    }
};

TEST_F(ReleveScripte, LimiteNulleOuValeurAvecSautDeLigneSansConnexion) {
    ServeurScripte serveur("* OK\r\n", {});
    viser(serveur);
    EXPECT_TRUE(
        QCoro::waitFor(relever(QStringLiteral("a@b.org"), QStringLiteral("x"), 0)).mails.isEmpty());
    // The password is written inside the LOGIN line. Sent raw, the CRLF in the first value would
    // end that command and turn the rest into a second one, a2 DELETE INBOX. A lone LF and a NUL
    // are refused too.
    for (const QString& motDePasse : {QStringLiteral("x\r\na2 DELETE INBOX"),
                                      QStringLiteral("x\ny"), QStringLiteral("x") + QChar(0)}) {
        const Releve releve = QCoro::waitFor(relever(QStringLiteral("a@b.org"), motDePasse, 10));
        ASSERT_TRUE(releve.erreur);
        EXPECT_EQ(releve.erreur->code, Code::valeurRefusee);
    }
    // The address goes into the sign-in command as well.
    for (const QString& adresse :
         {QStringLiteral("a@b.org\r\na2 DELETE INBOX"), QStringLiteral("a@b.org\rx"),
          QStringLiteral("a@b.org\nx"), QStringLiteral("a@b.org") + QChar(0)}) {
        const Releve releve = QCoro::waitFor(relever(adresse, QStringLiteral("x"), 10));
        ASSERT_TRUE(releve.erreur);
        EXPECT_EQ(releve.erreur->code, Code::valeurRefusee);
    }
    EXPECT_EQ(serveur.connexions(), 0);
}

TEST_F(ReleveScripte, LeMotDePasseEstEnvoyeEchappe) {
    ServeurScripte serveur("* OK\r\n", [](QSslSocket* s, const QByteArray& ligne) {
        s->write(ligne.left(2) + " NO non\r\n");
    });
    viser(serveur);
    // Quotes and backslashes each gain a backslash inside the quoted string, so p"a\ss leaves as
    // p\"a\\ss. The server refuses the sign-in, but only the line it received matters here.
    QCoro::waitFor(relever(QStringLiteral("a@b.org"), QStringLiteral("p\"a\\ss"), 10));
    ASSERT_FALSE(serveur.lignes().isEmpty());
    EXPECT_EQ(serveur.lignes().front(), QByteArray(R"(a1 LOGIN "a@b.org" "p\"a\\ss")"));
}

TEST_F(ReleveScripte, UnStatutNOQuiContientOKEstUnRefus) {
    ServeurScripte serveur("* OK\r\n", [](QSslSocket* s, const QByteArray& ligne) {
        if (ligne.startsWith("a1")) s->write("a1 NO [AUTHENTICATIONFAILED] LOOKS OK\r\n");
    });
    viser(serveur);
    const Releve releve =
        QCoro::waitFor(relever(QStringLiteral("a@b.org"), QStringLiteral("x"), 10));
    ASSERT_TRUE(releve.erreur);
    EXPECT_EQ(releve.erreur->code, Code::userAuthenticationRequired);
}

TEST_F(ReleveScripte, SansEXISTSNiFETCHNiLOGOUT) {
    ServeurScripte serveur("* OK\r\n", [](QSslSocket* s, const QByteArray& ligne) {
        if (ligne.startsWith("a1")) s->write("a1 ok connecte\r\n");
        // No EXISTS line means no message count, so relever stops after SELECT with an empty
        // result and no error. The lower-case ok to a1 has to be accepted for a2 to be sent at
        // all.
        if (ligne.startsWith("a2")) s->write("* FLAGS ()\r\na2 OK [READ-WRITE] pret\r\n");
    });
    viser(serveur);
    const Releve releve =
        QCoro::waitFor(relever(QStringLiteral("a@b.org"), QStringLiteral("x"), 10));
    EXPECT_FALSE(releve.erreur);
    EXPECT_TRUE(releve.mails.isEmpty());
    ASSERT_EQ(serveur.lignes().size(), 2);
    EXPECT_EQ(serveur.lignes()[1], QByteArray("a2 SELECT INBOX"));
}

TEST_F(ReleveScripte, UnLitteralAnnonceTropGrandEstRefuseSansEtreLu) {
    ServeurScripte serveur("* OK\r\n", [](QSslSocket* s, const QByteArray& ligne) {
        if (ligne.startsWith("a1")) s->write("a1 OK\r\n");
        if (ligne.startsWith("a2")) s->write("* 1 EXISTS\r\na2 OK\r\n");
        // Three bytes follow an announced 99,999,999,999. The refusal has to come from the
        // announced size, since waiting for the rest would end in a time-out and another code.
        if (ligne.startsWith("a3")) s->write("* 1 FETCH (BODY[] {99999999999}\r\nabc");
    });
    viser(serveur);
    const Releve releve =
        QCoro::waitFor(relever(QStringLiteral("a@b.org"), QStringLiteral("x"), 10));
    ASSERT_TRUE(releve.erreur);
    EXPECT_EQ(releve.erreur->code, Code::cannotParseResponse);
    // 67108865 is 64 x 1024 x 1024 + 1. Asking for one byte more than 64 MiB tells a message of
    // exactly that size from a longer one. This is also the last line received, so a refused
    // literal is not followed by LOGOUT.
    EXPECT_EQ(serveur.lignes().last(), QByteArray("a3 FETCH 1:1 (BODY.PEEK[]<0.67108865>)"));
}

// A server that ignores the partial fetch and sends a whole message past the cap: that one
// is skipped, the others are kept.
TEST_F(ReleveScripte, UnMessageTropGrandEnvoyeQuandMemeEstSauteEtLesAutresGardes) {
    const qint64 avant = tailleLitteralMax;
    tailleLitteralMax = 4096;
    const QList<QByteArray> messages = {numero(1), numero(2) + QByteArray(9000, 'x'), numero(3)};
    ServeurScripte serveur("* OK\r\n", ServeurScripte::imapAvec(messages));
    viser(serveur);
    const Releve releve =
        QCoro::waitFor(relever(QStringLiteral("a@b.org"), QStringLiteral("x"), 10));
    tailleLitteralMax = avant;
    ASSERT_FALSE(releve.erreur);
    ASSERT_EQ(releve.mails.size(), 2);
    EXPECT_EQ(releve.mails[0].sujet, QStringLiteral("Message 1"));
    EXPECT_EQ(releve.mails[1].sujet, QStringLiteral("Message 3"));
}

TEST_F(ReleveScripte, PasPlusDeMessagesQueDemande) {
    QList<QByteArray> messages;
    for (int n = 1; n <= 6; ++n)
        messages.append(numero(n));
    // The mailbox says it holds two, then the fetch brings six.
    const auto avec = ServeurScripte::imapAvec(messages);
    // Only SELECT is answered here; the rest goes to the ready-made handler, which knows of six
    // messages. The surplus is dropped from the end, so messages 1 and 2 remain.
    ServeurScripte serveur("* OK\r\n", [avec](QSslSocket* s, const QByteArray& ligne) {
        if (ligne.contains(" SELECT ")) {
            s->write("* 2 EXISTS\r\n" + ligne.left(2) + " OK\r\n");
            return;
        }
        avec(s, ligne);
    });
    viser(serveur);
    const Releve releve =
        QCoro::waitFor(relever(QStringLiteral("a@b.org"), QStringLiteral("x"), 2));
    ASSERT_FALSE(releve.erreur);
    ASSERT_EQ(releve.mails.size(), 2);
    EXPECT_EQ(releve.mails[1].sujet, QStringLiteral("Message 2"));
}

// A byte now and then keeps each read alive; the whole fetch still ends in time.
TEST_F(ReleveScripte, UnServeurQuiDistilleSaReponseFinitEnDelaiDepasse) {
    // With a minute allowed for each read, the per-read limit cannot end this test. Only the three
    // seconds for the whole fetch can, and they must.
    CourrielIMAP::Canal::delaiLecture = std::chrono::milliseconds(60000);
    const auto avant = delaiReleve;
    delaiReleve = std::chrono::milliseconds(3000);
    ServeurScripte serveur("* OK\r\n", [](QSslSocket* s, const QByteArray& ligne) {
        const QByteArray tag = ligne.left(2);
        if (ligne.contains(" SELECT ")) {
            s->write("* 1 EXISTS\r\n" + tag + " OK\r\n");
        } else if (ligne.contains(" FETCH ")) {
            s->write("* 1 FETCH (BODY[]<0> {100000}\r\n");
            // The timer belongs to the socket and stops when the socket is destroyed. At one byte
            // every 200 ms the announced 100,000 bytes would take 20,000 seconds.
            auto* goutte = new QTimer(s);
            QObject::connect(goutte, &QTimer::timeout, s, [s] { s->write("x"); });
            goutte->start(200);
        } else {
            s->write(tag + " OK\r\n");
        }
    });
    viser(serveur);
    QElapsedTimer chrono;
    chrono.start();
    const Releve releve =
        QCoro::waitFor(relever(QStringLiteral("a@b.org"), QStringLiteral("x"), 10));
    delaiReleve = avant;
    ASSERT_TRUE(releve.erreur);
    EXPECT_EQ(releve.erreur->code, Code::timedOut);
    EXPECT_LT(chrono.elapsed(), 30000);
}

TEST_F(ReleveScripte, UnServeurQuiIgnoreLOGOUTNeRetientPasLeReleve) {
    CourrielIMAP::Canal::delaiLecture = std::chrono::milliseconds(60000);
    const auto avec = ServeurScripte::imapAvec({numero(1)});
    ServeurScripte serveur("* OK\r\n", [avec](QSslSocket* s, const QByteArray& ligne) {
        if (!ligne.contains(" LOGOUT")) avec(s, ligne);
    });
    viser(serveur);
    QElapsedTimer chrono;
    chrono.start();
    const Releve releve =
        QCoro::waitFor(relever(QStringLiteral("a@b.org"), QStringLiteral("x"), 10));
    EXPECT_FALSE(releve.erreur);
    EXPECT_EQ(releve.mails.size(), 1);
    // Half the read limit set above, so the wait for an answer to LOGOUT must have a shorter limit
    // of its own. The mail already fetched is kept and no error is reported.
    EXPECT_LT(chrono.elapsed(), 30000);
    EXPECT_EQ(serveur.lignes().last(), QByteArray("a4 LOGOUT"));
}

TEST_F(ReleveScripte, UnServeurMuetFinitEnDelaiDepasse) {
    CourrielIMAP::Canal::delaiLecture = std::chrono::milliseconds(1500);
    ServeurScripte serveur("* OK\r\n", {});
    viser(serveur);
    QElapsedTimer chrono;
    chrono.start();
    const Releve releve =
        QCoro::waitFor(relever(QStringLiteral("a@b.org"), QStringLiteral("x"), 10));
    ASSERT_TRUE(releve.erreur);
    EXPECT_EQ(releve.erreur->code, Code::timedOut);
    // Far below the minute a read waits by default, so a loaded machine stays well inside.
    EXPECT_LT(chrono.elapsed(), 30000);
}

TEST_F(ReleveScripte, UnLitteralEtLaSuiteDeSaLigne) {
    const QByteArray octets(1200, 'z');
    ServeurScripte serveur("", [&octets](QSslSocket* s, const QByteArray& ligne) {
        if (ligne.startsWith("a3"))
            s->write("* 1 FETCH (BODY[] {1200}\r\n" + octets + ")\r\n* 2 EXISTS\r\na3 OK fini\r\n");
    });
    std::optional<ErreurCourriel> erreur;
    auto canal = Canal::creer(QStringLiteral("127.0.0.1"), serveur.port(), erreur);
    ASSERT_FALSE(QCoro::waitFor(canal->demarrer()));
    const Reponse reponse = QCoro::waitFor(
        executer(canal.get(), QStringLiteral("a3"), QStringLiteral("FETCH 1 (BODY.PEEK[])")));
    EXPECT_TRUE(reponse.ok);
    ASSERT_EQ(reponse.litteraux.size(), 1);
    EXPECT_EQ(reponse.litteraux.front(), octets);
    // The literal and its {1200} marker are taken out and the text on both sides is joined. The
    // tagged line ends the reply and is not listed.
    EXPECT_EQ(reponse.lignes,
              QStringList({QStringLiteral("* 1 FETCH (BODY[] )"), QStringLiteral("* 2 EXISTS")}));
}

TEST_F(ReleveScripte, PlusieursLitterauxSurUneLigneEtUneLigneTropLongue) {
    ServeurScripte serveur("", [](QSslSocket* s, const QByteArray& ligne) {
        // Three literals on one line, of 3, 0 and 2 bytes. The last one is the text {}, which must
        // be taken as data and not as a marker. Removing them leaves "A ", " B ", " C " and ") x",
        // hence the double blanks below.
        if (ligne.startsWith("a3"))
            s->write("* 1 FETCH (A {3}\r\nabc B {0}\r\n C {2}\r\n{}) x\r\na3 OK\r\n");
        if (ligne.startsWith("a4")) {
            // Short pieces between literals add up past the longest line.
            QByteArray reponse = "* 1 FETCH (";
            // 1100 pieces of 1000 letters make over 1.1 million characters once joined, though no
            // piece is long. The limit therefore has to apply to the joined line; the reply then
            // fails and returns no lines, even with a4 OK behind it.
            for (int i = 0; i < 1100; ++i)
                reponse += QByteArray(1000, 'p') + " {1}\r\nz";
            s->write(reponse + ")\r\na4 OK\r\n");
        }
    });
    std::optional<ErreurCourriel> erreur;
    auto canal = Canal::creer(QStringLiteral("127.0.0.1"), serveur.port(), erreur);
    ASSERT_FALSE(QCoro::waitFor(canal->demarrer()));
    const Reponse reponse =
        QCoro::waitFor(executer(canal.get(), QStringLiteral("a3"), QStringLiteral("FETCH 1")));
    EXPECT_TRUE(reponse.ok);
    EXPECT_EQ(reponse.litteraux, QByteArrayList({"abc", "", "{}"}));
    EXPECT_EQ(reponse.lignes, QStringList({QStringLiteral("* 1 FETCH (A  B  C ) x")}));

    const Reponse longue =
        QCoro::waitFor(executer(canal.get(), QStringLiteral("a4"), QStringLiteral("FETCH 2")));
    EXPECT_FALSE(longue.ok);
    EXPECT_TRUE(longue.lignes.isEmpty());
}

struct CasStatut {
    const char* nom;
    const char* ligne;
    bool ok;
};

// Makes GoogleTest print the case name in a failure instead of the raw bytes of the struct.
void PrintTo(const CasStatut& c, std::ostream* os) {
    *os << c.nom;
}

class StatutTague : public testing::TestWithParam<CasStatut> {};

TEST_P(StatutTague, LitLeMotDuStatut) {
    EXPECT_EQ(statutOK(QString::fromLatin1(GetParam().ligne), QStringLiteral("a1")), GetParam().ok);
}

// The status has to be a whole word directly after the exact tag: OKAY starts with OK, and a10
// starts with a1, yet both are refused. nom also becomes part of the test name, so it must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cas, StatutTague,
    testing::Values(
        CasStatut{"ok", "a1 OK Logged in", true}, CasStatut{"okMinuscule", "a1 ok", true},
        CasStatut{"okAvecCode", "a1 OK [READ-WRITE] done", true},
        CasStatut{"no", "a1 NO [AUTHENTICATIONFAILED] failed", false},
        CasStatut{"noContenantOK", "a1 NO not OK", false}, CasStatut{"bad", "a1 BAD syntax", false},
        CasStatut{"motCommencantParOK", "a1 OKAY", false}, CasStatut{"autreTag", "a10 OK", false}),
    [](const testing::TestParamInfo<CasStatut>& info) { return std::string(info.param.nom); });

} // namespace
