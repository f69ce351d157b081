/*
 * Runs a TLS server on loopback that cuts what clients send into lines and hands each line to a
 * handler, which writes the reply itself. accepter() sets up each connection, and the received
 * lines and raw bytes of all connections gather in the same members. The two static functions
 * build ready-made handlers: an SMTP dialogue that remembers where it stands, and an IMAP one that
 * answers from the current line alone.
 */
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
    // QSslServer queues a socket and emits this signal once the TLS handshake is done, so the
    // greeting is written to an encrypted connection.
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
        // One buffer per connection, kept alive by the lambda that captures it. A line split
        // between two reads waits here for its end: "a1 LOGIN x\r\na2 SE" yields one line and
        // leaves "a2 SE".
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

ServeurScripte::Gestionnaire ServeurScripte::smtpDocile(bool refuserDestinataire,
                                                        QByteArray reponseEhlo) {
    // The handler is copied into a std::function and called through a const operator, so its state
    // sits behind shared pointers. Connections served by one handler share that state.
    auto enDonnees = std::make_shared<bool>(false);
    auto apresAuth = std::make_shared<int>(-1);
    return [enDonnees, apresAuth, refuserDestinataire, reponseEhlo](QSslSocket* s,
                                                                    const QByteArray& ligne) {
        if (*enDonnees) {
            if (ligne == ".") {
                *enDonnees = false;
                s->write("250 2.0.0 Ok: queued\r\n");
            }
            return;
        }
        // After AUTH LOGIN the next two lines are credentials, not commands. The counter goes from
        // 0 to 1 on the first, which gets a 334, then to 2 on the second, which gets the 235 and
        // puts it back to -1, meaning no sign-in under way.
        if (*apresAuth >= 0) {
            s->write(++*apresAuth == 1 ? "334 UGFzc3dvcmQ6\r\n" : "235 ok\r\n");
            if (*apresAuth == 2) *apresAuth = -1;
            return;
        }
        if (ligne.startsWith("EHLO")) {
            s->write(reponseEhlo);
        } else if (ligne == "AUTH LOGIN") {
            *apresAuth = 0;
            s->write("334 VXNlcm5hbWU6\r\n");
        } else if (ligne.startsWith("RCPT") && refuserDestinataire) {
            s->write("550 5.1.1 inconnu\r\n");
        } else if (ligne.startsWith("MAIL") || ligne.startsWith("RCPT")) {
            s->write("250 ok\r\n");
        } else if (ligne == "DATA") {
            *enDonnees = true;
            s->write("354 go\r\n");
        } else if (ligne == "QUIT") {
            s->write("221 bye\r\n");
        }
    };
}

ServeurScripte::Gestionnaire ServeurScripte::imapAvec(QList<QByteArray> messages) {
    return [messages](QSslSocket* s, const QByteArray& ligne) {
        const QByteArray tag = ligne.left(ligne.indexOf(' '));
        if (ligne.contains(" SELECT ")) {
            s->write("* " + QByteArray::number(messages.size()) + " EXISTS\r\n" + tag + " OK\r\n");
        } else if (ligne.contains(" FETCH ")) {
            // The range asked for is ignored and the whole list is sent. The number in braces is
            // the literal's size in bytes, which tells the client where the message ends, whatever
            // line breaks it holds.
            for (qsizetype i = 0; i < messages.size(); ++i)
                s->write("* " + QByteArray::number(i + 1) + " FETCH (BODY[] {" +
                         QByteArray::number(messages[i].size()) + "}\r\n" + messages[i] + ")\r\n");
            s->write(tag + " OK\r\n");
        } else {
            s->write(tag + " OK\r\n");
        }
    };
}
