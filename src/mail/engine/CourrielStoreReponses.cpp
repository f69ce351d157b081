/*
 * Turns a received mail or an existing draft into a reply through the model, and sends a reply
 * over SMTP. Both drafting coroutines build a French prompt, await a single answer and pass it to
 * `brouillonDe`, which makes a subject and a body out of whatever text came back. Sending is a
 * separate step that takes its text from the caller: it checks the recipient, reads the account's
 * settings, awaits the exchange and leaves the outcome in `m_echecEnvoi` and the message. The
 * coroutines take their arguments by value, so these stay alive in the coroutine frame across each
 * suspension.
 */
#include "agent/MemoireUtilisateur.h"
#include "core/Text.h"
#include "core/TextCuts.h"
#include "mail/engine/CourrielSMTP.h"
#include "mail/engine/CourrielStore.h"
#include "mail/engine/ParseurJSON.h"
#include "models/OllamaClient.h"
#include "store/CourrielReglages.h"
#include "store/KeychainStore.h"

#include <QPointer>

namespace {

bool espaceOuTabDeReponse(QChar c) {
    return c == u' ' || c == u'\t';
}

// The subject field would keep its first 32,767 characters without a word: a longer subject
// shows its cut, "…" at its end.
QString sujetDeBrouillon(const QString& sujet) {
    return TextCuts::boundedLine(sujet, CourrielStore::sujetMaxBrouillon);
}

// Ends with a line break so that the next part of the prompt starts on its own line; with nothing
// remembered it is empty and the prompt simply goes on.
QString blocMemoire() {
    const auto memoire = MemoireUtilisateur::lire();
    return memoire ? QStringLiteral("Ce que tu sais de cette personne (ton, contexte) : ") +
                         *memoire + u'\n'
                   : QString();
}

} // namespace

// Reads only the first JSON object of the answer, taking its body from "corps" or, failing that,
// from "body". With the fallback "Re: Devis", `{"corps":"Bonjour"}` gives the subject "Re: Devis"
// and the body "Bonjour". When there is no object, or its body is missing or empty, the whole
// answer becomes the body under the fallback subject.
BrouillonMail CourrielStore::brouillonDe(const QString& reponse, const QString& sujetDeRepli) {
    const QList<QJsonObject> objets = ParseurJSON::objets(reponse);
    if (!objets.isEmpty()) {
        const QJsonObject& premier = objets.front();
        std::optional<QString> corps;
        if (premier.value(QLatin1String("corps")).isString())
            corps = premier.value(QLatin1String("corps")).toString();
        else if (premier.value(QLatin1String("body")).isString())
            corps = premier.value(QLatin1String("body")).toString();
        if (corps && !corps->isEmpty()) {
            const QJsonValue sujet = premier.value(QLatin1String("sujet"));
            QString choisi = Text::trimmedWhere(sujet.isString() ? sujet.toString() : sujetDeRepli,
                                                espaceOuTabDeReponse);
            // A subject made only of spaces and tabs is trimmed to nothing, and then counts as
            // missing.
            if (choisi.isEmpty()) choisi = sujetDeRepli;
            return {sujetDeBrouillon(choisi), *corps};
        }
    }
    return {sujetDeBrouillon(sujetDeRepli), Text::trimmedWhere(reponse, espaceOuTabDeReponse)};
}

QString CourrielStore::adresseSeule(const QString& texte) {
    return Courriel::adresseDe(texte);
}

QCoro::Task<BrouillonMail> CourrielStore::proposerReponse(Courriel mail,
                                                          std::optional<QString> consigne) {
    QString prompt =
        QStringLiteral("Rédige une réponse à cet e-mail, au nom de leur destinataire.\n");
    prompt += blocMemoire();
    if (consigne && !consigne->isEmpty())
        prompt += QStringLiteral("Ce que la personne veut que ta réponse dise : « ") + *consigne +
                  QStringLiteral(" »\n");
    // A very long mail would crowd the instructions out of the model's context.
    prompt += QStringLiteral("\nE-mail reçu — de: ") + enteteDePrompt(mail.expediteur) +
              QStringLiteral(" — sujet: ") + enteteDePrompt(mail.sujet) + u'\n' +
              Text::firstCharacters(mail.corps, corpsMaxDansPrompt) + QStringLiteral("\n\n");
    prompt += QStringLiteral("Réponds UNIQUEMENT par un JSON :\n");
    // The two keys asked for here are the ones `brouillonDe` looks up, so they must change
    // together.
    prompt += QStringLiteral(
        "{\"sujet\":\"<sujet commençant par Re: >\",\"corps\":\"<texte de la réponse, polie, "
        "concise, en français, prête à envoyer, sans signature inventée>\"}");
    const std::optional<QString> reponse =
        co_await OllamaClient::shared().chatOnce(modele, prompt, {}, 900);
    // An empty draft is how a caller learns that the model gave no answer.
    if (!reponse) co_return BrouillonMail{};
    // The full subject goes in as the fallback, not the shortened one of the prompt; `brouillonDe`
    // bounds its length.
    co_return brouillonDe(*reponse, QStringLiteral("Re: ") + mail.sujet);
}

