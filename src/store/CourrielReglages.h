#pragma once

#include <QString>

/// The one mail account's settings: the switch and the address in the user defaults, the
/// application password in the Secret Service ("com.korvu.courriel"), and the server hosts
/// derived from the address. Holds nothing; every read goes to the stores afresh.
///
/// Tests point the servers at loopback with KORVU_IMAP_URL ("imaps://host:port") and
/// KORVU_SMTP_URL ("smtps://host:port"); normal use has neither set.
namespace CourrielReglages {

inline const QString cleActif = QStringLiteral("courrielActif");
inline const QString cleAdresse = QStringLiteral("courrielAdresse");
inline const QString serviceMotDePasse = QStringLiteral("com.korvu.courriel");

struct Serveur {
    QString hote;
    quint16 port = 0;
};

/// The "courrielActif" switch; false when absent or not a Boolean.
bool actif();
/// Switched on, an address and a stored password, tested in that order.
bool configure();
/// The saved address, "" when absent.
QString adresse();
/// Stores the password without any whitespace; an empty result removes it. False when the
/// keyring refused the write.
bool setMotDePasse(const QString& motDePasse);
QString imapHote(const QString& adresse);
QString smtpHote(const QString& adresse);
/// The IMAP server of the address (port 993), unless KORVU_IMAP_URL names another.
Serveur serveurIMAP(const QString& adresse);
/// The SMTP server of the address (port 465), unless KORVU_SMTP_URL names another.
Serveur serveurSMTP(const QString& adresse);

} // namespace CourrielReglages
