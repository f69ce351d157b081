/*
 * Checks the sending side at three depths. Some tests send through real servers and read the mail
 * back with CourrielIMAP::relever; others point KORVU_SMTP_URL at a scripted server and look at
 * the lines it received or at the error returned; the rest work on the text itself, mostly by
 * calling message(). message() yields headers, a blank line, the body and the closing dot, and the
 * helpers split it at the first blank line. The scripted tests also need the test certificate
 * trusted and the target set before envoyer runs.
 */
#include "mail/engine/CourrielSMTP.h"

#include "ServeurScripte.h"
#include "ServeursCourriel.h"
#include "fixtures/TestCertificate.h"
#include "mail/engine/Courriel.h"
#include "mail/engine/CourrielIMAP.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace CourrielSMTP;
using Code = ErreurCourriel::Code;

// A long French subject of thirty words.
const QString trenteMots = QStringLiteral(
    "Compte rendu de la réunion du comité de pilotage : rénovation énergétique des bâtiments "
    "scolaires, échéancier des travaux, budget prévisionnel et répartition des tâches entre "
    "équipes d'été, avant la rentrée de septembre");

std::optional<ErreurCourriel> envoyerA(const QString& a, const QString& sujet, const QString& corps,
                                       const QString& inReplyTo = {},
                                       const QString& references = {},
                                       const QString& motDePasse = ServeursCourriel::motDePasse) {
    return QCoro::waitFor(
        envoyer(ServeursCourriel::adresse, motDePasse, a, sujet, corps, inReplyTo, references));
}

TEST(EnvoiReel, UneReponseRevientParIMAPAvecSesEntetesEtSesPoints) {
    ServeursCourriel serveurs;
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    if (!serveurs.smtpDisponible()) GTEST_SKIP() << "OpenSMTPD needs root";

    // A line holding a single dot would end the message early if it were sent as it stands, and
    // "..deux points" would lose a dot. Both must be doubled on the way out and restored on
    // arrival.
    const auto erreur = envoyerA(ServeursCourriel::adresse, QStringLiteral("Re: Déjeuner à midi"),
                                 QStringLiteral("Bonjour,\n.\n..deux points\nmerci.\n"),
                                 QStringLiteral("<orig@example.org>"),
                                 QStringLiteral("<first@example.org> <orig@example.org>"));
    ASSERT_FALSE(erreur) << int(erreur->code) << serveurs.journal().toStdString();

    // Delivery runs after the server accepted: wait until the mail is there.
    CourrielIMAP::Releve releve;
    QElapsedTimer chrono;
    chrono.start();
    // Each turn is a complete fetch, and an empty mailbox is no error, so the loop simply tries
    // again for up to 60 seconds. A failed fetch ends the test at once.
    while (releve.mails.isEmpty() && chrono.elapsed() < 60000) {
        releve = QCoro::waitFor(
            CourrielIMAP::relever(ServeursCourriel::adresse, ServeursCourriel::motDePasse, 10));
        ASSERT_FALSE(releve.erreur);
    }
    ASSERT_EQ(releve.mails.size(), 1) << serveurs.journal().toStdString();
    const Courriel& recu = releve.mails.front();
    EXPECT_EQ(recu.sujet, QStringLiteral("Re: Déjeuner à midi"));
    // In-Reply-To is stored without its angle brackets, References with them.
    EXPECT_EQ(recu.inReplyTo, QStringLiteral("orig@example.org"));
    EXPECT_EQ(recu.references, QStringLiteral("<first@example.org> <orig@example.org>"));
    EXPECT_EQ(recu.corps, QStringLiteral("Bonjour,\n.\n..deux points\nmerci."));
    EXPECT_FALSE(recu.messageID.isEmpty());
    EXPECT_TRUE(recu.expediteur.startsWith(ServeursCourriel::adresse));

    const QByteArray brut = serveurs.boite().front();
    EXPECT_TRUE(brut.contains("MIME-Version: 1.0")) << brut.constData();
    // The stored mail has bare LF line ends, so the headers stop at two LF in a row.
    const QByteArray entete = brut.left(brut.indexOf("\n\n"));
    EXPECT_TRUE(std::all_of(entete.begin(), entete.end(), [](char c) { return uchar(c) < 0x80; }))
        << "non-ASCII header text goes out encoded: " << entete.constData();
}

