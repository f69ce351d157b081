/*
 * Checks how CourrielStore turns a model answer into a reply draft, takes the bare address out of
 * a sender text, words its prompts and sends a reply. The first two are tables of cases run on
 * static functions, with no shared state. The prompt tests set the model's answer with repondre,
 * or its failure with echouer, before the call, then read back by index what was asked. The
 * sending tests first point KORVU_SMTP_URL at a scripted server and count connections, then go
 * through the real servers and fetch the delivered reply with CourrielIMAP.
 */
#include "EnvironnementCourriel.h"
#include "ServeurScripte.h"
#include "ServeursCourriel.h"
#include "fixtures/TestCertificate.h"
#include "mail/engine/CourrielIMAP.h"
#include "mail/engine/CourrielStore.h"

#include <QElapsedTimer>

namespace {

struct CasBrouillon {
    const char* nom;
    const char* reponse;
    const char* sujet;
    const char* corps;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the struct.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const CasBrouillon& c, std::ostream* os) {
    *os << c.nom;
}

class BrouillonDe : public testing::TestWithParam<CasBrouillon> {};

TEST_P(BrouillonDe, LitLaReponseDuModele) {
    // The fallback subject differs from the subject in the table's first answer, so a case
    // expecting "Re: X" shows that the model's own subject was absent or blank.
    const BrouillonMail b =
        CourrielStore::brouillonDe(QString::fromUtf8(GetParam().reponse), QStringLiteral("Re: X"));
    EXPECT_EQ(b.sujet, QString::fromUtf8(GetParam().sujet));
    EXPECT_EQ(b.corps, QString::fromUtf8(GetParam().corps));
}

// The subject is trimmed but a body read from JSON is not: " Re: Oui " gives "Re: Oui", while
// "Merci !\n" keeps its line break. An object with an empty body yields no draft, and the search
// does not go on to the next object: the whole raw answer becomes the body. Plain text is trimmed.
// The case names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cas, BrouillonDe,
    testing::Values(CasBrouillon{"corpsEtSujet", R"({"sujet":" Re: Oui ","corps":"Merci !\n"})",
                                 "Re: Oui", "Merci !\n"},
                    CasBrouillon{"corpsSousBody", R"({"body":"Bien reçu."})", "Re: X",
                                 "Bien reçu."},
                    CasBrouillon{"premierCorpsVide", R"({"corps":""} {"corps":"plus tard"})",
                                 "Re: X", R"({"corps":""} {"corps":"plus tard"})"},
                    CasBrouillon{"sujetBlanc", R"({"sujet":"  \t ","corps":"ok"})", "Re: X", "ok"},
                    CasBrouillon{"sansJSON", "\t Bonjour, merci.  ", "Re: X", "Bonjour, merci."}),
    [](const testing::TestParamInfo<CasBrouillon>& info) { return std::string(info.param.nom); });

struct CasAdresse {
    const char* nom;
    const char* texte;
    const char* adresse;
};

void PrintTo(const CasAdresse& c, std::ostream* os) {
    *os << c.nom;
}

class AdresseSeule : public testing::TestWithParam<CasAdresse> {};

TEST_P(AdresseSeule, DonneLAdresseNue) {
    EXPECT_EQ(CourrielStore::adresseSeule(QString::fromUtf8(GetParam().texte)),
              QString::fromUtf8(GetParam().adresse));
}

// Both layouts are covered, a name before a bracketed address and an address before a name in
// parentheses. A text with no address comes back trimmed, "  Personne " as "Personne", so a result
// is not proof that an address was found. The last case has a closing parenthesis inside the name
// itself.
INSTANTIATE_TEST_SUITE_P(
    Cas, AdresseSeule,
    testing::Values(
        CasAdresse{"nomEtChevrons", "Alice <alice@example.org>", "alice@example.org"},
        CasAdresse{"nue", "bob@example.org", "bob@example.org"},
        CasAdresse{"expediteurNettoye", "carol@example.org (Carol)", "carol@example.org"},
        CasAdresse{"sansAdresse", "  Personne ", "Personne"},
        // The sender as the desk holds it, its name written in markup: the reply
        // goes to the address, never to what a bracket in the name holds.
        CasAdresse{"nomEnBalises", "bob@example.org (<b>Bob</b>)", "bob@example.org"},
        CasAdresse{"nomEnBalisesEntreGuillemets", "\"<b>Bob</b>\" <bob@example.org>",
                   "bob@example.org"},
        CasAdresse{"parentheseDansLeNom", "bob@example.org (Bob :))", "bob@example.org"}),
    [](const testing::TestParamInfo<CasAdresse>& info) { return std::string(info.param.nom); });

Courriel recu(const QString& messageID, const QString& references) {
    Courriel m;
    m.expediteur = QStringLiteral("alice@example.org (Alice)");
    m.sujet = QStringLiteral("Dîner");
    m.corps = QStringLiteral("On dîne jeudi ?");
    m.date = QDateTime::currentDateTimeUtc();
    m.messageID = messageID;
    m.references = references;
    return m;
}

