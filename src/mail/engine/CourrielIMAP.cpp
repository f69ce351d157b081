#include "mail/engine/CourrielIMAP.h"

#include "mail/engine/CourrielReglages.h"

#include <QRegularExpression>

namespace CourrielIMAP {

namespace {

bool porteUnControle(const QString& valeur) {
    return valeur.contains(u'\r') || valeur.contains(u'\n') || valeur.contains(QChar(0));
}

// A failed command whose read ran out of time is a time-out, whatever the step.
ErreurCourriel erreurDe(const Canal& canal, ErreurCourriel::Code code) {
    return {canal.expire() ? ErreurCourriel::Code::timedOut : code, {}};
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

} // namespace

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

QCoro::Task<Reponse> executer(Canal* canal, QString tag, QString commande) {
    static const QRegularExpression marqueur(QStringLiteral("\\{(\\d+)\\}\\s*$"));
    canal->envoyer(tag + u' ' + commande + QLatin1String("\r\n"));
    Reponse reponse;
    QString ligne = co_await canal->ligne();
    for (;;) {
        if (ligne.isEmpty()) co_return reponse;
        const QRegularExpressionMatch litteral = marqueur.match(ligne);
        if (litteral.hasMatch()) {
            bool lisible = false;
            const qint64 taille = litteral.captured(1).toLongLong(&lisible);
            if (!lisible || taille > tailleLitteralMax) {
                reponse.horsLimite = true;
                co_return reponse;
            }
            reponse.litteraux.append(co_await canal->recevoir(taille));
            const QString suite = co_await canal->ligne();
            if (suite.isEmpty()) co_return reponse;
            ligne = ligne.left(litteral.capturedStart(0)) + suite;
            continue;
        }
        if (!ligne.startsWith(tag + u' ')) {
            reponse.lignes.append(ligne);
            ligne = co_await canal->ligne();
            continue;
        }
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
        canal->annuler();
        releve.erreur = erreurDe(*canal, Code::userAuthenticationRequired);
        co_return releve;
    }
    const Reponse selection =
        co_await executer(canal.get(), QStringLiteral("a2"), QStringLiteral("SELECT INBOX"));
    if (!selection.ok) {
        canal->annuler();
        releve.erreur = erreurDe(*canal, Code::cannotParseResponse);
        co_return releve;
    }
    const std::optional<int> nombre = nombreExistants(selection.lignes);
    if (!nombre || *nombre < 1) {
        canal->annuler();
        co_return releve;
    }
    const int premier = std::max(1, *nombre - limite + 1);
    const Reponse lecture =
        co_await executer(canal.get(), QStringLiteral("a3"),
                          QStringLiteral("FETCH %1:%2 (BODY.PEEK[])").arg(premier).arg(*nombre));
    if (!lecture.ok) {
        canal->annuler();
        releve.erreur = erreurDe(*canal, Code::cannotParseResponse);
        co_return releve;
    }
    co_await executer(canal.get(), QStringLiteral("a4"), QStringLiteral("LOGOUT"));
    for (const QByteArray& brut : lecture.litteraux)
        if (auto mail = Courriel::decoder(brut)) releve.mails.append(std::move(*mail));
    canal->annuler();
    co_return releve;
}

} // namespace CourrielIMAP
