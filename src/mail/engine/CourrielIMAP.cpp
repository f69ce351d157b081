#include "mail/engine/CourrielIMAP.h"

#include "core/Text.h"
#include "store/CourrielReglages.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace CourrielIMAP {

namespace {

bool porteUnControle(const QString& valeur) {
    return valeur.contains(u'\r') || valeur.contains(u'\n') || valeur.contains(QChar(0));
}

// A failed command whose read ran out of time is a time-out, and one whose connection dropped
// before its status line a network failure, whatever the step.
ErreurCourriel erreurDe(const Canal& canal, const Reponse& reponse, ErreurCourriel::Code code) {
    if (canal.expire()) return {ErreurCourriel::Code::timedOut, {}};
    if (!reponse.statut && canal.coupe()) return {ErreurCourriel::Code::connexion, {}};
    return {code, {}};
}

std::optional<int> nombreExistants(const QStringList& lignes) {
    for (const QString& ligne : lignes) {
        if (!ligne.contains(QLatin1String("EXISTS"))) continue;
        for (const QString& morceau : ligne.split(u' ', Qt::SkipEmptyParts)) {
            bool nombre = false;
            const int valeur = morceau.toInt(&nombre);
            if (nombre) return valeur;
        }
    }
    return std::nullopt;
}

// A literal announced at a line's end: "{size}", then only blanks.
struct Marqueur {
    qint64 taille;   // std::numeric_limits<qint64>::max() when too long to read
    qsizetype debut; // where "{" stands
};

std::optional<Marqueur> marqueurLitteral(QStringView ligne) {
    qsizetype fin = ligne.size();
    while (fin > 0 && ligne.at(fin - 1).isSpace())
        --fin;
    if (fin < 3 || ligne.at(fin - 1) != u'}') return std::nullopt;
    qsizetype debut = fin - 1;
    while (debut > 0 && ligne.at(debut - 1).isDigit() && ligne.at(debut - 1).unicode() < 0x80)
        --debut;
    if (debut == fin - 1 || debut == 0 || ligne.at(debut - 1) != u'{') return std::nullopt;
    bool lisible = false;
    const qint64 taille = ligne.sliced(debut, fin - 1 - debut).toLongLong(&lisible);
    return Marqueur{lisible ? taille : std::numeric_limits<qint64>::max(), debut - 1};
}

// The messages of the fetched literals, in their order; a literal past `max` bytes is cut
// there, and its text ends with the note.
QList<Courriel> decoder(QByteArrayList litteraux, qint64 max, QString note) {
    QList<Courriel> mails;
    for (const QByteArray& brut : litteraux) {
        const bool tronque = brut.size() > max;
        std::optional<Courriel> mail =
            Courriel::decoder(tronque ? brut.left(qsizetype(max)) : brut);
        if (!mail) continue;
        if (tronque) {
            mail->corps += (mail->corps.isEmpty() ? QString() : QStringLiteral("\n\n")) + note;
            mail->apercu = Text::firstCharacters(mail->corps, 280);
        }
        mails.append(std::move(*mail));
    }
    return mails;
}

} // namespace

QString noteTronque() {
    return QStringLiteral("[Message trop volumineux : seul son début (%1 Mo) a été relevé.]")
        .arg(tailleLitteralMax >> 20);
}

bool statutOK(const QString& ligne, const QString& tag) {
    if (!ligne.startsWith(tag + u' ')) return false;
    const QStringView reste = QStringView(ligne).mid(tag.size() + 1);
    const QStringView mot =
        reste.left(reste.indexOf(u' ') < 0 ? reste.size() : reste.indexOf(u' '));
    return mot.compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0;
}

QString guillemets(const QString& valeur) {
    QString echappe = valeur;
    echappe.replace(u'\\', QLatin1String("\\\\"));
    echappe.replace(u'"', QLatin1String("\\\""));
    return u'"' + echappe + u'"';
}