using ReponsesTest = EnvironnementCourriel;

TEST_F(ReponsesTest, LePromptDuBrouillonPorteLaConsigneEtUnCorpsBorne) {
    CourrielStore store;
    Courriel m = recu(QStringLiteral("a@x"), {});
    // One repeated letter makes the cut measurable: the longest run of z in the prompt is the
    // length that was kept.
    m.corps = QString(CourrielStore::corpsMaxDansPrompt + 500, u'z');
    repondre(QStringLiteral(R"({"sujet":"Re: Dîner","corps":"Avec plaisir."})"));
    const BrouillonMail b =
        QCoro::waitFor(store.proposerReponse(m, QStringLiteral("dis oui pour jeudi")));
    EXPECT_EQ(b, (BrouillonMail{QStringLiteral("Re: Dîner"), QStringLiteral("Avec plaisir.")}));
    const QString p = prompt(0);
    EXPECT_TRUE(p.startsWith(
        QStringLiteral("Rédige une réponse à cet e-mail, au nom de leur destinataire.\n"
                       "Ce que la personne veut que ta réponse dise : « dis oui pour jeudi »\n\n"
                       "E-mail reçu — de: alice@example.org (Alice) — sujet: Dîner\n")));
    // Together these two checks pin the exact length. A shorter cut fails the first, a longer one
    // fails the second.
    EXPECT_TRUE(
        p.contains(QString(CourrielStore::corpsMaxDansPrompt, u'z') + QStringLiteral("\n\n")));
    EXPECT_FALSE(p.contains(QString(CourrielStore::corpsMaxDansPrompt + 1, u'z')));
    EXPECT_TRUE(p.endsWith(QStringLiteral("sans signature inventée>\"}")));

    // With no JSON the answer itself is the body, and the subject falls back to "Re: " plus that
    // of the received mail. The empty instruction must also drop its sentence from the prompt, not
    // leave empty quotes in it.
    repondre(QStringLiteral("Pas de JSON ici."));
    const BrouillonMail brut = QCoro::waitFor(store.proposerReponse(m, QString()));
    EXPECT_EQ(brut.sujet, QStringLiteral("Re: Dîner"));
    EXPECT_EQ(brut.corps, QStringLiteral("Pas de JSON ici."));
    EXPECT_FALSE(prompt(1).contains(QStringLiteral("Ce que la personne veut")));

    echouer();
    // A failed model call shows as a default draft, with no raw text and no fallback subject.
    EXPECT_EQ(QCoro::waitFor(store.proposerReponse(m, std::nullopt)), BrouillonMail{});
}

TEST_F(ReponsesTest, LaReformulationGardeLeSujetQuandIlManque) {
    CourrielStore store;
    repondre(QStringLiteral(R"({"corps":"Version courte."})"));
    const BrouillonMail b = QCoro::waitFor(
        store.reformulerBrouillon(QStringLiteral("Re: Dîner"), QStringLiteral("Version longue."),
                                  QStringLiteral("plus court")));
    EXPECT_EQ(b, (BrouillonMail{QStringLiteral("Re: Dîner"), QStringLiteral("Version courte.")}));
    // The prompt is compared whole, so a change of wording, spacing or line breaks in it has to be
    // made here too.
    EXPECT_EQ(
        prompt(0),
        QStringLiteral("Reprends ce brouillon de réponse en suivant la consigne.\n\n"
                       "Brouillon — sujet: Re: Dîner\nVersion longue.\n\nConsigne : plus court\n\n"
                       "Réponds UNIQUEMENT par un JSON "
                       ":\n{\"sujet\":\"<sujet>\",\"corps\":\"<texte repris>\"}"));
    // On failure the subject and body passed in are not handed back, so a caller that wants to
    // keep its draft must hold on to it.
    echouer();
    EXPECT_EQ(QCoro::waitFor(store.reformulerBrouillon(QStringLiteral("s"), QStringLiteral("c"),
                                                       QStringLiteral("i"))),
              BrouillonMail{});
}

