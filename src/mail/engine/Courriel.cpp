/*
 * Decodes a raw mail into a Courriel, and derives from it an identity, clean addresses and a
 * search match. decoder cuts the headers off at the first empty line, reads them through valeur,
 * and takes the body from the parts CourrielMime finds: plain text first, then HTML without its
 * tags, then the raw body. lireBoite does the character-by-character reading of a mailbox that
 * both adresseNette and adresseDe rest on. The cleaning helpers work in a fixed order, since each
 * step relies on what the one before removed.
 */
#include "mail/engine/Courriel.h"

#include "core/Text.h"
#include "mail/engine/CourrielMime.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

const QString crlf = QStringLiteral("\r\n");

bool espaceOuTabDEnTete(QChar c) {
    return c == u' ' || c == u'\t';
}

QString sansEspaces(const QString& texte) {
    return Text::trimmedWhere(texte, espaceOuTabDEnTete);
}

// Trims at both ends only: "<abc>" gives "abc", and brackets inside the text stay.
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
    // A carriage return with its line feed has to be taken as a pair before a lone one, or each
    // line end would become two.
    QString texte = Text::replacedAll(brut, {{u"\r\n", u"\n"}, {u"\r", u"\n"}});
    // Three or more line feeds in a row become two, which is one blank line. Lines that hold a
    // space break the run and are left alone.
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
    // Hidden blocks go first, while their tags still mark where they end. Were the tags removed
    // first, the style rules and scripts would stay behind as text.
    html.replace(cache, QStringLiteral(" "));
    // A space takes the tag's place so that "un<br>deux" does not become one word. Entities are
    // decoded only after this, or an escaped "&lt;b&gt;" would turn into a tag and vanish.
    html.replace(balise, QStringLiteral(" "));
    // As replacing each entity in turn: an escaped ampersand before "lt;" or "gt;" makes it.
    return nettoyer(Text::replacedAll(html, {{u"&nbsp;", u" "},
                                             {u"&amp;lt;", u"<"},
                                             {u"&amp;gt;", u">"},
                                             {u"&amp;", u"&"},
                                             {u"&lt;", u"<"},
                                             {u"&gt;", u">"}}));
}

// Without an empty line the whole input counts as the body; otherwise the four bytes of the
// separator are skipped.
QString corpsBrut(const QByteArray& brut) {
    const qsizetype fin = brut.indexOf("\r\n\r\n");
    return CourrielMime::utf8OuWindows1252(fin < 0 ? brut : brut.mid(fin + 4));
}

// A header mailbox read as RFC 5322 writes it: quoted strings and comments may hold "<", ">"
// and parentheses; the address is what stands in the last angle brackets outside them.
struct Boite {
    QString nom;     // the text before the brackets, quotes taken off
    QString adresse; // what the brackets hold; empty when there are none
    QString libre;   // the whole text without its comments, when there are no brackets
};

// Reads the text once, tracking whether it stands in quotes, in a comment or in angle brackets.
// For "A <B>" in quotes followed by <x@y>, the quoted brackets are plain text: nom is A <B> and
// adresse is x@y.
Boite lireBoite(const QString& texte) {
    Boite boite;
    bool guillemets = false;
    // A depth and not a flag, since comments can be nested: "(a (b) c)" goes 1, 2, 1, 0.
    int commentaire = 0;
    // Position of a "<" still open, or -1. While it is set, characters are kept out of nom.
    qsizetype ouvre = -1;
    qsizetype debutAdresse = -1;
    qsizetype finAdresse = -1;
    QString nom;
    QString nomAvantChevron;
    for (qsizetype i = 0; i < texte.size(); ++i) {
        const QChar c = texte.at(i);
        // Inside quotes or a comment a backslash makes the next character plain, so an escaped
        // quote does not close the string. The backslash itself is dropped, except as the very
        // last character.
        if ((guillemets || commentaire > 0) && c == u'\\' && i + 1 < texte.size()) {
            ++i;
            if (ouvre < 0) nom += texte.at(i);
            if (commentaire == 0) boite.libre += texte.at(i);
            continue;
        }
        if (guillemets) {
            if (c == u'"')
                guillemets = false;
            else if (ouvre < 0)
                nom += c;
            // libre keeps the quote marks, while nom goes without them.
            boite.libre += c;
            continue;
        }
        if (commentaire > 0) {
            if (c == u'(') ++commentaire;
            if (c == u')') --commentaire;
            // Comment text goes to nom with its parentheses but not to libre, which is how
            // adresseDe can read "x@y (Nom)" as x@y.
            if (ouvre < 0) nom += c;
            continue;
        }
        if (c == u'"') {
            guillemets = true;
            boite.libre += c;
        } else if (c == u'(') {
            commentaire = 1;
            if (ouvre < 0) nom += c;
        } else if (c == u'<') {
            ouvre = i;
            nomAvantChevron = nom;
        } else if (c == u'>' && ouvre >= 0) {
            // Each closed pair overwrites the one before, so the last one wins. A "<" that is
            // never closed leaves an earlier address in place.
            debutAdresse = ouvre + 1;
            finAdresse = i;
            boite.nom = nomAvantChevron;
            ouvre = -1;
        } else {
            if (ouvre < 0) nom += c;
            boite.libre += c;
        }
    }
    if (debutAdresse >= 0)
        boite.adresse = sansEspaces(texte.sliced(debutAdresse, finAdresse - debutAdresse));
    boite.nom = Text::trimmedWhere(boite.nom, [](QChar c) { return c == u' ' || c == u'\t'; });
    boite.libre = sansEspaces(boite.libre);
    return boite;
}

} // namespace