QCoro::Task<Reponse> executer(Canal* canal, QString tag, QString commande, qsizetype litterauxMax) {
    canal->envoyer(tag + u' ' + commande + QLatin1String("\r\n"));
    Reponse reponse;
    QString ligne = co_await canal->ligne();
    for (;;) {
        if (ligne.isEmpty()) co_return reponse;
        if (std::optional<Marqueur> marqueur = marqueurLitteral(ligne)) {
            // Each piece after a literal is searched alone, and the pieces joined once.
            QStringList morceaux;
            qsizetype longueur = 0;
            QString morceau = std::move(ligne);
            while (marqueur) {
                morceaux.append(morceau.left(marqueur->debut));
                longueur += marqueur->debut;
                if (longueur > Canal::longueurLigneMax) co_return reponse;
                // One byte past the cap is how a fetch learns that a message was cut.
                if (marqueur->taille > tailleLitteralMax + 1) {
                    // Read and dropped: the rest of the reply still counts.
                    reponse.horsLimite = true;
                    if (!co_await canal->ecarter(marqueur->taille)) co_return reponse;
                } else {
                    QByteArray octets = co_await canal->recevoir(marqueur->taille);
                    if (octets.size() < marqueur->taille) co_return reponse;
                    if (reponse.litteraux.size() < litterauxMax)
                        reponse.litteraux.append(std::move(octets));
                }
                morceau = co_await canal->ligne();
                if (morceau.isEmpty()) co_return reponse;
                marqueur = marqueurLitteral(morceau);
            }
            longueur += morceau.size();
            if (longueur > Canal::longueurLigneMax) co_return reponse;
            morceaux.append(morceau);
            ligne = morceaux.join(QString());
        }
        if (!ligne.startsWith(tag + u' ')) {
            reponse.lignes.append(ligne);
            ligne = co_await canal->ligne();
            continue;
        }
        reponse.statut = true;
        reponse.ok = statutOK(ligne, tag);
        co_return reponse;
    }
}

QCoro::Task<Releve> relever(QString adresse, QString motDePasse, int limite) {
    using Code = ErreurCourriel::Code;
    Releve releve;
    if (limite < 1) co_return releve;
    // A line break or NUL in a sign-in value would end the command and start another.
    if (porteUnControle(adresse) || porteUnControle(motDePasse)) {
        releve.erreur = ErreurCourriel{Code::valeurRefusee, {}};
        co_return releve;
    }

    const CourrielReglages::Serveur serveur = CourrielReglages::serveurIMAP(adresse);
    std::optional<ErreurCourriel> erreur;
    std::unique_ptr<Canal> canal = Canal::creer(serveur.hote, serveur.port, erreur);
    if (!canal) {
        releve.erreur = erreur;
        co_return releve;
    }
    // The asked messages, each cut at the cap, and room for the protocol's lines.
    canal->limiter(delaiReleve);
    canal->limiterVolume(qint64(limite) * (tailleLitteralMax + 1) + (qint64(16) << 20));
    if (const auto echec = co_await canal->demarrer()) {
        canal->annuler();
        releve.erreur = echec;
        co_return releve;
    }
    co_await canal->ligne(); // greeting

    const Reponse connexion = co_await executer(canal.get(), QStringLiteral("a1"),
                                                QLatin1String("LOGIN ") + guillemets(adresse) +
                                                    u' ' + guillemets(motDePasse));
    if (!connexion.ok) {
        releve.erreur = erreurDe(*canal, connexion, Code::userAuthenticationRequired);
        canal->annuler();
        co_return releve;
    }
    const Reponse selection =
        co_await executer(canal.get(), QStringLiteral("a2"), QStringLiteral("SELECT INBOX"));
    if (!selection.ok) {
        releve.erreur = erreurDe(*canal, selection, Code::cannotParseResponse);
        canal->annuler();
        co_return releve;
    }
    const std::optional<int> nombre = nombreExistants(selection.lignes);
    if (!nombre || *nombre < 1) {
        canal->annuler();
        co_return releve;
    }
    const int premier = std::max(1, *nombre - limite + 1);
    // One byte past the cap tells a cut message from one that fits.
    Reponse lecture = co_await executer(canal.get(), QStringLiteral("a3"),
                                        QStringLiteral("FETCH %1:%2 (BODY.PEEK[]<0.%3>)")
                                            .arg(premier)
                                            .arg(*nombre)
                                            .arg(tailleLitteralMax + 1),
                                        limite);
    if (!lecture.ok) {
        releve.erreur = erreurDe(*canal, lecture, Code::cannotParseResponse);
        canal->annuler();
        co_return releve;
    }
    // A server that ignores LOGOUT holds nothing up.
    canal->limiter(Canal::delaiFermeture);
    co_await executer(canal.get(), QStringLiteral("a4"), QStringLiteral("LOGOUT"));
    canal->annuler();
    // Tens of megabytes to parse: the window goes on meanwhile.
    releve.mails = co_await QtConcurrent::run(decoder, std::move(lecture.litteraux),
                                              tailleLitteralMax, noteTronque());
    co_return releve;
}

} // namespace CourrielIMAP
