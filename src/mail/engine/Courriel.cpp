#include "mail/engine/Courriel.h"

#include "core/Text.h"
#include "mail/engine/CourrielMime.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

const QString crlf = QStringLiteral("\r\n");

bool espaceOuTabDEnTete(QChar c) {
    return c == u' ' || c == u'\t';
}

QString sansEspaces(const QString& texte) {
    return Text::trimmedWhere(texte, espaceOuTabDEnTete);
}

QString sansChevrons(const QString& texte) {
    return Text::trimmedWhere(texte, [](QChar c) { return c == u'<' || c == u'>' || c == u' '; });
}

QString sansBlancs(const QString& texte) {
    return Text::trimmedWhere(
        texte, [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; });
}

// Line ends become line feeds, runs of blank lines shrink to one, blanks leave both ends.
// One pass: QString::replace grows with the square of the number of replacements.
QString nettoyer(const QString& brut) {
    QString texte = Text::replacedAll(brut, {{u"\r\n", u"\n"}, {u"\r", u"\n"}});
    static const QRegularExpression vides(QStringLiteral("\n{3,}"));
    texte.replace(vides, QStringLiteral("\n\n"));
    return sansBlancs(texte);
}

QString sansBalises(QString html) {
    // What a page holds but never shows (its title, style sheets, scripts and comments) is no
    // text of the mail.
    static const QRegularExpression cache(
        QStringLiteral("<(script|style|title)\\b[^>]*>[\\s\\S]*?</\\1\\s*>|<!--[\\s\\S]*?-->"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression balise(QStringLiteral("<[^>]+>"));
    html.replace(cache, QStringLiteral(" "));
    html.replace(balise, QStringLiteral(" "));
    // As replacing each entity in turn: an escaped ampersand before "lt;" or "gt;" makes it.
    return nettoyer(Text::replacedAll(html, {{u"&nbsp;", u" "},
                                             {u"&amp;lt;", u"<"},
                                             {u"&amp;gt;", u">"},
                                             {u"&amp;", u"&"},
                                             {u"&lt;", u"<"},
                                             {u"&gt;", u">"}}));
}

QString corpsBrut(const QByteArray& brut) {
    const qsizetype fin = brut.indexOf("\r\n\r\n");
    const QByteArray corps = fin < 0 ? brut : brut.mid(fin + 4);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString texte = utf8.decode(corps);
    return utf8.hasError() ? QString::fromLatin1(corps) : texte;
}

} // namespace

std::optional<Courriel> Courriel::decoder(const QByteArray& brut) {
    const qsizetype fin = brut.indexOf("\r\n\r\n");
    if (fin < 0) return std::nullopt;
    const QByteArray blocOctets = brut.left(fin);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString entetes = utf8.decode(blocOctets);
    if (utf8.hasError()) entetes = QString::fromLatin1(blocOctets);

    Courriel mail;
    mail.expediteur = adresseNette(valeur(entetes, QStringLiteral("from:")));
    if (mail.expediteur.isEmpty()) return std::nullopt;
    mail.sujet = valeur(entetes, QStringLiteral("subject:"));

    const CourrielMime::Parties parties = CourrielMime::parties(brut);
    if (parties.texte)
        mail.corps = nettoyer(*parties.texte);
    else if (parties.html)
        mail.corps = sansBalises(*parties.html);
    else
        mail.corps = nettoyer(corpsBrut(brut));
    mail.corpsHTML = parties.html ? sansBlancs(*parties.html) : QString();
    mail.apercu = Text::firstCharacters(mail.corps, 280);

    mail.date = dateIMAP(valeur(entetes, QStringLiteral("date:")));
    mail.messageID = sansChevrons(valeur(entetes, QStringLiteral("message-id:")));
    mail.inReplyTo = sansChevrons(valeur(entetes, QStringLiteral("in-reply-to:")));
    mail.references = valeur(entetes, QStringLiteral("references:"));
    return mail;
}

QString Courriel::id() const {
    if (!messageID.isEmpty()) return messageID;
    const double secondes = double(date.toMSecsSinceEpoch()) / 1000.0;
    QString nombre = QString::number(secondes, 'f', QLocale::FloatingPointShortest);
    if (!nombre.contains(u'.')) nombre += QLatin1String(".0");
    return nombre + u'-' + sujet;
}

QString Courriel::valeur(const QString& entetes, const QString& nom) {
    const QStringList lignes = entetes.split(crlf);
    for (qsizetype i = 0; i < lignes.size(); ++i) {
        if (!lignes[i].toLower().startsWith(nom)) continue;
        QString resultat = sansEspaces(lignes[i].mid(nom.size()));
        for (qsizetype j = i + 1; j < lignes.size(); ++j) {
            const QString& suite = lignes[j];
            if (suite.isEmpty() || !espaceOuTabDEnTete(suite.front())) break;
            resultat += u' ' + sansEspaces(suite);
        }
        return decoderMots(resultat);
    }
    return {};
}

QString Courriel::decoderMots(const QString& texte) {
    return CourrielMime::decoderMots(texte);
}

QString Courriel::adresseNette(const QString& from) {
    static const QRegularExpression chevrons(QStringLiteral("<([^>]+)>"));
    const QRegularExpressionMatch trouve = chevrons.match(from);
    if (!trouve.hasMatch()) return sansEspaces(from);
    const QString adresse = sansChevrons(trouve.captured(0));
    QString reste = from;
    reste.remove(trouve.capturedStart(0), trouve.capturedLength(0));
    const QString nom = Text::trimmedWhere(reste, [](QChar c) { return c == u'"' || c == u' '; });
    return nom.isEmpty() ? adresse : adresse + QLatin1String(" (") + nom + u')';
}

QDateTime Courriel::dateIMAP(const QString& valeur) {
    return CourrielMime::date(valeur).value_or(QDateTime::currentDateTimeUtc());
}

QString Courriel::extraireTexte(const QByteArray& brut) {
    const CourrielMime::Parties parties = CourrielMime::parties(brut);
    if (parties.texte) return nettoyer(*parties.texte);
    if (parties.html) return sansBalises(*parties.html);
    return nettoyer(corpsBrut(brut));
}

QString Courriel::extraireHTML(const QByteArray& brut) {
    const CourrielMime::Parties parties = CourrielMime::parties(brut);
    return parties.html ? sansBlancs(*parties.html) : QString();
}

bool Courriel::correspondRecherche(const QString& requete) const {
    if (requete.isEmpty()) return true;
    return expediteur.toLower().contains(requete) || sujet.toLower().contains(requete);
}