TEST(EnvoiReel, UnLongSujetEtUneLongueLigneReviennentIntacts) {
    ServeursCourriel serveurs;
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    if (!serveurs.smtpDisponible()) GTEST_SKIP() << "OpenSMTPD needs root";

    const QString sujet = trenteMots + u' ' + trenteMots;
    // The first line is 18 + 60 x 25 + 4 = 1522 characters long, past the 998 that a mail line may
    // hold. That forces quoted-printable, whose soft breaks must vanish again on reading.
    const QString corps = QStringLiteral("Voici le détail : ") +
                          QStringLiteral("une phrase assez longue, ").repeated(60) +
                          QStringLiteral("fin.\nSignature");
    const auto erreur = envoyerA(ServeursCourriel::adresse, sujet, corps);
    ASSERT_FALSE(erreur) << int(erreur->code) << serveurs.journal().toStdString();

    CourrielIMAP::Releve releve;
    QElapsedTimer chrono;
    chrono.start();
    while (releve.mails.isEmpty() && chrono.elapsed() < 60000) {
        releve = QCoro::waitFor(
            CourrielIMAP::relever(ServeursCourriel::adresse, ServeursCourriel::motDePasse, 10));
        ASSERT_FALSE(releve.erreur);
    }
    ASSERT_EQ(releve.mails.size(), 1) << serveurs.journal().toStdString();
    EXPECT_EQ(releve.mails.front().sujet, sujet);
    EXPECT_EQ(releve.mails.front().corps, corps);
    const QByteArray brut = serveurs.boite().front();
    EXPECT_TRUE(brut.contains("Content-Transfer-Encoding: quoted-printable")) << brut.constData();
    for (const QByteArray& ligne : brut.split('\n'))
        EXPECT_LE(ligne.size(), 998);
}

TEST(EnvoiReel, UnMauvaisMotDePasseEstRefuse) {
    ServeursCourriel serveurs;
    ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
    const auto erreur = envoyerA(ServeursCourriel::adresse, QStringLiteral("x"),
                                 QStringLiteral("y"), {}, {}, QStringLiteral("faux"));
    ASSERT_TRUE(erreur);
    EXPECT_EQ(erreur->code, Code::userAuthenticationRequired);
}

// A scripted server that accepts everything, with an EHLO answer holding lines that are too
// short or not numeric: they are skipped before the final line.
ServeurScripte::Gestionnaire serveurDocile(bool refuserDestinataire = false) {
    // A dash after the code announces more lines and a blank marks the last, so the answer ends
    // only at "250 8BITMIME".
    return ServeurScripte::smtpDocile(
        refuserDestinataire, "250-localhost\r\n25\r\nabc-x\r\n250-AUTH LOGIN\r\n250 8BITMIME\r\n");
}

class EnvoiScripte : public testing::Test {
protected:
    void SetUp() override { TestCertificate::trustInProcess(); }
    void TearDown() override { qunsetenv("KORVU_SMTP_URL"); }
    // The scheme matters: KORVU_SMTP_URL is ignored when it has the wrong one, and the send would
    // then go to the host derived from the sender's domain.
    static void viser(const ServeurScripte& serveur) {
        qputenv("KORVU_SMTP_URL", serveur.url("smtps"));
    }
    static std::optional<ErreurCourriel> envoi(const QString& a = QStringLiteral("b@example.org"),
                                               const QString& sujet = QStringLiteral("Sujet"),
                                               const QString& corps = QStringLiteral("Texte"),
                                               const QString& inReplyTo = {},
                                               const QString& references = {}) {
        return QCoro::waitFor(envoyer(QStringLiteral("moi@example.org"),
                                      QStringLiteral("mot de passe é"), a, sujet, corps, inReplyTo,
                                      references));
    }
};

