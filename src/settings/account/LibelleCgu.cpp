#include "settings/account/LibelleCgu.h"

#include <QDesktopServices>

const QUrl LibelleCgu::siteRoot(QStringLiteral("https://korvu.app/"));

QString LibelleCgu::texte() {
    return QStringLiteral("J'accepte les <a href=\"korvu:conditions\">conditions "
                          "d'utilisation</a> et la <a href=\"korvu:confidentialite\">politique "
                          "de confidentialité</a> de Korvu.");
}

std::optional<QUrl> LibelleCgu::adresse(const QString& lien) {
    QString reste = lien;
    reste.remove(QStringLiteral("korvu:"));
    const QUrl url(siteRoot.toString() + reste, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

void LibelleCgu::ouvrir(const QString& lien) {
    if (const std::optional<QUrl> url = adresse(lien)) QDesktopServices::openUrl(*url);
}
