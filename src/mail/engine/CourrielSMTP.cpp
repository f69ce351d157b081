#include "mail/engine/CourrielSMTP.h"

#include "core/Text.h"
#include "mail/engine/CourrielMime.h"
#include "store/CourrielReglages.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>

namespace CourrielSMTP {

namespace {

// A step whose reply ran out of time is a time-out, and one whose connection dropped before
// any reply a network failure, whatever the step.
ErreurCourriel erreurDe(const CourrielIMAP::Canal& canal, const QString& reponse,
                        ErreurCourriel::Code code) {
    if (canal.expire()) return {ErreurCourriel::Code::timedOut, {}};
    if (reponse.isEmpty() && canal.coupe()) return {ErreurCourriel::Code::connexion, {}};
    return {code, {}};
}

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

// Folding keeps header lines within 78 columns where a blank allows it, never past 998.
constexpr qsizetype colonnesConseillees = 78;
constexpr qsizetype colonnesMax = 998;

// "Nom: valeur" folded before blanks, CR LF included. A run without blanks too long for one
// line is cut, and its continuation starts with an added blank.
QByteArray entete(const QByteArray& nom, const QByteArray& valeur) {
    const QByteArray ligne = nom + ": " + valeur;
    const qsizetype apresDeuxPoints = nom.size() + 1; // no fold between a name and its value
    QByteArray resultat;
    qsizetype debut = 0; // where the current line starts in `ligne`
    QByteArray ajout;    // the blank that continues a cut run
    for (;;) {
        const qsizetype reste = ajout.size() + ligne.size() - debut;
        if (reste <= colonnesConseillees) break;
        const qsizetype plancher = debut == 0 ? apresDeuxPoints : debut;
        // The last blank that keeps the line within 78 columns, else the first one after.
        qsizetype coupe = ligne.lastIndexOf(' ', debut + colonnesConseillees - ajout.size());
        if (coupe <= plancher) coupe = ligne.indexOf(' ', plancher + 1);
        if (coupe > plancher && ajout.size() + coupe - debut <= colonnesMax) {
            resultat += ajout + ligne.mid(debut, coupe - debut) + "\r\n";
            debut = coupe;
            ajout.clear();
            continue;
        }
        if (reste <= colonnesMax) break;
        const qsizetype pris = colonnesMax - ajout.size();
        resultat += ajout + ligne.mid(debut, pris) + "\r\n";
        debut += pris;
        ajout = " ";
    }
    resultat += ajout + ligne.mid(debut) + "\r\n";
    return resultat;
}

// The body's lines, each line end (CR LF, LF or a lone CR) taken away.
QByteArrayList lignesDuCorps(const QString& corps) {
    const QString texte = Text::replacedAll(corps, {{u"\r\n", u"\n"}, {u"\r", u"\n"}});
    return texte.toUtf8().split('\n');
}

// A line too long for SMTP or a NUL cannot go as 8bit.
bool enQuotedPrintable(const QByteArrayList& lignes) {
    return std::any_of(lignes.begin(), lignes.end(), [](const QByteArray& ligne) {
        return ligne.size() > colonnesMax || ligne.contains('\0');
    });
}

// Quoted-printable lines of at most 76 characters; a line's leading period is encoded too.
QByteArray quotedPrintable(const QByteArray& ligne) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray resultat;
    qsizetype colonne = 0;
    for (qsizetype i = 0; i < ligne.size(); ++i) {
        const uchar c = uchar(ligne[i]);
        const bool finDeLigne = i + 1 == ligne.size();
        const bool blanc = c == ' ' || c == '\t';
        const bool tel = (c >= 33 && c <= 126 && c != '=' && !(c == '.' && colonne == 0)) ||
                         (blanc && !finDeLigne);
        const char echappe[] = {'=', hex[c >> 4], hex[c & 0xF]};
        QByteArray code = tel ? QByteArray(1, char(c)) : QByteArray(echappe, 3);
        // A soft break leaves room for its "=" within 76 columns.
        if (colonne + code.size() > (finDeLigne ? 76 : 75)) {
            resultat += "=\r\n";
            colonne = 0;
            if (code == ".") code = "=2E";
        }
        resultat += code;
        colonne += code.size();
    }
    return resultat;
}

// Every line end becomes CR LF, then each line that starts with a period gets one more.
QByteArray corpsTransparent(const QByteArrayList& lignes, bool quoted) {
    QByteArray resultat;
    for (qsizetype i = 0; i < lignes.size(); ++i) {
        if (i > 0) resultat += "\r\n";
        const QByteArray ligne = quoted ? quotedPrintable(lignes[i]) : lignes[i];
        if (ligne.startsWith('.')) resultat += '.';
        resultat += ligne;
    }
    return resultat;
}

// Threading values are message identifiers: encoded words only for what is not ASCII.
QByteArray identifiants(const QString& valeur) {
    const bool ascii = std::all_of(valeur.begin(), valeur.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F;
    });
    return ascii ? valeur.toLatin1() : CourrielMime::encoderEntete(valeur);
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
    const QByteArrayList lignes = lignesDuCorps(corps);
    const bool quoted = enQuotedPrintable(lignes);
    QByteArray m;
    m += entete("From", adresse.toUtf8());
    m += entete("To", a.toUtf8());
    m += entete("Subject", CourrielMime::encoderEntete(sujet));
    m += entete("Date", enteteRFC2822().toLatin1());
    m += entete("Message-ID", "<" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() +
                                  "@" + domaineDe(adresse).toUtf8() + ">");
    if (!inReplyTo.isEmpty()) m += entete("In-Reply-To", identifiants(inReplyTo));
    if (!references.isEmpty()) m += entete("References", identifiants(references));
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=utf-8\r\n";
    m += quoted ? "Content-Transfer-Encoding: quoted-printable\r\n"
                : "Content-Transfer-Encoding: 8bit\r\n";
    m += "\r\n";
    m += corpsTransparent(lignes, quoted);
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
                                                   QString references,
                                                   std::function<bool()> avantFin) {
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
        const ErreurCourriel erreur = erreurDe(*canal, accueil, Code::badServerResponse);
        canal->annuler();
        co_return erreur;
    }
    for (const Etape& etape : etapes) {
        const bool fin = &etape == &etapes.back();
        if (fin && avantFin && !avantFin()) {
            // Cut before the end marker: the server drops what it held of this message.
            canal->annuler();
            co_return ErreurCourriel{Code::envoiRetenu, {}};
        }
        canal->envoyerOctets(etape.envoi);
        const QString reponse = co_await reponseFinale(canal.get());
        if (!reponse.startsWith(QLatin1String(etape.attendu))) {
            // Past the end only a reply refusing it says the message did not go.
            const ErreurCourriel erreur = fin && reponse.isEmpty()
                                              ? ErreurCourriel{Code::sansConfirmation, {}}
                                              : erreurDe(*canal, reponse, etape.code);
            canal->annuler();
            co_return erreur;
        }
    }
    // The message is accepted; QUIT only has to reach the server, which may never answer.
    canal->envoyer(QStringLiteral("QUIT\r\n"));
    canal->limiter(Canal::delaiFermeture);
    co_await reponseFinale(canal.get());
    canal->annuler();
    co_return std::nullopt;
}

} // namespace CourrielSMTP
