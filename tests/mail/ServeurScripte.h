#pragma once

#include <QByteArray>
#include <QList>
#include <QSslServer>
#include <QSslSocket>
#include <functional>

/// A misbehaving mail server for fault tests: TLS on a loopback port with the test
/// certificate, a greeting sent on connection, then a handler called for every CR LF line a
/// client sends, which answers whatever the test wants (or nothing at all). Every line
/// received stays recorded.
///
///     ServeurScripte serveur("* OK pret\r\n", [](QSslSocket* s, const QByteArray& ligne) {
///         if (ligne.startsWith("a1 ")) s->write("a1 OK\r\n");
///     });
///     qputenv("KORVU_IMAP_URL", serveur.url("imaps"));
class ServeurScripte : public QObject {
public:
    using Gestionnaire = std::function<void(QSslSocket*, const QByteArray& ligne)>;

    ServeurScripte(QByteArray accueil, Gestionnaire gestionnaire);

    /// An SMTP server that accepts every step (or refuses the recipient), answering EHLO with
    /// `reponseEhlo`.
    static Gestionnaire smtpDocile(bool refuserDestinataire = false,
                                   QByteArray reponseEhlo = "250-localhost\r\n250 AUTH LOGIN\r\n");
    /// An IMAP server whose INBOX holds these messages (LOGIN always accepted).
    static Gestionnaire imapAvec(QList<QByteArray> messages);

    [[nodiscard]] quint16 port() const { return m_serveur.serverPort(); }
    /// "scheme://127.0.0.1:port".
    [[nodiscard]] QByteArray url(const char* schema) const;
    /// Every line received, without its CR LF, in order.
    [[nodiscard]] const QList<QByteArray>& lignes() const { return m_lignes; }
    /// Everything received, raw.
    [[nodiscard]] const QByteArray& recu() const { return m_recu; }
    [[nodiscard]] int connexions() const { return m_connexions; }

private:
    void accepter();

    QSslServer m_serveur;
    QByteArray m_accueil;
    Gestionnaire m_gestionnaire;
    QList<QByteArray> m_lignes;
    QByteArray m_recu;
    int m_connexions = 0;
};
