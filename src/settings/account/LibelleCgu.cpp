/*
 * Supplies the terms sentence and cuts it into word and link pieces for the views. morceaux() does
 * the parsing, morceauxPourVues() turns its result into maps, and a clicked link comes back
 * through ouvrir(), which resolves it with adresse().
 */
#include "settings/account/LibelleCgu.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QVariantMap>

const QUrl LibelleCgu::siteRoot(QStringLiteral("https://korvu.app/"));

QString LibelleCgu::texte() {
    return QStringLiteral("J'accepte les [conditions d'utilisation](korvu:conditions) et la "
                          "[politique de confidentialité](korvu:confidentialite) de Korvu.");
}

QList<LibelleCgu::Morceau> LibelleCgu::morceaux(const QString& markdown) {
    // Group 1 is the label, without brackets; group 2 the address, without parentheses or white
    // space. Neither may be empty.
    static const QRegularExpression link(QStringLiteral(R"(\[([^\[\]]+)\]\(([^()\s]+)\))"));
    QList<Morceau> pieces;
    // Plain words, one piece each, so the row can wrap between them.
    const auto words = [&pieces](const QString& text) {
        for (const QString& word : text.split(u' ', Qt::SkipEmptyParts))
            pieces.append({word, QString()});
    };
    qsizetype at = 0;
    for (auto it = link.globalMatch(markdown); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The text between the previous link and this one: "a b [c](d)" gives "a" and "b" here,
        // then "c" with the link "d".
        words(markdown.mid(at, match.capturedStart() - at));
        pieces.append({match.captured(1), match.captured(2)});
        at = match.capturedEnd();
    }
    // With no link at all, `at` is still 0 and this is the whole text.
    const QString rest = markdown.mid(at);
    // A bracket or parenthesis left over means the text did not parse: shown as it is.
    if (rest.contains(u'[') || rest.contains(u']')) return {{markdown, QString()}};
    words(rest);
    return pieces;
}

QVariantList LibelleCgu::morceauxPourVues() {
    QVariantList list;
    for (const Morceau& piece : morceaux())
        list.append(QVariantMap{{QStringLiteral("texte"), piece.texte},
                                {QStringLiteral("lien"), piece.lien}});
    return list;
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
