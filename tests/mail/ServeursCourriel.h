#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <memory>

/// The real mail servers of a test, on loopback, in a private folder that is removed after:
/// Dovecot (IMAPS, and SMTPS submission with AUTH, both against one passwd-file user) and
/// OpenSMTPD (plain SMTP on loopback) behind it, delivering into the Maildir that Dovecot
/// serves. Both run in the foreground from their own configuration; the destructor stops
/// them. KORVU_IMAP_URL and KORVU_SMTP_URL are pointed at them, and the test certificate
/// becomes trusted in the process.
///
/// OpenSMTPD 6.8 of this Debian fails every TLS handshake with OpenSSL 3, so TLS and the
/// sign-in of the send are Dovecot's submission service, which relays to OpenSMTPD.
/// OpenSMTPD needs root (its queue is a fixed system path, here in a private mount
/// namespace); without root only IMAP runs.
///
///     ServeursCourriel serveurs;
///     serveurs.deposer(messageBrut);          // before demarrer(): lands in INBOX
///     ASSERT_TRUE(serveurs.demarrer()) << serveurs.journal().toStdString();
class ServeursCourriel {
public:
    static inline const QString adresse = QStringLiteral("moi@example.org");
    static inline const QString motDePasse = QStringLiteral("se\"cr\\et");

    ServeursCourriel();
    ~ServeursCourriel();

    /// Adds a raw message to INBOX, unseen; messages keep the order in which they were added.
    void deposer(const QByteArray& brut);
    /// Before demarrer(): OpenSMTPD holds its answer to each message's end, as a server that
    /// scans mail before answering, until liberer(). Its filter takes the held message at once.
    void retenirFinDeMessage();
    /// Whether OpenSMTPD holds a message's end now.
    [[nodiscard]] bool retient() const;
    /// The held answers go, and later messages are answered at once.
    void liberer();
    /// Starts the servers and waits until they accept connections; false with the reason in
    /// `journal()`.
    bool demarrer();
    /// Whether sending can be tested here (OpenSMTPD ran).
    [[nodiscard]] bool smtpDisponible() const { return m_smtpd != nullptr; }
    /// What the servers printed.
    [[nodiscard]] QString journal() const;
    /// The raw files of INBOX, oldest first.
    [[nodiscard]] QList<QByteArray> boite() const;
    /// Whether a message file of INBOX carries the seen flag.
    [[nodiscard]] int nombreVus() const;
    [[nodiscard]] QString dossier() const { return m_dossier; }

private:
    bool demarrerUneFois();
    // Stops the servers, keeping what they printed.
    void arreter();
    bool attendrePret(QProcess& processus, const QByteArray& signe, quint16 port);

    QString m_dossier;
    quint16 m_portIMAP = 0;
    quint16 m_portSubmission = 0;
    quint16 m_portSMTP = 0;
    int m_deposes = 0;
    bool m_retenir = false;
    std::unique_ptr<QProcess> m_dovecot;
    std::unique_ptr<QProcess> m_smtpd;
    QByteArray m_journal;
};
