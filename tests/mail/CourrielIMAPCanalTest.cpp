/*
 * Runs a Canal over loopback TLS against scripted servers and checks how it cuts the byte stream
 * into lines and counted blocks, and how it ends. canalVers builds a channel, ouvert also
 * completes demarrer, and the tests then mix ligne and recevoir, which draw on the same stream and
 * so must be called in the order the bytes arrive. A blank line, a closed connection, a time-out
 * and undecodable text give the same empty string from ligne, and expire() separates the time-out
 * from the rest. The last tests stop earlier, at a connection, handshake or parameter that fails.
 */
#include "mail/engine/CourrielIMAPCanal.h"

#include "ServeurScripte.h"
#include "fixtures/TestCertificate.h"
#include "support/LoopbackPorts.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

using CourrielIMAP::Canal;
using Code = ErreurCourriel::Code;

std::unique_ptr<Canal> canalVers(quint16 port) {
    std::optional<ErreurCourriel> erreur;
    auto canal = Canal::creer(QStringLiteral("127.0.0.1"), port, erreur);
    EXPECT_FALSE(erreur);
    return canal;
}

// demarrer must finish before the first read or write. A failure is recorded by EXPECT and the
// channel is returned all the same, since ASSERT cannot be used in a function that returns a
// value.
std::unique_ptr<Canal> ouvert(const ServeurScripte& serveur) {
    auto canal = canalVers(serveur.port());
    const auto erreur = QCoro::waitFor(canal->demarrer());
    EXPECT_FALSE(erreur) << (erreur ? erreur->detail.toStdString() : std::string());
    return canal;
}

class CanalTest : public testing::Test {
protected:
    void SetUp() override { TestCertificate::trustInProcess(); }
};

TEST_F(CanalTest, PlusieursLignesDUneReceptionSontRenduesUneAUne) {
    ServeurScripte serveur("un\r\ndeux\r\n\r\ntrois\r\n", {});
    auto canal = ouvert(serveur);
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QStringLiteral("un"));
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QStringLiteral("deux"));
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QString()); // an empty line reads as the end
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QStringLiteral("trois"));
}

TEST_F(CanalTest, UneLigneEnDeuxEnvoisEstReunieEtCROuLFSeulsNeFinissentRien) {
    ServeurScripte serveur("a\rb\nc", [](QSslSocket* socket, const QByteArray& ligne) {
        if (ligne == "suite") socket->write("d\r\n");
    });
    auto canal = ouvert(serveur);
    // The server holds back the second half until this command arrives, so the line cannot come in
    // one write: "c" waits in the channel until "d" and CRLF complete it.
    canal->envoyer(QStringLiteral("suite\r\n"));
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QStringLiteral("a\rb\ncd"));
}

TEST_F(CanalTest, LectureCompteePuisLigneSuivante) {
    ServeurScripte serveur("0123456789ABCDEFGHIJKLMNO\r\n", {});
    auto canal = ouvert(serveur);
    // A count of zero takes nothing from the stream: the next read still begins at 0, and after
    // ten digits ligne returns the fifteen letters left before CRLF.
    EXPECT_EQ(QCoro::waitFor(canal->recevoir(0)), QByteArray());
    EXPECT_EQ(QCoro::waitFor(canal->recevoir(10)), QByteArray("0123456789"));
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QStringLiteral("ABCDEFGHIJKLMNO"));
}

TEST_F(CanalTest, LectureCompteeRassembleDeGrandsEnvois) {
    const QByteArray gros(300000, 'x');
    ServeurScripte serveur(gros + "\r\nfin\r\n", {});
    auto canal = ouvert(serveur);
    EXPECT_EQ(QCoro::waitFor(canal->recevoir(gros.size())), gros);
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QString());
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QStringLiteral("fin"));
}