TEST_F(EnvoiScripte, AccueilSurPlusieursLignesPuisLeDialogueComplet) {
    ServeurScripte serveur("220-premiere\r\n220-deuxieme\r\n220 pret\r\n", serveurDocile());
    viser(serveur);
    const auto erreur = envoi();
    ASSERT_FALSE(erreur) << int(erreur->code);
    const QList<QByteArray>& l = serveur.lignes();
    ASSERT_GE(l.size(), 8);
    EXPECT_EQ(l[0], QByteArray("EHLO korvu"));
    EXPECT_EQ(l[1], QByteArray("AUTH LOGIN"));
    EXPECT_EQ(l[2], QByteArray("moi@example.org").toBase64());
    // The password contains é, so its UTF-8 bytes are what gets encoded in base64; another
    // encoding would change the answer.
    EXPECT_EQ(l[3], QStringLiteral("mot de passe é").toUtf8().toBase64());
    EXPECT_EQ(l[4], QByteArray("MAIL FROM:<moi@example.org>"));
    EXPECT_EQ(l[5], QByteArray("RCPT TO:<b@example.org>"));
    EXPECT_EQ(l[6], QByteArray("DATA"));
}

struct CasRefus {
    const char* nom;
    QString a;
    QString sujet;
    QString corps;
    QString inReplyTo;
    QString references;
};

void PrintTo(const CasRefus& c, std::ostream* os) {
    *os << c.nom;
}

// Adds the parameter through WithParamInterface because EnvoiScripte already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class EnvoiRefuse : public EnvoiScripte, public testing::WithParamInterface<CasRefus> {};

TEST_P(EnvoiRefuse, AvantToutEchange) {
    ServeurScripte serveur("220 pret\r\n", serveurDocile());
    viser(serveur);
    const CasRefus& c = GetParam();
    const auto erreur = envoi(c.a, c.sujet, c.corps, c.inReplyTo, c.references);
    ASSERT_TRUE(erreur);
    EXPECT_EQ(erreur->code, Code::valeurRefusee);
    // The check must come before the connection: with part of the dialogue done, the server could
    // already hold a sender or recipient.
    EXPECT_EQ(serveur.connexions(), 0);
}

const QString destOk = QStringLiteral("b@example.org");
const QString sujetOk = QStringLiteral("Sujet");
const QString texteOk = QStringLiteral("Texte");

// The recipient has to be a bare address, so a display name is refused along with a smuggled RCPT
// TO. In header values a CR, LF or NUL alone is enough, because a line break would start a new
// header such as Bcc. The body case holds only blanks and line breaks, which counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Cas, EnvoiRefuse,
    testing::Values(
        CasRefus{"destinataireAvecCommande",
                 QStringLiteral("b@example.org>\r\nRCPT TO:<x@y.org"),
                 sujetOk,
                 texteOk,
                 {},
                 {}},
        CasRefus{"destinataireSansAdresse", QStringLiteral("Bob Martin"), sujetOk, texteOk, {}, {}},
        CasRefus{
            "destinataireAvecNom", QStringLiteral("Bob <b@example.org>"), sujetOk, texteOk, {}, {}},
        CasRefus{
            "sujetAvecEntete", destOk, QStringLiteral("Salut\r\nBcc: x@y.org"), texteOk, {}, {}},
        CasRefus{"sujetAvecLF", destOk, QStringLiteral("Salut\nBcc: x@y.org"), texteOk, {}, {}},
        CasRefus{"inReplyToAvecCR", destOk, sujetOk, texteOk, QStringLiteral("<a@b>\rX: y"), {}},
        CasRefus{
            "referencesAvecNUL", destOk, sujetOk, texteOk, {}, QStringLiteral("<a@b>") + QChar(0)},
        CasRefus{"corpsVide", destOk, sujetOk, QStringLiteral("\n\r\n  \n"), {}, {}}),
    [](const testing::TestParamInfo<CasRefus>& info) { return std::string(info.param.nom); });