QCoro::Task<BrouillonMail> CourrielStore::reformulerBrouillon(QString sujet, QString corps,
                                                              QString consigne) {
    QString prompt = QStringLiteral("Reprends ce brouillon de réponse en suivant la consigne.\n");
    prompt += blocMemoire();
    prompt += QStringLiteral("\nBrouillon — sujet: ") + sujet + u'\n' + corps +
              QStringLiteral("\n\nConsigne : ") + consigne + QStringLiteral("\n\n");
    prompt += QStringLiteral("Réponds UNIQUEMENT par un JSON :\n");
    prompt += QStringLiteral("{\"sujet\":\"<sujet>\",\"corps\":\"<texte repris>\"}");
    const std::optional<QString> reponse =
        co_await OllamaClient::shared().chatOnce(modele, prompt, {}, 900);
    if (!reponse) co_return BrouillonMail{};
    // The current subject is the fallback, so an answer that omits it leaves the draft's subject
    // in place, within the length limit.
    co_return brouillonDe(*reponse, sujet);
}

QCoro::Task<bool> CourrielStore::envoyerReponse(Courriel mail, QString a, QString sujet,
                                                QString texte, std::function<bool()> avantFin) {
    // The store may be destroyed while the server is being awaited; this pointer then becomes
    // null, and the code after the wait returns before touching a member.
    QPointer<CourrielStore> self(this);
    // Cleared first, so that a failure of an earlier send is not read as the result of this one.
    m_echecEnvoi.reset();
    // A line break would otherwise be cut away with all that follows it, unseen.
    if (a.contains(u'\r') || a.contains(u'\n') || a.contains(QChar(0))) {
        m_echecEnvoi = ErreurCourriel{ErreurCourriel::Code::valeurRefusee, {}};
        setMessage(QStringLiteral("Envoi impossible — ") + m_echecEnvoi->cause() + u'.');
        co_return false;
    }
    const QString destinataire = adresseSeule(a);
    // Text such as "Marie" with no address in it stops here, before the password is read or a
    // connection opened.
    if (!destinataire.contains(u'@')) {
        m_echecEnvoi = ErreurCourriel{ErreurCourriel::Code::valeurRefusee, {}};
        setMessage(QStringLiteral("Destinataire introuvable dans « ") + a + QStringLiteral(" »."));
        co_return false;
    }
    const QString adresse = CourrielReglages::adresse();
    const QString motDePasse =
        KeychainStore::get(CourrielReglages::serviceMotDePasse).value_or(QString());
    // The angle brackets are added here: "abc@x" becomes "<abc@x>", while a mail without an id
    // gives an empty string rather than "<>".
    const QString identifiant = mail.messageID.isEmpty() ? QString() : u'<' + mail.messageID + u'>';
    const QString references = mail.references.isEmpty() ? identifiant : mail.references;
    const std::optional<ErreurCourriel> erreur =
        co_await CourrielSMTP::envoyer(adresse, motDePasse, destinataire, sujet, texte, identifiant,
                                       references, std::move(avantFin));
    if (!self) co_return false;
    if (erreur) {
        m_echecEnvoi = erreur;
        // Without a final answer the mail may already have left, so the text must not say that
        // sending failed: a user who then sent it again could deliver it twice.
        setMessage((erreur->code == ErreurCourriel::Code::sansConfirmation
                        ? QStringLiteral("Envoi non confirmé — ")
                        : QStringLiteral("Envoi impossible — ")) +
                   erreur->cause() + u'.');
        co_return false;
    }
    setMessage(QStringLiteral("Réponse envoyée à ") + destinataire + u'.');
    co_return true;
}
