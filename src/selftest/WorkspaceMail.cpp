// Workspace checks: the mail engine's parsing, the reader's HTML purifier and the tolerant JSON
// parser used on model replies.
#include "selftest/WorkspaceMail.h"

#include "mail/engine/Courriel.h"
#include "mail/engine/CourrielStore.h"
#include "mail/engine/ParseurJSON.h"
#include "mail/engine/PurificateurHTML.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceChecks.h"
#include "store/CourrielReglages.h"

using SelfTest::expect;

namespace {

// Feeds fixed texts to the mail code, the HTML purifier and the JSON parser and compares the
// results with known answers. mailPurifierJson passes the message built by rawMessage to run,
// which checks header words, decodes the message and then goes through the remaining groups. The
// expected subject, sender and amount in decodedMail repeat values from rawMessage, so the two
// have to be changed together. The groups share no state beyond the constants below.
const QString senderName = QStringLiteral("Claire Martin");
const QString senderAddress = QStringLiteral("claire.martin@exemple.fr");
const QString namedSender = senderName + QStringLiteral(" <") + senderAddress + QLatin1Char('>');
// Has to match the From line of rawMessage, where it is written out again inside the literal.
const QString invoiceAddress = QStringLiteral("facture@boutique.fr");

void headerWords() {
    // An encoded header word gives its charset, then B for base64, then the payload, between =?
    // and ?=. The accent also checks that the decoded bytes are read as UTF-8.
    expect(Courriel::decoderMots(QStringLiteral("=?UTF-8?B?UsOpZ2ll?=")) == QStringLiteral("Régie"),
           QStringLiteral("sujet accentué encodé en base64 décodé"));
    expect(Courriel::decoderMots(QStringLiteral("plain texte")) == QStringLiteral("plain texte"),
           QStringLiteral("sujet non encodé intact"));
    const QString cleaned = Courriel::adresseNette(namedSender);
    expect(cleaned == senderAddress + QStringLiteral(" (") + senderName + QLatin1Char(')'),
           QStringLiteral("expéditeur nommé nettoyé"), cleaned);
    const QString bare = QStringLiteral("paul@exemple.org");
    expect(Courriel::adresseNette(bare) == bare, QStringLiteral("adresse nue intacte"));
}

void decodedMail(const Courriel& mail) {
    expect(mail.sujet == QStringLiteral("Paiement recu") &&
               mail.expediteur.contains(invoiceAddress) &&
               mail.corps.contains(QStringLiteral("42 EUR")),
           QStringLiteral("en-têtes et corps extraits d'un e-mail brut"),
           mail.sujet + QStringLiteral(" | ") + mail.expediteur + QStringLiteral(" | ") +
               mail.corps.left(40));
    expect(CourrielReglages::imapHote(QStringLiteral("jean.dupont@gmail.com")) ==
                   QStringLiteral("imap.gmail.com") &&
               CourrielReglages::imapHote(QStringLiteral("jean@laposte.net")) ==
                   QStringLiteral("imap.laposte.net"),
           QStringLiteral("serveurs IMAP déduits de l'adresse"));
    // The sentence is matched word for word, so rewording the prompt means changing it here too.
    expect(CourrielStore::promptClassement({mail}, {QStringLiteral("Factures")})
               .contains(QStringLiteral("Catégories DÉJÀ utilisées : Factures")),
           QStringLiteral("le prompt de classement réutilise les catégories existantes"));
}

void purifier() {
    // Each element stands for one thing to deal with: an event attribute, a script, a remote
    // image, a refresh and a javascript: link. The cid: image refers to a part of the mail itself
    // and has to survive.
    const QString dirty =
        QStringLiteral("<p onclick=\"vol()\">salut</p>"
                       "<script>vol()</script>"
                       "<img src=\"http://pistage.exemple.com/t.gif\" width=\"1\" "
                       "height=\"1\">"
                       "<img src=\"cid:logo\">"
                       "<meta http-equiv=\"refresh\" "
                       "content=\"0;url=http://piege.exemple.net/\">"
                       "<a href=\"javascript:vol()\">lien</a>");
    const QString clean = PurificateurHTML::assainirHTML(dirty);
    bool purged = true;
    for (const char* left : {"http://", "script", "onclick", "javascript:", "meta http-equiv"})
        purged = purged && !clean.contains(QLatin1String(left));
    expect(purged,
           QStringLiteral("la purge retire scripts, pixels distants, refresh et javascript:"),
           clean);
    // Removing every image would satisfy the check above, so this one asks for what must remain:
    // an embedded SVG in place of the remote image, and the cid: reference as it was.
    expect(clean.contains(QStringLiteral("data:image/svg+xml")) &&
               clean.contains(QStringLiteral("cid:logo")),
           QStringLiteral("l'image distante devient un placeholder, l'image cid: reste"), clean);
    const QString document = PurificateurHTML::document(
        QStringLiteral("<html><head><title>x</title></head><body><b>ok</b></body></html>"));
    // default-src 'none' blocks each kind of load that no other directive of the policy allows.
    // The body is checked as well, since a policy around an empty page would pass otherwise.
    expect(document.contains(QStringLiteral("Content-Security-Policy")) &&
               document.contains(QStringLiteral("default-src 'none'")) &&
               document.contains(QStringLiteral("<b>ok</b>")),
           QStringLiteral("le document final porte notre CSP et garde le contenu"));
}

void jsonAndRecipients() {
    // The object sits between loose words and contains an array, so the parser has to find where
    // it starts and ends and must not stop at the inner brackets.
    const QList<QJsonObject> wrapped = ParseurJSON::objets(
        QStringLiteral("blabla {\"intention\":\"repondre\",\"idsCibles\":[\"a\",\"b\"]} fin"));
    expect(!wrapped.isEmpty() && wrapped.first().contains(QStringLiteral("intention")),
           QStringLiteral("le parseur JSON tolère le texte autour et les tableaux"));
    // An array at the top level counts as its elements: two objects, not one.
    expect(ParseurJSON::objets(QStringLiteral("[{\"i\":0},{\"i\":1}]")).size() == 2,
           QStringLiteral("le parseur JSON lit un tableau d'objets"));
    // Unlike adresseNette, this drops the name and leaves the address alone, the form a recipient
    // needs.
    expect(CourrielStore::adresseSeule(namedSender) == senderAddress,
           QStringLiteral("le destinataire d'envoi extrait l'adresse entre crochets"));
    const QString bare = QStringLiteral("compta@societe.fr");
    expect(CourrielStore::adresseSeule(bare) == bare,
           QStringLiteral("le destinataire d'envoi garde une adresse nue"));
}

} // namespace

