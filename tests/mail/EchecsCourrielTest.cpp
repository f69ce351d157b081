// Each way a fetch or a send fails is said where the user looks for its result, with its real
// cause, and never stamped as done.
#include "BureauTestSupport.h"
#include "ServeursCourriel.h"
#include "support/LoopbackPorts.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>

namespace {

/// A TCP relay on loopback in front of a real server that drops both sides once the server
/// has sent `coupeApres` bytes: the connection cut in the middle of a reply, as a network
/// drop does it (TLS passes through untouched).
class Relais : public QObject {
public:
    Relais(quint16 portServeur, qint64 coupeApres)
        : m_portServeur(portServeur)
        , m_coupeApres(coupeApres) {
        m_ecoute.listen(QHostAddress::LocalHost, 0);
        connect(&m_ecoute, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_ecoute.nextPendingConnection()) {
                auto* serveur = new QTcpSocket(client);
                connect(client, &QTcpSocket::readyRead, serveur,
                        [client, serveur] { serveur->write(client->readAll()); });
                connect(serveur, &QTcpSocket::readyRead, client, [this, client, serveur] {
                    const QByteArray octets = serveur->readAll();
                    m_transmis += octets.size();
                    client->write(octets);
                    if (m_transmis >= m_coupeApres) {
                        client->flush();
                        serveur->abort();
                        client->abort();
                        ++m_coupures;
                    }
                });
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                serveur->connectToHost(QHostAddress::LocalHost, m_portServeur);
            }
        });
    }
    [[nodiscard]] QByteArray url() const {
        return "imaps://127.0.0.1:" + QByteArray::number(m_ecoute.serverPort());
    }
    [[nodiscard]] int coupures() const { return m_coupures; }

private:
    QTcpServer m_ecoute;
    quint16 m_portServeur;
    qint64 m_coupeApres;
    qint64 m_transmis = 0;
    int m_coupures = 0;
};

class EchecsTest : public BureauTest {
protected:
    void SetUp() override {
        BureauTest::SetUp();
        for (const char* id : {"a", "b"})
            serveurs.deposer(brut(QString::fromLatin1(id)));
        // A message of a few megabytes: a cut after a few hundred kilobytes falls in the
        // middle of the FETCH reply, whatever the sizes of the sign-in and the selection.
        serveurs.deposer(gros());
        ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
        dovecotIMAP = qgetenv("KORVU_IMAP_URL");
        dovecotSMTP = qgetenv("KORVU_SMTP_URL");
        configurer(ServeursCourriel::adresse, ServeursCourriel::motDePasse);
    }

    static QByteArray gros() {
        QByteArray corps;
        for (int i = 0; i < 60000; ++i)
            corps += "ligne " + QByteArray::number(i) + " du gros message, pour la coupure\r\n";
        return "From: gros@example.org\r\nSubject: Gros\r\nMessage-ID: <gros>\r\n"
               "Date: Mon, 2 Nov 2026 09:00:00 +0000\r\n\r\n" +
               corps;
    }

    ServeursCourriel serveurs;
    QByteArray dovecotIMAP;
    QByteArray dovecotSMTP;
    std::unique_ptr<Relais> relais;
};

const QString coupure = QStringLiteral(
    "la connexion au serveur de messagerie a échoué ou a été coupée (réseau), réessaie plus tard");

