#include "ServeurScripte.h"

#include "fixtures/TestCertificate.h"

#include <QSslConfiguration>

ServeurScripte::ServeurScripte(QByteArray accueil, Gestionnaire gestionnaire)
    : m_accueil(std::move(accueil))
    , m_gestionnaire(std::move(gestionnaire)) {
    const TestCertificate& certificat = TestCertificate::shared();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificat.certificate);
    configuration.setPrivateKey(certificat.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    m_serveur.setSslConfiguration(configuration);
    connect(&m_serveur, &QSslServer::pendingConnectionAvailable, this, &ServeurScripte::accepter);
    m_serveur.listen(QHostAddress::LocalHost);
}

QByteArray ServeurScripte::url(const char* schema) const {
    return QByteArray(schema) + "://127.0.0.1:" + QByteArray::number(port());
}

void ServeurScripte::accepter() {
    while (m_serveur.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(m_serveur.nextPendingConnection());
        if (!socket) continue;
        ++m_connexions;
        socket->setParent(this);
        auto tampon = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, tampon] {
            const QByteArray recu = socket->readAll();
            m_recu += recu;
            *tampon += recu;
            qsizetype fin;
            while ((fin = tampon->indexOf("\r\n")) >= 0) {
                const QByteArray ligne = tampon->left(fin);
                tampon->remove(0, fin + 2);
                m_lignes.append(ligne);
                if (m_gestionnaire) m_gestionnaire(socket, ligne);
            }
        });
        if (!m_accueil.isEmpty()) socket->write(m_accueil);
    }
}
