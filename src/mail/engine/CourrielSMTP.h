#pragma once

#include "mail/engine/CourrielIMAPCanal.h"
#include "mail/engine/ErreurCourriel.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

/// Sends one plain-text UTF-8 message to one recipient over SMTP with implicit TLS and AUTH
/// LOGIN, on a fresh connection closed at the end. The only way mail leaves the system.
///
/// Values that would change the dialogue or the header (a CR, LF or NUL in the recipient,
/// subject or threading values; a recipient that is not an address) are refused before
/// connecting. Header lines fold at 78 columns where they can and never pass 998. The body's
/// line ends become CR LF and its lines starting with "." are doubled, so it can neither end
/// the message early nor carry a second one; a body with a line past 998 bytes or a NUL goes
/// as quoted-printable.
namespace CourrielSMTP {

/// Nothing when the server accepted the message. `avantFin` runs once the server took DATA,
/// just before the message and its end go: from then on the mail may be delivered whatever
/// becomes of this side. When it returns false nothing of the message goes (`envoiRetenu`);
/// no answer to the message's end is `sansConfirmation`.
QCoro::Task<std::optional<ErreurCourriel>> envoyer(QString adresse, QString motDePasse, QString a,
                                                   QString sujet, QString corps, QString inReplyTo,
                                                   QString references,
                                                   std::function<bool()> avantFin = {});

/// The final line of one reply, continuation lines skipped; "" when the stream ends.
QCoro::Task<QString> reponseFinale(CourrielIMAP::Canal* canal);
/// The current moment as a Date header value ("Wed, 3 Sep 2026 12:00:00 +0200").
QString enteteRFC2822();
/// Whether the text is a bare address (local part "@" domain, nothing else).
bool estAdresse(const QString& texte);
/// The header and body sent after DATA, end marker included.
QByteArray message(const QString& adresse, const QString& a, const QString& sujet,
                   const QString& corps, const QString& inReplyTo, const QString& references);

} // namespace CourrielSMTP