// The fetch button on a desk that shows mails: each failure posts its cause as an error turn,
// keeps the mails shown and the time of the last fetch that worked. On the old code the failure
// stamped the time and said nothing.
TEST_F(EchecsTest, UnReleveQuiEchoueLeDitAvecSaCauseEtNeTamponneRien) {
    QCoro::waitFor(bureau->releverMaintenant());
    ASSERT_EQ(store.mails().size(), 3) << textes().join(u'|').toStdString();
    ASSERT_FALSE(store.echecReleve());
    const QDateTime ancienne = QDateTime::fromSecsSinceEpoch(1'788'000'000, Qt::UTC);
    const QList<Courriel> montres = store.mails();

    std::unique_ptr<ServeurScripte> refusant;
    const struct {
        const char* nom;
        std::function<void()> preparer;
        QString cause;
    } cas[] = {
        {"the connection to Dovecot cut in the middle of the fetch",
         [&] {
             const quint16 port = QUrl(QString::fromUtf8(dovecotIMAP)).port();
             relais = std::make_unique<Relais>(port, 400 * 1024);
             qputenv("KORVU_IMAP_URL", relais->url());
         },
         coupure},
        {"no server listening",
         [&] {
             qputenv("KORVU_IMAP_URL",
                     "imaps://127.0.0.1:" + QByteArray::number(LoopbackPorts::unused()));
         },
         coupure},
        {"a password Dovecot refuses",
         [&] {
             qputenv("KORVU_IMAP_URL", dovecotIMAP);
             configurer(ServeursCourriel::adresse, QStringLiteral("faux"));
         },
         QStringLiteral("vérifie l'adresse et le mot de passe d'application")},
        {"a server that refuses the inbox",
         [&] {
             configurer(ServeursCourriel::adresse, ServeursCourriel::motDePasse);
             refusant = std::make_unique<ServeurScripte>(
                 "* OK\r\n", [](QSslSocket* s, const QByteArray& ligne) {
                     s->write(ligne.left(2) + (ligne.startsWith("a1") ? " OK\r\n" : " NO\r\n"));
                 });
             qputenv("KORVU_IMAP_URL", refusant->url("imaps"));
         },
         QStringLiteral("le serveur de messagerie a refusé la lecture de la boîte")},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        bureau->setDateReleve(ancienne);
        c.preparer();
        QCoro::waitFor(bureau->releverMaintenant());
        const QString attendu = QStringLiteral("Relevé impossible : ") + c.cause + u'.';
        ASSERT_FALSE(bureau->tours().isEmpty());
        const Tour& dernier = bureau->tours().back();
        EXPECT_EQ(dernier.texte, attendu) << textes().join(u'|').toStdString();
        // The error line of the desk shows the piece's text (the same cause twice in a row is
        // counted on one line).
        ASSERT_TRUE(dernier.piece && std::holds_alternative<Tour::Erreur>(*dernier.piece));
        EXPECT_EQ(std::get<Tour::Erreur>(*dernier.piece).texte, attendu);
        EXPECT_EQ(store.echecReleve(), attendu);
        EXPECT_EQ(bureau->dateReleve(), ancienne) << "a failed fetch is no fetch";
        EXPECT_EQ(store.mails().size(), montres.size());
        EXPECT_FALSE(bureau->enCours());
    }
    ASSERT_TRUE(relais);
    EXPECT_EQ(relais->coupures(), 1);

    // The next fetch that works stamps its time again and clears the failure.
    qputenv("KORVU_IMAP_URL", dovecotIMAP);
    QCoro::waitFor(bureau->releverMaintenant());
    EXPECT_FALSE(store.echecReleve());
    ASSERT_TRUE(bureau->dateReleve());
    EXPECT_GT(*bureau->dateReleve(), ancienne);
}

// The start of a desk whose turns were restored: a failed fetch says so too (it used to post
// nothing), and the greeting of a fresh desk is followed by the cause. The same failure again
// is counted on its line.
TEST_F(EchecsTest, UnDemarrageQuiEchoueLeDitAussi) {
    qputenv("KORVU_IMAP_URL", "imaps://127.0.0.1:" + QByteArray::number(LoopbackPorts::unused()));
    QCoro::waitFor(bureau->demarrer());
    EXPECT_EQ(textes(), QStringList({"Je relève ta boîte, deux secondes.",
                                     "Relevé impossible : " + coupure + u'.'}));
    EXPECT_FALSE(bureau->dateReleve());

    QCoro::waitFor(bureau->demarrer());
    EXPECT_EQ(textes().size(), 2) << "the restored desk counts the failure again";
    EXPECT_EQ(textes().back(), "Relevé impossible : " + coupure + u'.');
    EXPECT_EQ(std::get<Tour::Erreur>(*bureau->tours().back().piece).fois, 2);
    EXPECT_FALSE(bureau->dateReleve());
}

// A reply that cannot go: its cause is said in the error turn under the draft.
TEST_F(EchecsTest, UnEnvoiQuiEchoueLeDitAvecSaCause) {
    if (!serveurs.smtpDisponible()) GTEST_SKIP() << "sending needs OpenSMTPD, which needs root";
    store.setMails({mail(QStringLiteral("a"))});
    repondre(QStringLiteral(R"({"sujet":"Re: Sujet a","corps":"Merci."})"));
    QCoro::waitFor(bureau->preparerBrouillon(store.mails().front(), std::nullopt));
    const QUuid brouillon = bureau->tours().back().id;

    std::unique_ptr<ServeurScripte> muet;
    const struct {
        const char* nom;
        std::function<void()> preparer;
        QString cause;
    } cas[] = {
        {"no server listening",
         [&] {
             qputenv("KORVU_SMTP_URL",
                     "smtps://127.0.0.1:" + QByteArray::number(LoopbackPorts::unused()));
         },
         coupure},
        {"a server that drops the connection after its greeting",
         [&] {
             muet = std::make_unique<ServeurScripte>(
                 "220 pret\r\n", [](QSslSocket* s, const QByteArray&) { s->disconnectFromHost(); });
             qputenv("KORVU_SMTP_URL", muet->url("smtps"));
         },
         coupure},
        {"a password Dovecot refuses",
         [&] {
             qputenv("KORVU_SMTP_URL", dovecotSMTP);
             configurer(ServeursCourriel::adresse, QStringLiteral("faux"));
         },
         QStringLiteral("vérifie l'adresse et le mot de passe d'application")},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        c.preparer();
        QCoro::waitFor(bureau->envoyerBrouillon(brouillon));
        const Tour& dernier = bureau->tours().back();
        const QString attendu = QStringLiteral("Envoi impossible — ") + c.cause + u'.';
        EXPECT_EQ(dernier.texte, attendu);
        ASSERT_TRUE(dernier.piece && std::holds_alternative<Tour::Erreur>(*dernier.piece));
        EXPECT_EQ(std::get<Tour::Erreur>(*dernier.piece).texte, attendu);
        EXPECT_FALSE(store.message().value_or(QString()).startsWith("Réponse envoyée"));
    }
}

} // namespace
