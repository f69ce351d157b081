#include "mail/engine/CourrielSMTP.h"

#include "ServeurScripte.h"
#include "ServeursCourriel.h"
#include "fixtures/TestCertificate.h"
#include "mail/engine/CourrielIMAP.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace CourrielSMTP;
using Code = ErreurCourriel::Code;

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

    const auto erreur = envoyerA(ServeursCourriel::adresse, QStringLiteral("Re: Déjeuner à midi"),
                                 QStringLiteral("Bonjour,\n.\n..deux points\nmerci.\n"),
                                 QStringLiteral("<orig@example.org>"),
                                 QStringLiteral("<first@example.org> <orig@example.org>"));
    ASSERT_FALSE(erreur) << int(erreur->code) << serveurs.journal().toStdString();

    // Delivery runs after the server accepted: wait until the mail is there.
    CourrielIMAP::Releve releve;
    QElapsedTimer chrono;
    chrono.start();
    while (releve.mails.isEmpty() && chrono.elapsed() < 60000) {
        releve = QCoro::waitFor(
            CourrielIMAP::relever(ServeursCourriel::adresse, ServeursCourriel::motDePasse, 10));
        ASSERT_FALSE(releve.erreur);
    }
    ASSERT_EQ(releve.mails.size(), 1) << serveurs.journal().toStdString();
    const Courriel& recu = releve.mails.front();
    EXPECT_EQ(recu.sujet, QStringLiteral("Re: Déjeuner à midi"));
    EXPECT_EQ(recu.inReplyTo, QStringLiteral("orig@example.org"));
    EXPECT_EQ(recu.references, QStringLiteral("<first@example.org> <orig@example.org>"));
    EXPECT_EQ(recu.corps, QStringLiteral("Bonjour,\n.\n..deux points\nmerci."));
    EXPECT_FALSE(recu.messageID.isEmpty());
    EXPECT_TRUE(recu.expediteur.startsWith(ServeursCourriel::adresse));

    const QByteArray brut = serveurs.boite().front();
    EXPECT_TRUE(brut.contains("MIME-Version: 1.0")) << brut.constData();
    const QByteArray entete = brut.left(brut.indexOf("\n\n"));
    EXPECT_TRUE(std::all_of(entete.begin(), entete.end(), [](char c) { return uchar(c) < 0x80; }))
        << "non-ASCII header text goes out encoded: " << entete.constData();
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
    return ServeurScripte::smtpDocile(
        refuserDestinataire, "250-localhost\r\n25\r\nabc-x\r\n250-AUTH LOGIN\r\n250 8BITMIME\r\n");
}

class EnvoiScripte : public testing::Test {
protected:
    void SetUp() override { TestCertificate::trustInProcess(); }
    void TearDown() override { qunsetenv("KORVU_SMTP_URL"); }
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

class EnvoiRefuse : public EnvoiScripte, public testing::WithParamInterface<CasRefus> {};

TEST_P(EnvoiRefuse, AvantToutEchange) {
    ServeurScripte serveur("220 pret\r\n", serveurDocile());
    viser(serveur);
    const CasRefus& c = GetParam();
    const auto erreur = envoi(c.a, c.sujet, c.corps, c.inReplyTo, c.references);
    ASSERT_TRUE(erreur);
    EXPECT_EQ(erreur->code, Code::valeurRefusee);
    EXPECT_EQ(serveur.connexions(), 0);
}

const QString destOk = QStringLiteral("b@example.org");
const QString sujetOk = QStringLiteral("Sujet");
const QString texteOk = QStringLiteral("Texte");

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
    EXPECT_TRUE(occupe.lignes().isEmpty());
}

TEST_F(EnvoiScripte, UnServeurMuetFinitEnDelaiDepasse) {
    CourrielIMAP::Canal::delaiLecture = std::chrono::milliseconds(1500);
    ServeurScripte muet("", {});
    viser(muet);
    const auto erreur = envoi();
    ASSERT_TRUE(erreur);
    EXPECT_EQ(erreur->code, Code::timedOut);
}

QByteArray corpsEnvoye(const QByteArray& message) {
    return message.mid(message.indexOf("\r\n\r\n") + 4);
}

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
    const qsizetype debut = m.indexOf("Subject: ") + 9;
    const QByteArray sujet = m.mid(debut, m.indexOf("\r\n", debut) - debut);
    EXPECT_TRUE(sujet.startsWith("=?")) << sujet.constData();
    EXPECT_EQ(Courriel::decoderMots(QString::fromLatin1(sujet)), QStringLiteral("Réunion été"));
}

TEST(DateSMTP, FormeRFC2822) {
    const QString date = enteteRFC2822();
    static const QRegularExpression forme(
        QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [1-9]\\d? "
                       "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                       "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"));
    EXPECT_TRUE(forme.match(date).hasMatch()) << date.toStdString();
}

} // namespace
