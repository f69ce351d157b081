#pragma once

#include "mail/engine/Courriel.h"
#include "mail/engine/CourrielIMAPCanal.h"
#include "mail/engine/ErreurCourriel.h"

#include <QByteArrayList>
#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <optional>

/// Reads the newest messages of the account's INBOX over IMAP with implicit TLS, without
/// touching their seen flags: one fresh connection per call (LOGIN, SELECT, one FETCH of
/// whole messages with BODY.PEEK, LOGOUT), each literal decoded into a `Courriel`.
namespace CourrielIMAP {

/// The largest message literal accepted; a bigger announcement ends the fetch.
constexpr qint64 tailleLitteralMax = qint64(64) << 20;

/// The outcome of one tagged command.
struct Reponse {
    QStringList lignes;       // untagged lines, a literal's marker cut out and the rest joined
    QByteArrayList litteraux; // each literal's bytes, in arrival order
    bool ok = false;          // the tagged status was OK
    bool horsLimite = false;  // a literal above `tailleLitteralMax` was announced
};

struct Releve {
    QList<Courriel> mails;
    std::optional<ErreurCourriel> erreur;
};

/// Sends "<tag> <commande>" and reads the reply up to its tagged status line.
QCoro::Task<Reponse> executer(Canal* canal, QString tag, QString commande);
/// Whether a tagged status line says "<tag> OK" (the word in any case).
bool statutOK(const QString& ligne, const QString& tag);
/// An IMAP quoted string: backslashes and double quotes escaped.
QString guillemets(const QString& valeur);
/// The `limite` newest messages of the INBOX, oldest first.
QCoro::Task<Releve> relever(QString adresse, QString motDePasse, int limite);

} // namespace CourrielIMAP