// Gives nothing when no empty line ends the headers or when there is no sender; other missing
// headers are tolerated.
std::optional<Courriel> Courriel::decoder(const QByteArray& brut) {
    const qsizetype fin = brut.indexOf("\r\n\r\n");
    if (fin < 0) return std::nullopt;
    const QByteArray blocOctets = brut.left(fin);
    const QString entetes = CourrielMime::utf8OuWindows1252(blocOctets);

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
    // Kept with its tags, even when the plain text already supplied the body.
    mail.corpsHTML = parties.html ? sansBlancs(*parties.html) : QString();
    mail.apercu = Text::firstCharacters(mail.corps, 280);

    mail.date = dateIMAP(valeur(entetes, QStringLiteral("date:")));
    mail.messageID = sansChevrons(valeur(entetes, QStringLiteral("message-id:")));
    mail.inReplyTo = sansChevrons(valeur(entetes, QStringLiteral("in-reply-to:")));
    // Unlike the two fields above, this one keeps its brackets, as it can list several identifiers
    // and they mark where each begins and ends.
    mail.references = valeur(entetes, QStringLiteral("references:"));
    return mail;
}

// The suffix lets two mails with the same common id still be told apart.
QString Courriel::id() const {
    return distinction.isEmpty() ? idCommun() : idCommun() + u'#' + distinction;
}

// Without a Message-ID, the date in seconds and the subject stand in, as in
// "1700000000.0-Bonjour". Cards and briefing keys rest on this id, so another format would cut
// them off from what is already stored.
QString Courriel::idCommun() const {
    if (!messageID.isEmpty()) return messageID;
    const double secondes = double(date.toMSecsSinceEpoch()) / 1000.0;
    QString nombre = QString::number(secondes, 'f', QLocale::FloatingPointShortest);
    if (!nombre.contains(u'.')) nombre += QLatin1String(".0");
    return nombre + u'-' + sujet;
}

// Returns the first header of that name, or empty text. nom must be in lower case and end with its
// colon, because only the line is lowered before the comparison.
QString Courriel::valeur(const QString& entetes, const QString& nom) {
    const QStringList lignes = entetes.split(crlf);
    for (qsizetype i = 0; i < lignes.size(); ++i) {
        if (!lignes[i].toLower().startsWith(nom)) continue;
        QString resultat = sansEspaces(lignes[i].mid(nom.size()));
        // A long header continues on lines that start with a space or tab; they are joined with
        // one space until another kind of line comes. Encoded words are decoded only once the
        // whole value is joined.
        for (qsizetype j = i + 1; j < lignes.size(); ++j) {
            const QString& suite = lignes[j];
            if (suite.isEmpty() || !espaceOuTabDEnTete(suite.front())) break;
            resultat += u' ' + sansEspaces(suite);
        }
        // An encoded word may hold a C1 control character too.
        return CourrielMime::sansC1(decoderMots(resultat));
    }
    return {};
}

QString Courriel::decoderMots(const QString& texte) {
    return CourrielMime::decoderMots(texte);
}

// Writes "Nom <x@y>" as "x@y (Nom)". Without angle brackets the text is kept as it stands, only
// trimmed.
QString Courriel::adresseNette(const QString& from) {
    const Boite boite = lireBoite(from);
    if (boite.adresse.isEmpty()) return sansEspaces(from);
    return boite.nom.isEmpty() ? boite.adresse
                               : boite.adresse + QLatin1String(" (") + boite.nom + u')';
}

// Finds the bare address, also in the form adresseNette writes. When nothing looks like an address
// it returns the trimmed text, so the result is not proof of a valid address.
QString Courriel::adresseDe(const QString& texte) {
    const Boite boite = lireBoite(texte);
    if (!boite.adresse.isEmpty()) return boite.adresse;
    // "address (Name)", a bare address, or an address somewhere in the text.
    if (boite.libre.contains(u'@') && !boite.libre.contains(u' ')) return boite.libre;
    // Reached when the text has no "@" or holds spaces, such as an address in the middle of a
    // sentence; the first match is taken.
    static const QRegularExpression adresse(
        QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    if (const auto m = adresse.match(boite.libre); m.hasMatch()) return m.captured(0);
    return sansEspaces(texte);
}

// A missing or unreadable date becomes the present time, so a mail always has a valid date to sort
// and show.
QDateTime Courriel::dateIMAP(const QString& valeur) {
    return CourrielMime::date(valeur).value_or(QDateTime::currentDateTimeUtc());
}

// Follows the same order of preference as decoder; a change in one has to be made in the other, or
// the two would give different bodies.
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

// requete must already be in lower case, since only the fields are lowered here. The body is not
// searched, and an empty request matches every mail.
bool Courriel::correspondRecherche(const QString& requete) const {
    if (requete.isEmpty()) return true;
    return expediteur.toLower().contains(requete) || sujet.toLower().contains(requete);
}