TEST_F(ReponsesTest, UnDestinataireSansAdresseEstRefuseSansConnexion) {
    TestCertificate::trustInProcess();
    // An empty handler is enough, since no connection is expected to get this far.
    ServeurScripte smtp("220 pret\r\n", {});
    qputenv("KORVU_SMTP_URL", smtp.url("smtps"));
    CourrielStore store;
    EXPECT_FALSE(QCoro::waitFor(store.envoyerReponse(recu({}, {}), QStringLiteral("Alice Martin"),
                                                     QStringLiteral("Re"), QStringLiteral("x"))));
    EXPECT_EQ(store.message(), QStringLiteral("Destinataire introuvable dans « Alice Martin »."));
    // Zero connections shows that the recipient is checked before the network is touched.
    EXPECT_EQ(smtp.connexions(), 0);

    // A recipient text holding a line break is refused whole, never cut to its first address.
    for (const QString& a :
         {QStringLiteral("b@example.org\r\nBcc: x@y.org"), QStringLiteral("b@example.org\nx@y.org"),
          QStringLiteral("b@example.org") + QChar(0)}) {
        EXPECT_FALSE(QCoro::waitFor(
            store.envoyerReponse(recu({}, {}), a, QStringLiteral("Re"), QStringLiteral("x"))));
        // A CRLF, a lone LF and a NUL each follow a valid address. The message differs from the
        // one for a missing address, so the user can tell the two refusals apart.
        EXPECT_EQ(store.message(),
                  QStringLiteral("Envoi impossible — une adresse, le sujet ou le texte est refusé "
                                 "(vide, ou avec un saut de ligne ou un caractère de contrôle)."));
    }
    EXPECT_EQ(smtp.connexions(), 0);

    // A refused send says the server refused it.
    ServeurScripte refus("220 pret\r\n", [](QSslSocket* client, const QByteArray&) {
        // The reply is the same whatever the client sends, so the refusal comes at its first
        // command.
        client->write("554 5.7.1 refuse\r\n");
    });
    // The store built earlier reaches this second server, so the address is not fixed at
    // construction.
    qputenv("KORVU_SMTP_URL", refus.url("smtps"));
    EXPECT_FALSE(QCoro::waitFor(store.envoyerReponse(recu({}, {}), QStringLiteral("b@example.org"),
                                                     QStringLiteral("Re"), QStringLiteral("x"))));
    EXPECT_EQ(store.message(),
              QStringLiteral("Envoi impossible — le serveur d'envoi a refusé le message."));
    // Exactly one connection: a refusal is not tried again.
    EXPECT_EQ(refus.connexions(), 1);
    // The variable belongs to the whole process; left set, it would still be there for the tests
    // that follow.
    qunsetenv("KORVU_SMTP_URL");
}

// Sends through the real servers and reads the reply back from the Maildir.
class EnvoiReponseReel : public ReponsesTest {
protected:
    // A failed assertion or a skip here keeps the test body from running, so the bodies can count
    // on started servers and a configured account.
    void SetUp() override {
        ReponsesTest::SetUp();
        ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
        if (!serveurs.smtpDisponible()) GTEST_SKIP() << "OpenSMTPD needs root";
        configurer(ServeursCourriel::adresse, ServeursCourriel::motDePasse);
    }
    // The lone dot in the body is deliberate: SMTP ends a message on such a line unless it is
    // escaped, so reading the text back intact proves the escaping.
    Courriel envoyerEtRelire(const Courriel& original) {
        EXPECT_TRUE(QCoro::waitFor(store.envoyerReponse(
            original, QStringLiteral("Moi <moi@example.org>"), QStringLiteral("Re: Dîner"),
            QStringLiteral("Avec plaisir.\n.\nÀ jeudi."))));
        EXPECT_EQ(store.message(), QStringLiteral("Réponse envoyée à moi@example.org."));
        CourrielIMAP::Releve releve;
        QElapsedTimer chrono;
        chrono.start();
        // Delivery goes on after the send returns, so the mailbox is polled until a mail shows up.
        // The 60 seconds are checked between fetches, and the last one may run past them.
        while (releve.mails.isEmpty() && chrono.elapsed() < 60000)
            releve = QCoro::waitFor(
                CourrielIMAP::relever(ServeursCourriel::adresse, ServeursCourriel::motDePasse, 10));
        // On a timeout an empty mail is returned, since front() on an empty list is undefined.
        return releve.mails.isEmpty() ? Courriel{} : releve.mails.front();
    }

    // Members are destroyed in reverse order, so the store goes before the servers it talks to.
    ServeursCourriel serveurs;
    CourrielStore store;
};

TEST_F(EnvoiReponseReel, SansReferencesLeMessageIDSertDeFil) {
    const Courriel r = envoyerEtRelire(recu(QStringLiteral("orig@example.org"), {}));
    EXPECT_EQ(r.inReplyTo, QStringLiteral("orig@example.org"));
    // The message id gains its angle brackets when it stands in for missing references.
    EXPECT_EQ(r.references, QStringLiteral("<orig@example.org>"));
    EXPECT_EQ(r.corps, QStringLiteral("Avec plaisir.\n.\nÀ jeudi."));
}

TEST_F(EnvoiReponseReel, AvecReferencesEllesPassentTellesQuelles) {
    const Courriel r = envoyerEtRelire(
        recu(QStringLiteral("orig@example.org"), QStringLiteral("<un@x> <orig@example.org>")));
    EXPECT_EQ(r.inReplyTo, QStringLiteral("orig@example.org"));
    // The references already end with the message id, and it is not appended a second time.
    EXPECT_EQ(r.references, QStringLiteral("<un@x> <orig@example.org>"));
}

TEST_F(EnvoiReponseReel, SansMessageIDNiReferencesPasDEnteteDeFil) {
    const Courriel r = envoyerEtRelire(recu({}, {}));
    EXPECT_EQ(r.inReplyTo, QString());
    EXPECT_EQ(r.references, QString());
    // A mail that did not arrive would come back empty and satisfy the two checks above; the
    // subject shows that one was really read.
    EXPECT_EQ(r.sujet, QStringLiteral("Re: Dîner"));
}

} // namespace