TEST_F(EnvoiScripte, ASenderWithNulOrLineBreakIsRefusedBeforeAnyExchange) {
    ServeurScripte serveur("220 pret\r\n", serveurDocile());
    viser(serveur);
    // A NUL passes the address pattern: only the control check keeps it out of MAIL FROM.
    for (const QString& expediteur :
         {QStringLiteral("moi@example.org") + QChar(0),
          QStringLiteral("moi@exa") + QChar(0) + QStringLiteral("mple.org"),
          QStringLiteral("moi@example.org\r\nRCPT TO:<x@y.org>")}) {
        const auto erreur =
            QCoro::waitFor(envoyer(expediteur, QStringLiteral("x"), QStringLiteral("b@example.org"),
                                   QStringLiteral("Sujet"), QStringLiteral("Texte"), {}, {}));
        ASSERT_TRUE(erreur);
        EXPECT_EQ(erreur->code, Code::valeurRefusee);
    }
    EXPECT_EQ(serveur.connexions(), 0);
}

TEST_F(EnvoiScripte, UnRefusDeDestinataireEtUnAccueilRefuse) {
    ServeurScripte refus("220 pret\r\n", serveurDocile(true));
    viser(refus);
    auto erreur = envoi();
    ASSERT_TRUE(erreur);
    EXPECT_EQ(erreur->code, Code::badServerResponse);

    ServeurScripte occupe("554 pas maintenant\r\n", {});
    viser(occupe);
    erreur = envoi();
    ASSERT_TRUE(erreur);
    EXPECT_EQ(erreur->code, Code::badServerResponse);
    // A 554 greeting ends the exchange before EHLO, so the server has received no line.
    EXPECT_TRUE(occupe.lignes().isEmpty());
}

TEST_F(EnvoiScripte, QUITArriveAuServeurQuIlReponde) {
    ServeurScripte serveur("220 pret\r\n", serveurDocile());
    viser(serveur);
    ASSERT_FALSE(envoi());
    ASSERT_FALSE(serveur.lignes().isEmpty());
    EXPECT_EQ(serveur.lignes().last(), QByteArray("QUIT"));

    // A server that never answers QUIT holds the send only briefly, and it still succeeds.
    CourrielIMAP::Canal::delaiLecture = std::chrono::milliseconds(60000);
    const auto docile = serveurDocile();
    ServeurScripte muet("220 pret\r\n", [docile](QSslSocket* s, const QByteArray& ligne) {
        if (ligne != "QUIT") docile(s, ligne);
    });
    viser(muet);
    QElapsedTimer chrono;
    chrono.start();
    EXPECT_FALSE(envoi());
    // Stays under the minute allowed for a read, so the answer to QUIT must be awaited under a
    // shorter limit. By then the message is already accepted, which is why the missing answer is
    // no error.
    EXPECT_LT(chrono.elapsed(), 30000);
    EXPECT_EQ(muet.lignes().last(), QByteArray("QUIT"));
}

TEST_F(EnvoiScripte, UnServeurMuetFinitEnDelaiDepasse) {
    CourrielIMAP::Canal::delaiLecture = std::chrono::milliseconds(1500);
    // TLS opens normally but no greeting follows, so the first read expires and must be reported
    // as a time-out, not as a bad answer.
    ServeurScripte muet("", {});
    viser(muet);
    const auto erreur = envoi();
    ASSERT_TRUE(erreur);
    EXPECT_EQ(erreur->code, Code::timedOut);
}

// Needs a message that has the blank line. The result still carries the closing dot line.
QByteArray corpsEnvoye(const QByteArray& message) {
    return message.mid(message.indexOf("\r\n\r\n") + 4);
}

