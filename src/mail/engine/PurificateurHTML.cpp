#include "mail/engine/PurificateurHTML.h"

#include <QList>
#include <QRegularExpression>
#include <utility>

namespace PurificateurHTML {

namespace {

constexpr auto options =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

QRegularExpression expression(const char* motif) {
    QRegularExpression compilee(QString::fromUtf8(motif), options);
    Q_ASSERT(compilee.isValid());
    return compilee;
}

/// An element with its content up to the first following closing tag, replaced; with
/// `baliseSeule`, an opening tag left without a closing tag is replaced up to its first ">".
/// Same result as "<x\b[\s\S]*?</x\s*>|<x\b[^>]*/?>", but linear: the lazy search for the
/// closing tag (and for ">") is not restarted from every unclosed opening tag, since its
/// answer only moves forward. A crafted mail with thousands of unclosed openings would
/// otherwise keep a thread busy for minutes.
QString purgerElement(const QString& texte, const QRegularExpression& ouvre,
                      const QRegularExpression& ferme, bool baliseSeule,
                      const QString& remplacement = QString()) {
    // One pass of each expression over the text (a match from an offset would check the
    // whole text again each time).
    QRegularExpressionMatchIterator ouvertures = ouvre.globalMatch(texte);
    QRegularExpressionMatchIterator fermetures = ferme.globalMatch(texte);
    QRegularExpressionMatch fermeture;
    bool plusDeFermeture = false;
    // The first closing tag that starts at or after `depuis`, if any is left.
    auto fermetureApres = [&](qsizetype depuis) -> bool {
        while (!plusDeFermeture && (!fermeture.hasMatch() || fermeture.capturedStart() < depuis)) {
            if (!fermetures.hasNext()) {
                plusDeFermeture = true;
                break;
            }
            fermeture = fermetures.next();
        }
        return !plusDeFermeture;
    };
    QString sortie;
    qsizetype copie = 0;
    qsizetype chevron = -2; // -2: not searched yet; -1: no ">" left
    while (ouvertures.hasNext()) {
        const QRegularExpressionMatch m = ouvertures.next();
        const qsizetype debut = m.capturedStart();
        if (debut < copie) continue; // inside what was just removed
        const qsizetype apres = m.capturedEnd();
        qsizetype fin = -1;
        if (fermetureApres(apres)) {
            fin = fermeture.capturedEnd();
        } else if (baliseSeule) {
            if (chevron != -1 && chevron < apres) chevron = texte.indexOf(u'>', apres);
            if (chevron >= 0) fin = chevron + 1;
        }
        if (fin < 0) continue;
        sortie += QStringView(texte).sliced(copie, debut - copie);
        sortie += remplacement;
        copie = fin;
    }
    if (copie == 0) return texte;
    sortie += QStringView(texte).sliced(copie);
    return sortie;
}

const QString svgDistant = QStringLiteral(
    "data:image/svg+xml,%3Csvg%20xmlns%3D%27http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%27%20width%3D%"
    "27240%27%20height%3D%2790%27%3E%3Crect%20width%3D%27240%27%20height%3D%2790%27%20fill%3D%"
    "27%23ECECEC%27%2F%3E%3Ctext%20x%3D%27120%27%20y%3D%2750%27%20text-anchor%3D%27middle%27%"
    "20font-size%3D%2711%27%20font-family%3D%27sans-serif%27%20fill%3D%27%23888888%27%3Eimage%"
    "20distant%20bloque%3C%2Ftext%3E%3C%2Fsvg%3E");

struct Purges {
    QRegularExpression scriptOuvre = expression("<script\\b");
    QRegularExpression scriptFerme = expression("</script\\s*>");
    QRegularExpression iframeOuvre = expression("<iframe\\b");
    QRegularExpression iframeFerme = expression("</iframe\\s*>");
    // The purges between the frames and the remote style addresses, in order, each with its
    // replacement ("\\1" is a capture).
    QList<std::pair<QRegularExpression, QString>> avantStyles = {
        {expression("<\\s*(iframe|object|embed|form|base|link)\\b[^>]*>"), QString()},
        {expression("<meta[^>]*http-equiv\\s*=\\s*[\"']?\\s*refresh[^>]*>"), QString()},
        {expression("\\son\\w+\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)"), QString()},
        {expression("\\bsrcset\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)"), QString()},
        {expression("(href\\s*=\\s*)([\"'])\\s*javascript:[^\"']*\\2"),
         QStringLiteral("\\1\\2#\\2")},
    };
    // A remote style address: "url(", an http(s) address, then up to the first ")"; searched
    // like an element, as the opening alone repeats in a crafted text.
    QRegularExpression styleDistantOuvre = expression("url\\s*\\(\\s*[\"']?\\s*https?:");
    QRegularExpression styleDistantFerme = expression("\\)");
    QList<std::pair<QRegularExpression, QString>> apresStyles = {
        {expression("(src\\s*=\\s*)([\"'])(https?:)?//[^\"']*\\2"),
         QStringLiteral("\\1\\2") + svgDistant + QStringLiteral("\\2")},
    };
};

const Purges& purges() {
    static const Purges instance;
    return instance;
}

} // namespace

QString assainirHTML(const QString& html) {
    const Purges& p = purges();
    QString texte = purgerElement(html, p.scriptOuvre, p.scriptFerme, true);
    texte = purgerElement(texte, p.iframeOuvre, p.iframeFerme, false);
    for (const auto& [motif, remplacement] : p.avantStyles)
        texte.replace(motif, remplacement);
    texte = purgerElement(texte, p.styleDistantOuvre, p.styleDistantFerme, false,
                          QStringLiteral("url(about:blank)"));
    for (const auto& [motif, remplacement] : p.apresStyles)
        texte.replace(motif, remplacement);
    return texte;
}

QString insertionTete() {
    return QStringLiteral(
        "<meta http-equiv='Content-Security-Policy' content=\"default-src 'none'; img-src data:; "
        "style-src 'unsafe-inline'; font-src data:;\"><style>body{max-width:680px;margin:0 auto;"
        "padding:24px;font-family:-apple-system,'Helvetica Neue',sans-serif;background:#FFFFFF;"
        "color:#111;font-size:14px}img{max-width:100%}</style>");
}

QString document(const QString& html) {
    // Our head always opens the document: a policy placed after the mail's first "<head"
    // could land inside its <header>, a comment or after its own content, and a policy only
    // governs what follows it. The mail's own head tags inside the body are ignored by the
    // parser, its style elements still apply.
    return QStringLiteral("<!doctype html><html><head><meta charset='utf-8'>") + insertionTete() +
           QStringLiteral("</head><body>") + assainirHTML(html) + QStringLiteral("</body></html>");
}

} // namespace PurificateurHTML
