#pragma once

#include "mail/engine/Courriel.h"
#include "mail/engine/CourrielIMAPCanal.h"
#include "mail/engine/ErreurCourriel.h"

#include <QByteArrayList>
#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <chrono>
#include <limits>
#include <optional>

/// Reads the newest messages of the account's INBOX over IMAP with implicit TLS, without
/// touching their seen flags: one fresh connection per call (LOGIN, SELECT, one FETCH of
/// whole messages with BODY.PEEK, LOGOUT), each literal decoded into a `Courriel`.
namespace CourrielIMAP {

/// The largest part of one message that is fetched; a bigger message is cut there, with a
/// note. Tests lower it.
inline qint64 tailleLitteralMax = qint64(64) << 20;
/// The whole fetch ends within this; tests shorten it.
inline std::chrono::milliseconds delaiReleve{300000};
/// The note that ends the text of a message cut at `tailleLitteralMax`.
QString noteTronque();

/// The outcome of one tagged command.
struct Reponse {
    QStringList lignes;       // untagged lines, a literal's marker cut out and the rest joined
    QByteArrayList litteraux; // each literal's bytes, in arrival order, at most the asked count
    bool ok = false;          // the tagged status was OK
    bool statut = false;      // the tagged status line came
    bool horsLimite = false;  // a literal past `tailleLitteralMax` + 1 came, and was skipped
};

struct Releve {
    QList<Courriel> mails;
    std::optional<ErreurCourriel> erreur;
};

/// Sends "<tag> <commande>" and reads the reply up to its tagged status line. Literals past
/// the first `litterauxMax` are read but not kept; a line with its literals cut out may not
/// pass `Canal::longueurLigneMax`.
QCoro::Task<Reponse> executer(Canal* canal, QString tag, QString commande,
                              qsizetype litterauxMax = std::numeric_limits<qsizetype>::max());
/// Whether a tagged status line says "<tag> OK" (the word in any case).
bool statutOK(const QString& ligne, const QString& tag);
/// An IMAP quoted string: backslashes and double quotes escaped.
QString guillemets(const QString& valeur);
/// The `limite` newest messages of the INBOX, oldest first. The whole reply is bounded: at
/// most `limite` messages of at most `tailleLitteralMax` bytes each, within `delaiReleve`.
QCoro::Task<Releve> relever(QString adresse, QString motDePasse, int limite);

} // namespace CourrielIMAP
