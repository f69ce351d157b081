#include "mail/engine/CourrielSMTP.h"

#include "mail/engine/CourrielMime.h"
#include "mail/engine/CourrielReglages.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace CourrielSMTP {

namespace {

using CourrielIMAP::Canal;
using Code = ErreurCourriel::Code;

bool porteUnControle(const QString& valeur) {
    return valeur.contains(u'\r') || valeur.contains(u'\n') || valeur.contains(QChar(0));
}

bool estVide(const QString& corps) {
    for (QChar c : corps)
        if (!c.isSpace()) return false;
    return true;
}

// Every line end becomes CR LF, then each line that starts with a period gets one more.
QByteArray corpsTransparent(const QString& corps) {
    QString texte = corps;
    texte.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    texte.replace(u'\r', u'\n');
    QStringList lignes = texte.split(u'\n');
    for (QString& ligne : lignes)
        if (ligne.startsWith(u'.')) ligne.prepend(u'.');
    return lignes.join(QLatin1String("\r\n")).toUtf8();
}

QString domaineDe(const QString& adresse) {
    const qsizetype arobase = adresse.lastIndexOf(u'@');
    return arobase < 0 ? QStringLiteral("localhost") : adresse.mid(arobase + 1);
}

} // namespace

bool estAdresse(const QString& texte) {
    static const QRegularExpression adresse(
        QStringLiteral("^[^\\s<>()\\[\\]\\\\,;:\"@]+@[^\\s<>()\\[\\]\\\\,;:\"@]+$"));
    return adresse.match(texte).hasMatch();
}

QString enteteRFC2822() {
    const QDateTime maintenant = QDateTime::currentDateTime();
    const QLocale posix(QLocale::C);
    const int decalage = maintenant.offsetFromUtc() / 60;
    return posix.toString(maintenant, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")) +
           (decalage < 0 ? u'-' : u'+') +
           QStringLiteral("%1%2")
               .arg(std::abs(decalage) / 60, 2, 10, QLatin1Char('0'))
               .arg(std::abs(decalage) % 60, 2, 10, QLatin1Char('0'));
}

QByteArray message(const QString& adresse, const QString& a, const QString& sujet,
                   const QString& corps, const QString& inReplyTo, const QString& references) {
    QByteArray m;
    m += "From: " + adresse.toUtf8() + "\r\n";
    m += "To: " + a.toUtf8() + "\r\n";
    m += "Subject: " + CourrielMime::encoderEntete(sujet) + "\r\n";
    m += "Date: " + enteteRFC2822().toLatin1() + "\r\n";
    m += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
         domaineDe(adresse).toUtf8() + ">\r\n";
    if (!inReplyTo.isEmpty())
        m += "In-Reply-To: " + CourrielMime::encoderEntete(inReplyTo) + "\r\n";
    if (!references.isEmpty())
        m += "References: " + CourrielMime::encoderEntete(references) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=utf-8\r\n";
    m += "Content-Transfer-Encoding: 8bit\r\n";
    m += "\r\n";
    m += corpsTransparent(corps);
    m += "\r\n.\r\n";
    return m;
}

QCoro::Task<QString> reponseFinale(Canal* canal) {
    for (;;) {
        const QString ligne = co_await canal->ligne();
        if (ligne.isEmpty()) co_return ligne;
        if (ligne.size() <= 2) continue;
        bool nombre = false;
        ligne.left(3).toInt(&nombre);
        if (!nombre) continue;
        if (ligne.size() == 3) co_return ligne;
        if (ligne.at(3) == u'-') continue;
        co_return ligne;
    }
}

QCoro::Task<std::optional<ErreurCourriel>> envoyer(QString adresse, QString motDePasse, QString a,
                                                   QString sujet, QString corps, QString inReplyTo,
                                                   QString references) {
    for (const QString* valeur : {&adresse, &a, &sujet, &inReplyTo, &references})
        if (porteUnControle(*valeur)) co_return ErreurCourriel{Code::valeurRefusee, {}};
    if (!estAdresse(a) || !estAdresse(adresse) || estVide(corps))
        co_return ErreurCourriel{Code::valeurRefusee, {}};

    const CourrielReglages::Serveur serveur = CourrielReglages::serveurSMTP(adresse);
    std::optional<ErreurCourriel> erreur;
    std::unique_ptr<Canal> canal = Canal::creer(serveur.hote, serveur.port, erreur);
    if (!canal) co_return erreur;
    if (auto echec = co_await canal->demarrer()) {
        canal->annuler();
        co_return echec;
    }

    struct Etape {
        QByteArray envoi;
        const char* attendu;
        Code code;
    };
    const QList<Etape> etapes = {
        {"EHLO korvu\r\n", "250", Code::badServerResponse},
        {"AUTH LOGIN\r\n", "334", Code::userAuthenticationRequired},
        {adresse.toUtf8().toBase64() + "\r\n", "334", Code::userAuthenticationRequired},
        {motDePasse.toUtf8().toBase64() + "\r\n", "235", Code::userAuthenticationRequired},
        {"MAIL FROM:<" + adresse.toUtf8() + ">\r\n", "250", Code::badServerResponse},
        {"RCPT TO:<" + a.toUtf8() + ">\r\n", "25", Code::badServerResponse},
        {"DATA\r\n", "354", Code::badServerResponse},
        {message(adresse, a, sujet, corps, inReplyTo, references), "250", Code::badServerResponse},
    };

    // The greeting may span several lines; all of it is read before EHLO.
    const QString accueil = co_await reponseFinale(canal.get());
    if (!accueil.startsWith(QLatin1String("220"))) {
        const bool expire = canal->expire();
        canal->annuler();
        co_return ErreurCourriel{expire ? Code::timedOut : Code::badServerResponse, {}};
    }
    for (const Etape& etape : etapes) {
        canal->envoyerOctets(etape.envoi);
        const QString reponse = co_await reponseFinale(canal.get());
        if (!reponse.startsWith(QLatin1String(etape.attendu))) {
            const bool expire = canal->expire();
            canal->annuler();
            co_return ErreurCourriel{expire ? Code::timedOut : etape.code, {}};
        }
    }
    canal->envoyer(QStringLiteral("QUIT\r\n"));
    canal->annuler();
    co_return std::nullopt;
}

} // namespace CourrielSMTP