TEST_F(CanalTest, FermetureAuMilieuDUneLectureCompteeOuDUneLigne) {
    ServeurScripte serveur("", [](QSslSocket* socket, const QByteArray& ligne) {
        socket->write(ligne == "compte" ? "abc" : "moitie");
        socket->disconnectFromHost();
    });
    auto canal = ouvert(serveur);
    canal->envoyer(QStringLiteral("compte\r\n"));
    // Three bytes of the ten asked for come back, so a caller has to compare sizes to notice the
    // cut. The unfinished line below is treated otherwise: "moitie" is dropped.
    EXPECT_EQ(QCoro::waitFor(canal->recevoir(10)), QByteArray("abc"));
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QString());
    EXPECT_FALSE(canal->expire());

    auto autre = ouvert(serveur);
    autre->envoyer(QStringLiteral("ligne\r\n"));
    EXPECT_EQ(QCoro::waitFor(autre->ligne()), QString());
}

TEST_F(CanalTest, UneLigneQuiNEstPasUtf8SeLitVide) {
    // 0xE9 opens a three-byte sequence in UTF-8 and CR cannot continue it. The bad line is still
    // consumed, which lets the next read reach "suite".
    ServeurScripte serveur("caf\xe9\r\nsuite\r\n", {});
    auto canal = ouvert(serveur);
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QString());
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QStringLiteral("suite"));
}

TEST_F(CanalTest, UnServeurMuetFinitEnDelaiDepasse) {
    Canal::delaiLecture = std::chrono::milliseconds(1500);
    ServeurScripte serveur("", {});
    auto canal = ouvert(serveur);
    QElapsedTimer chrono;
    chrono.start();
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QString());
    EXPECT_TRUE(canal->expire());
    // 100 ms under the limit set above, to allow for a timer that fires a little early.
    EXPECT_GE(chrono.elapsed(), 1400);
    // After the time-out every read ends at once.
    EXPECT_EQ(QCoro::waitFor(canal->recevoir(4)), QByteArray());
}

TEST_F(CanalTest, UneLigneSansFinTropLongueArreteLEchange) {
    ServeurScripte serveur(QByteArray(Canal::longueurLigneMax + 70000, 'y'), {});
    auto canal = ouvert(serveur);
    EXPECT_EQ(QCoro::waitFor(canal->ligne()), QString());
}

TEST_F(CanalTest, UnServeurQuiNOuvreJamaisTLSDonneTimedOut) {
    QTcpServer muet; // accepts the connection, never answers the handshake
    ASSERT_TRUE(muet.listen(QHostAddress::LocalHost));
    auto canal = canalVers(muet.serverPort());
    QElapsedTimer chrono;
    chrono.start();
    const auto erreur = QCoro::waitFor(canal->demarrer());
    ASSERT_TRUE(erreur);
    EXPECT_EQ(erreur->code, Code::timedOut);
    // A quick refusal would also give an error; the elapsed time shows that demarrer waited before
    // giving up.
    EXPECT_GE(chrono.elapsed(), 11900);
}

TEST_F(CanalTest, UnPortFermeEchoueAvecLErreurDeLaConnexion) {
    const quint16 port = LoopbackPorts::unused();
    const auto erreur = QCoro::waitFor(canalVers(port)->demarrer());
    ASSERT_TRUE(erreur);
    EXPECT_EQ(erreur->code, Code::connexion);
}

TEST(CanalCreation, PortOuHoteInvalide) {
    std::optional<ErreurCourriel> erreur;
    EXPECT_FALSE(Canal::creer(QStringLiteral("127.0.0.1"), 0, erreur));
    ASSERT_TRUE(erreur);
    EXPECT_EQ(erreur->code, Code::cannotConnectToHost);
    EXPECT_FALSE(Canal::creer(QString(), 993, erreur));
    EXPECT_EQ(erreur->code, Code::cannotConnectToHost);
}

TEST(CanalSansConfiance, UnCertificatInconnuEstRefuse) {
    // No trust in the test authority here: the system's checks must refuse the server.
    ServeurScripte serveur("* OK\r\n", {});
    const auto erreur = QCoro::waitFor(canalVers(serveur.port())->demarrer());
    ASSERT_TRUE(erreur);
    EXPECT_EQ(erreur->code, Code::connexion);
    // Refusal comes during the handshake, so no command may have reached the server.
    EXPECT_EQ(serveur.lignes().size(), 0);
}

} // namespace