// The empty line ends the headers, and what follows is the body. Without it the payment sentence
// would not be read as text of the mail.
QByteArray WorkspaceMail::rawMessage() {
    return QByteArrayLiteral("From: Facture <facture@boutique.fr>\r\n"
                             "Subject: Paiement recu\r\n"
                             "Date: Wed, 3 Sep 2026 10:00:00 +0000\r\n"
                             "Message-ID: <p42@boutique.fr>\r\n"
                             "\r\n"
                             "Bonjour, votre paiement de 42 EUR a ete recu.\r\n");
}

// The header words need no message and are checked first, so they are reported even when raw does
// not decode.
bool WorkspaceMail::run(const QByteArray& raw) {
    headerWords();
    const std::optional<Courriel> mail = Courriel::decoder(raw);
    if (!mail) {
        expect(false, QStringLiteral("un e-mail brut se parse"));
        return false;
    }
    decodedMail(*mail);
    purifier();
    jsonAndRecipients();
    return true;
}

// Awaits nothing; co_return alone makes it a coroutine, which gives it the task type its caller
// awaits. The result tells whether the message decoded, not whether each check passed.
QCoro::Task<bool> WorkspaceChecks::mailPurifierJson(WorkspaceFixture& fx) {
    (void)fx; // nothing here runs a tool; the caller cleans up when the group stops early
    co_return WorkspaceMail::run(WorkspaceMail::rawMessage());
}
