/*
 * Extracts JSON objects from free text in two stages. The text, rid of its code fences, is first
 * parsed as one whole document; if that gives neither an object nor an array made only of objects,
 * a scan tracks strings and brace depth and parses each balanced span on its own.
 */
#include "mail/engine/ParseurJSON.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ParseurJSON {

namespace {

std::optional<QJsonDocument> strict(QStringView texte) {
    QJsonParseError erreur;
    const QJsonDocument document = QJsonDocument::fromJson(texte.toUtf8(), &erreur);
    if (erreur.error != QJsonParseError::NoError) return std::nullopt;
    return document;
}

} // namespace

QList<QJsonObject> objets(const QString& reponse) {
    QString texte = reponse.trimmed();
    if (texte.startsWith(QLatin1String("```"))) {
        texte.replace(QLatin1String("```json"), QString());
        texte.replace(QLatin1String("```"), QString());
    }

    if (const auto document = strict(texte)) {
        if (document->isObject()) return {document->object()};
        if (document->isArray()) {
            QList<QJsonObject> liste;
            bool tousObjets = true;
            for (const QJsonValue& element : document->array()) {
                if (!element.isObject()) {
                    tousObjets = false;
                    break;
                }
                liste.append(element.toObject());
            }
            // An empty array returns an empty list here. A mixed one such as `[{"a":1}, 2]` goes
            // on to the scan, which still finds its object.
            if (tousObjets) return liste;
        }
    }

    // Scan for top-level objects; braces and quotes are single UTF-16 units, so walking
    // units finds the same spans as walking whole characters.
    QList<QJsonObject> trouves;
    bool dansChaine = false;
    bool echappe = false;
    int profondeur = 0;
    qsizetype debut = -1;
    for (qsizetype i = 0; i < texte.size(); ++i) {
        const QChar c = texte.at(i);
        if (echappe) {
            echappe = false;
            continue;
        }
        if (dansChaine) {
            if (c == u'\\')
                echappe = true;
            else if (c == u'"')
                dansChaine = false;
            continue;
        }
        if (c == u'"') {
            dansChaine = true;
        } else if (c == u'{') {
            if (profondeur == 0) debut = i;
            ++profondeur;
        } else if (c == u'}') {
            // Only the brace that closes the outermost level ends a span: in `{"x":{"y":1}}` the
            // inner object is not listed separately. A span that does not parse is skipped and the
            // scan continues.
            if (profondeur == 1 && debut >= 0) {
                const auto document = strict(QStringView(texte).mid(debut, i - debut + 1));
                if (document && document->isObject()) trouves.append(document->object());
            }
            // Kept at zero, since a stray "}" in prose would otherwise stop the next "{" from
            // being seen as a start.
            profondeur = std::max(0, profondeur - 1);
        }
    }
    return trouves;
}

} // namespace ParseurJSON
