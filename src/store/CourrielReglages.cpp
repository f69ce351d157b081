/*
 * Reads the mail switch and address from QSettings and the password through KeychainStore, and
 * derives the server hosts from the address. A well-formed environment variable takes the place of
 * both the derived host and its port.
 */
#include "store/CourrielReglages.h"

#include "store/KeychainStore.h"

#include <QSettings>
#include <QUrl>

namespace CourrielReglages {

namespace {

const QStringList domainesGoogle = {QStringLiteral("@gmail.com"),
                                    QStringLiteral("@googlemail.com")};

// Google domains get a fixed host, others the prefix and their domain. With "imap.", the domain
// "Mail.org" gives "imap.Mail.org": the lowercase copy serves the comparison alone.
QString hote(const QString& adresse, const QString& prefixe, const QString& google) {
    const QString minuscule = adresse.toLower();
    for (const QString& domaine : domainesGoogle)
        if (minuscule.endsWith(domaine)) return google;
    // Empty parts are skipped, so an empty address gives the bare prefix, and one without "@" is
    // taken whole as the domain.
    const QStringList morceaux = adresse.split(u'@', Qt::SkipEmptyParts);
    return prefixe + (morceaux.isEmpty() ? QString() : morceaux.last());
}

Serveur serveur(const char* variable, const QString& schema, const QString& hoteNormal,
                quint16 portNormal) {
    const QByteArray valeur = qgetenv(variable);
    if (!valeur.isEmpty()) {
        const QUrl url(QString::fromUtf8(valeur));
        // QUrl::port() is -1 when the URL names no port, so such a URL is passed over for the
        // normal server.
        if (url.isValid() && url.scheme() == schema && !url.host().isEmpty() && url.port() > 0)
            return {url.host(), quint16(url.port())};
    }
    return {hoteNormal, portNormal};
}

} // namespace

bool actif() {
    // The settings file keeps no types: a Boolean read back after a restart is a text.
    const QVariant valeur = QSettings().value(cleActif);
    // A text other than exactly "true", such as "1" or "True", reads as off.
    if (valeur.typeId() == QMetaType::Bool) return valeur.toBool();
    return valeur.typeId() == QMetaType::QString && valeur.toString() == QLatin1String("true");
}

QString adresse() {
    const QVariant valeur = QSettings().value(cleAdresse);
    return valeur.typeId() == QMetaType::QString ? valeur.toString() : QString();
}

bool configure() {
    if (!actif()) return false;
    if (adresse().isEmpty()) return false;
    const std::optional<QString> motDePasse = KeychainStore::get(serviceMotDePasse);
    return motDePasse && !motDePasse->isEmpty();
}

bool setMotDePasse(const QString& motDePasse) {
    // Inner whitespace goes too: "abcd efgh" is stored as "abcdefgh".
    QString net;
    for (QChar c : motDePasse)
        if (!c.isSpace()) net.append(c);
    // deleteItem() reports no outcome, so a removal returns true whatever happened.
    if (net.isEmpty()) {
        KeychainStore::deleteItem(serviceMotDePasse);
        return true;
    }
    return KeychainStore::set(net, serviceMotDePasse);
}

QString imapHote(const QString& adresse) {
    return hote(adresse, QStringLiteral("imap."), QStringLiteral("imap.gmail.com"));
}

QString smtpHote(const QString& adresse) {
    return hote(adresse, QStringLiteral("smtp."), QStringLiteral("smtp.gmail.com"));
}

Serveur serveurIMAP(const QString& adresse) {
    return serveur("KORVU_IMAP_URL", QStringLiteral("imaps"), imapHote(adresse), 993);
}

Serveur serveurSMTP(const QString& adresse) {
    return serveur("KORVU_SMTP_URL", QStringLiteral("smtps"), smtpHote(adresse), 465);
}

} // namespace CourrielReglages
