#include "mail/views/TexteCourriel.h"

#include "core/TextCuts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>

namespace {

constexpr QChar points{0x2026};

bool blanc(char32_t c) {
    const QChar::Category categorie = QChar::category(c);
    return categorie == QChar::Other_Control || categorie == QChar::Separator_Line ||
           categorie == QChar::Separator_Paragraph;
}

// The end of the last whole character of `texte` at or before `borne`.
qsizetype finDeCaractere(const QString& texte, qsizetype borne) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, texte);
    graphemes.setPosition(borne);
    if (!graphemes.isAtBoundary()) graphemes.toPreviousBoundary();
    qsizetype fin = graphemes.position();
    if (fin <= 0) {
        // One character longer than the bound (a letter under thousands of marks): cut it,
        // never between the two halves of a pair.
        fin = borne;
        if (fin > 0 && texte.at(fin - 1).isHighSurrogate()) --fin;
    }
    return fin;
}

} // namespace

QString TexteCourriel::coupe(const QString& texte, qsizetype borne) {
    if (texte.size() <= borne) return texte;
    // The boundary search reads a little past the bound only.
    const QString tete = texte.first(std::min(texte.size(), borne + 64));
    return tete.first(finDeCaractere(tete, borne)) + points;
}

QString TexteCourriel::entete(const QString& texte) {
    // Shaped only as far as the bound reaches: a 900 KB header costs its first units.
    QString vu;
    vu.reserve(std::min<qsizetype>(texte.size(), borneEntete + 64));
    qsizetype i = 0;
    for (; i < texte.size() && vu.size() <= borneEntete + 64; ++i) {
        char32_t c = texte.at(i).unicode();
        const bool paire = texte.at(i).isHighSurrogate() && i + 1 < texte.size() &&
                           texte.at(i + 1).isLowSurrogate();
        if (paire) c = QChar::surrogateToUcs4(texte.at(i), texte.at(i + 1));
        if (TextCuts::isFormatControl(c)) {
            if (paire) ++i;
            continue;
        }
        if (blanc(c)) {
            vu.append(u' ');
            continue;
        }
        vu.append(texte.at(i));
        if (paire) vu.append(texte.at(++i));
    }
    if (i >= texte.size() && vu.size() <= borneEntete) return vu;
    return vu.first(finDeCaractere(vu, std::min(borneEntete, vu.size()))) + points;
}

QString TexteCourriel::isole(const QString& texte) {
    // First-strong isolate: the text takes its own direction and leaves the line's alone.
    return QChar(0x2068) + texte + QChar(0x2069);
}

QString TexteCourriel::dansLigne(const QString& texte) {
    return isole(entete(texte));
}

QString TexteCourriel::nom(const QString& texte) {
    return coupe(texte, borneNom);
}

QString TexteCourriel::propre(const QString& texte) {
    return TextCuts::withoutFormatControls(texte);
}

QString TexteCourriel::extrait(const QString& texte) {
    // Only the head that can show is cleaned: a reason of megabytes costs its first units.
    const qsizetype lu = std::min(texte.size(), borneExtrait * 4 + 64);
    QString vu = TextCuts::withoutFormatControls(QStringView(texte).first(lu));
    if (lu < texte.size() && vu.size() <= borneExtrait) {
        // Made mostly of format characters: the rest is cleaned too.
        vu = TextCuts::withoutFormatControls(texte);
    }
    return coupe(vu, borneExtrait);
}

QString TexteCourriel::nombre(qint64 n) {
    return TextCuts::number(n);
}

void TexteCourriel::copie(const QString& texte) {
    if (QClipboard* pressePapiers = QGuiApplication::clipboard()) pressePapiers->setText(texte);
}