// Meant for short headers: a folded one would add an extra entry for each continuation line.
QList<QByteArray> nomsDEntetes(const QByteArray& message) {
    QList<QByteArray> noms;
    for (const QByteArray& ligne : message.left(message.indexOf("\r\n\r\n")).split('\n'))
        noms.append(ligne.left(ligne.indexOf(':')));
    return noms;
}

TEST(MessageSMTP, PointsDoublesEtFinsDeLigneCRLF) {
    const QByteArray m = message(QStringLiteral("moi@example.org"), QStringLiteral("b@example.org"),
                                 QStringLiteral("S"),
                                 QStringLiteral(".\n...trois\nun.point\r\nfin\rici\r\n"), {}, {});
    // Only leading dots are doubled: "." becomes "..", "...trois" gains a fourth dot, "un.point"
    // stays. LF and a lone CR both become CRLF. The body ends in its own CRLF and the terminator
    // adds CRLF, dot, CRLF, which gives the blank line before the last dot.
    EXPECT_EQ(corpsEnvoye(m), QByteArray("..\r\n....trois\r\nun.point\r\nfin\r\nici\r\n\r\n.\r\n"));
}

TEST(MessageSMTP, EntetesDansLOrdreAvecOuSansFil) {
    const QByteArray simple =
        message(QStringLiteral("moi@example.org"), QStringLiteral("b@example.org"),
                QStringLiteral("S"), QStringLiteral("x"), {}, {});
    EXPECT_EQ(nomsDEntetes(simple),
              QList<QByteArray>({"From", "To", "Subject", "Date", "Message-ID", "MIME-Version",
                                 "Content-Type", "Content-Transfer-Encoding"}));
    const QByteArray fil = message(
        QStringLiteral("moi@example.org"), QStringLiteral("b@example.org"), QStringLiteral("S"),
        QStringLiteral("x"), QStringLiteral("<p@x>"), QStringLiteral("<o@x> <p@x>"));
    EXPECT_EQ(nomsDEntetes(fil), QList<QByteArray>({"From", "To", "Subject", "Date", "Message-ID",
                                                    "In-Reply-To", "References", "MIME-Version",
                                                    "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_TRUE(fil.contains("In-Reply-To: <p@x>\r\nReferences: <o@x> <p@x>\r\n"));
    EXPECT_TRUE(fil.contains("Message-ID: <") && fil.contains("@example.org>\r\n"));
}

TEST(MessageSMTP, SujetAccentueEncode) {
    const QByteArray m = message(QStringLiteral("moi@example.org"), QStringLiteral("b@example.org"),
                                 QStringLiteral("Réunion été"), QStringLiteral("x"), {}, {});
    // 9 is the length of "Subject: ". Reading stops at the first CRLF, so this holds for a subject
    // short enough not to be folded.
    const qsizetype debut = m.indexOf("Subject: ") + 9;
    const QByteArray sujet = m.mid(debut, m.indexOf("\r\n", debut) - debut);
    EXPECT_TRUE(sujet.startsWith("=?")) << sujet.constData();
    EXPECT_EQ(Courriel::decoderMots(QString::fromLatin1(sujet)), QStringLiteral("Réunion été"));
}

QByteArray blocEntete(const QByteArray& message) {
    // The + 2 keeps the CRLF of the last header and leaves out the blank line.
    return message.left(message.indexOf("\r\n\r\n") + 2);
}

// Every header line within 78 columns but an unbreakable run's, never past 998, all ASCII.
void verifierPliage(const QByteArray& message, qsizetype tolere = 78) {
    for (const QByteArray& ligne : blocEntete(message).split('\n')) {
        // Splitting on LF leaves the CR at the end, which does not count as a column. The last
        // piece is empty and passes.
        const QByteArray sansFin = ligne.endsWith('\r') ? ligne.chopped(1) : ligne;
        EXPECT_LE(sansFin.size(), tolere) << sansFin.left(120).constData();
        // Where char is signed, a byte above 0x7F is negative and fails the first half; elsewhere
        // the second half rejects it. A raw tab fails too.
        EXPECT_TRUE(std::all_of(sansFin.begin(), sansFin.end(), [](char c) {
            return c >= 0x20 && uchar(c) < 0x7F;
        })) << sansFin.left(120).constData();
    }
}

struct CasSujet {
    const char* nom;
    QString sujet;
};

void PrintTo(const CasSujet& c, std::ostream* os) {
    *os << c.nom;
}

class AllerRetourSujet : public testing::TestWithParam<CasSujet> {};

// Korvu's own encoder, then its own decoder, as the subject would come back by IMAP.
TEST_P(AllerRetourSujet, RevientIntactEtPlie) {
    const QByteArray m = message(QStringLiteral("moi@example.org"), QStringLiteral("b@example.org"),
                                 GetParam().sujet, QStringLiteral("x"), {}, {});
    verifierPliage(m);
    // The whole message goes to the decoder, closing dot included; that only touches the body, and
    // the subject is what is compared.
    const std::optional<Courriel> relu = Courriel::decoder(m);
    ASSERT_TRUE(relu);
    EXPECT_EQ(relu->sujet, GetParam().sujet);
}

// All cases face the 78-column limit. The word of 1000 letters offers no blank to fold at and must
// still be cut, then rejoined without a gap. The tab falls outside the range verifierPliage
// accepts, so it has to travel encoded, and the blanks at both ends must not be trimmed. Emoji and
// combining marks check that a cut does not damage a character.
INSTANTIATE_TEST_SUITE_P(
    Cas, AllerRetourSujet,
    testing::Values(
        CasSujet{"trenteMotsAccentues", trenteMots},
        CasSujet{"reunionEnDeuxMots", QStringLiteral("Réunion de mardi : l'ordre du jour")},
        CasSujet{"blancsAuxDeuxBouts", QStringLiteral("  Re: été  ")},
        CasSujet{"emojiEtAccentCombine",
                 QStringLiteral("Fête 🎉 à l'école, e\u0301té 👨‍👩‍👧")},
        CasSujet{"milleDeuxCentsCaracteres",
                 QStringLiteral("Réunion d'été ").repeated(86).trimmed()},
        CasSujet{"asciiLongPlie",
                 QStringLiteral("Weekly report for the team ").repeated(45).trimmed()},
        CasSujet{"asciiUnSeulMotDeMilleCaracteres", QString(1000, u'a')},
        CasSujet{"tabulation", QStringLiteral("avant\taprès")}),
    [](const testing::TestParamInfo<CasSujet>& info) { return std::string(info.param.nom); });

TEST(MessageSMTP, LesReferencesLonguesSontPlieesEtRelues) {
    QStringList identifiants;
    for (int i = 0; i < 60; ++i)
        identifiants.append(QStringLiteral("<message-%1.abcdef@example.org>").arg(i));
    const QString references = identifiants.join(u' ');
    // 60 identifiers of 30 or 31 characters and 59 blanks give 1909. The check makes sure that the
    // list really needs folding; unfolding must then restore single blanks.
    ASSERT_GT(references.size(), 1800);
    const QByteArray m =
        message(QStringLiteral("moi@example.org"), QStringLiteral("b@example.org"),
                QStringLiteral("S"), QStringLiteral("x"), identifiants.last(), references);
    verifierPliage(m);
    const std::optional<Courriel> relu = Courriel::decoder(m);
    ASSERT_TRUE(relu);
    EXPECT_EQ(relu->references, references);

    // A run without blanks longer than a line is cut, never past 998 columns.
    const QString geant = u'<' + QString(2500, u'x') + QStringLiteral("@example.org>");
    verifierPliage(message(QStringLiteral("moi@example.org"), QStringLiteral("b@example.org"),
                           QStringLiteral("S"), QStringLiteral("x"), {}, geant),
                   998);
}

struct CasCorps {
    const char* nom;
    QString corps;
    bool quotedPrintable;
};

void PrintTo(const CasCorps& c, std::ostream* os) {
    *os << c.nom;
}

class CorpsEnvoye : public testing::TestWithParam<CasCorps> {};

TEST_P(CorpsEnvoye, GardeDesLignesCourtesEtRevientIntact) {
    const QByteArray m = message(QStringLiteral("moi@example.org"), QStringLiteral("b@example.org"),
                                 QStringLiteral("S"), GetParam().corps, {}, {});
    EXPECT_EQ(m.contains("Content-Transfer-Encoding: quoted-printable\r\n"),
              GetParam().quotedPrintable);
    EXPECT_EQ(m.contains("Content-Transfer-Encoding: 8bit\r\n"), !GetParam().quotedPrintable);
    const QByteArray corps = corpsEnvoye(m);
    EXPECT_FALSE(corps.contains('\0'));
    // Splitting on LF leaves CR in the count: 77 stands for 76 columns and 999 for 998.
    for (const QByteArray& ligne : corps.split('\n'))
        EXPECT_LE(ligne.size(), GetParam().quotedPrintable ? 77 : 999);
    // The last three bytes are the dot and CRLF that end DATA; they are not part of the mail.
    // Doubled dots are not undone here, and none occur: the one case with a leading dot is
    // quoted-printable, where it is written =2E.
    const std::optional<Courriel> relu = Courriel::decoder(m.chopped(3));
    ASSERT_TRUE(relu);
    QString attendu = GetParam().corps;
    QString lu = relu->corps;
    // NUL is taken out on both sides, so the test does not care whether the encoder drops it or
    // the decoder returns it.
    EXPECT_EQ(lu.remove(QChar(0)), attendu.remove(QChar(0)));
}

// The switch falls between 998 and 999 characters on a line. One NUL is enough to force
// quoted-printable even on a short line. The long case is 7 + 70 x 17 + 4 = 1201 characters and
// includes =, which quoted-printable itself uses and so must escape.
INSTANTIATE_TEST_SUITE_P(
    Cas, CorpsEnvoye,
    testing::Values(
        CasCorps{"court", QStringLiteral("Bonjour,\nà jeudi."), false},
        CasCorps{"ligneDeMilleDeuxCents",
                 QStringLiteral("Début. ") + QStringLiteral("très long = égal ").repeated(70) +
                     QStringLiteral("fin.\n.point en tête\nsuite"),
                 true},
        CasCorps{"ligneDeNeufCentQuatreVingtDixHuit", QString(998, u'a'), false},
        CasCorps{"ligneDeNeufCentQuatreVingtDixNeuf", QString(999, u'a'), true},
        CasCorps{"unNUL", QStringLiteral("avant") + QChar(0) + QStringLiteral("après"), true}),
    [](const testing::TestParamInfo<CasCorps>& info) { return std::string(info.param.nom); });

TEST(MessageSMTP, EnQuotedPrintableUnPointEnTeteEstEncode) {
    const QByteArray m =
        message(QStringLiteral("moi@example.org"), QStringLiteral("b@example.org"),
                QStringLiteral("S"), QString(1200, u'z') + QStringLiteral("\n.\n. fin "), {}, {});
    const QByteArray corps = corpsEnvoye(m);
    // The 1200 letters force quoted-printable. There a leading dot becomes =2E, so it needs no
    // doubling, and the blank at the end of a line becomes =20, since trailing blanks can be lost
    // in transit. Only the real terminator is left as a bare dot.
    EXPECT_TRUE(corps.contains("\r\n=2E\r\n=2E fin=20\r\n.\r\n")) << corps.right(40).constData();
}

TEST(DateSMTP, FormeRFC2822) {
    const QString date = enteteRFC2822();
    // Day and month names must be English whatever the locale, the day has no leading zero, and
    // the zone is a numeric offset.
    static const QRegularExpression forme(
        QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [1-9]\\d? "
                       "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                       "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"));
    EXPECT_TRUE(forme.match(date).hasMatch()) << date.toStdString();
}

} // namespace
