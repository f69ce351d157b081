/*
 * Turns an order typed in plain language into an action on the mails. envoyerCommande sends the
 * order to the model with the prompt of promptCommande, decoderCommande reads the JSON that comes
 * back, and traiterCommande carries it out. When the target or the meaning stays unclear, the
 * order is kept as the waiting command and joined to the next text typed. No order sends a mail by
 * itself: a reply goes no further than a draft.
 */
#include "mail/engine/BureauModel.h"
#include "mail/engine/CourrielStore.h"
#include "mail/engine/ParseurJSON.h"
#include "models/OllamaClient.h"

#include <QJsonArray>
#include <QPointer>

// Lists the known mails with their ids so the model can name its targets. Its answer is not taken
// on trust: traiterCommande matches the ids and counts them again.
QString BureauModel::promptCommande(const QString& texte, const QList<Courriel>& mails) {
    QString prompt = QStringLiteral(
        "Tu es le secrétaire d'une messagerie. L'utilisatrice te donne un ordre en langage "
        "naturel. Classe-le en JSON STRICT, rien d'autre :\n");
    prompt += QStringLiteral(
        "{\"intention\":\"repondre|traiter|ignorer|montrer|ouvrir|question\",\"idsCibles\":[\"<id "
        "d'e-mail>\"],\"consigne\":\"<ce qu'elle veut dire dans sa réponse, en ses mots, ou "
        "vide>\",\"texte\":\"<si intention=question : ta question de clarification, sinon "
        "vide>\"}\n");
    // The limit to one mail is only a request to the model here; traiterCommande enforces it by
    // its own count.
    prompt += QStringLiteral(
        "Règles : « repondre » et « ouvrir » visent UN SEUL e-mail — si plusieurs peuvent "
        "correspondre, réponds intention=question et demande laquelle. Les mots « envoie » "
        "signifient préparer une réponse (repondre), JAMAIS envoyer directement.\n");
    prompt += QStringLiteral("Messages connus (id | de | sujet) :\n");
    for (const Courriel& mail : mails)
        prompt += CourrielStore::enteteDePrompt(mail.id()) + QStringLiteral(" | ") +
                  CourrielStore::enteteDePrompt(mail.expediteur) + QStringLiteral(" | ") +
                  CourrielStore::enteteDePrompt(mail.sujet) + u'\n';
    prompt += QStringLiteral("\nOrdre : « ") + texte + QStringLiteral(" »\nJSON :");
    return prompt;
}

// Gives nothing only when the answer holds no object or its intention is not text. Other missing
// or ill-typed fields are left empty, and only the first object is read.
std::optional<BureauModel::CommandeSec> BureauModel::decoderCommande(const QString& reponse) {
    const QList<QJsonObject> objets = ParseurJSON::objets(reponse);
    if (objets.isEmpty()) return std::nullopt;
    const QJsonObject& premier = objets.front();
    const QJsonValue intention = premier.value(QLatin1String("intention"));
    if (!intention.isString()) return std::nullopt;
    CommandeSec commande;
    // Lower case, because traiterCommande compares with lower-case words: "Ouvrir" has to work
    // like "ouvrir".
    commande.intention = intention.toString().toLower();
    const QJsonValue ids = premier.value(QLatin1String("idsCibles"));
    if (ids.isArray()) {
        // The model may write an id made of digits as a number. A whole number is turned into
        // text, so 42 gives "42", while 42.5 and values of other types are skipped.
        for (const QJsonValue& id : ids.toArray()) {
            if (id.isString())
                commande.idsCibles.append(id.toString());
            else if (id.isDouble() && id.toDouble() == std::floor(id.toDouble()))
                commande.idsCibles.append(QString::number(qint64(id.toDouble())));
        }
    }
    // A missing field and one of another type both give empty text, which traiterCommande reads as
    // not given.
    const auto texte = [&premier](const char* cle) {
        const QJsonValue v = premier.value(QLatin1String(cle));
        return v.isString() ? v.toString() : QString();
    };
    commande.consigne = texte("consigne");
    commande.texte = texte("texte");
    return commande;
}

// Runs one typed order from the input field to its outcome, keeping the desk busy throughout so
// that no second order starts in between.
QCoro::Task<> BureauModel::envoyerCommande() {
    const QString tape = m_saisie.trimmed();
    // The input is cleared only after this test, so what was typed while the desk is busy stays in
    // the field.
    if (tape.isEmpty() || m_enCours) co_return;
    QPointer<BureauModel> self(this);
    setSaisie(QString());
    ajouter(tape, std::nullopt, TourRole::utilisatrice);
    setEnCours(true);
    QString ordre = tape;
    // The new text completes the order that was waiting: "réponds oui" followed by "à la banque"
    // gives "réponds oui (précision : à la banque)". The waiting order is cleared here; if the
    // joined one is still unclear, traiterCommande stores it whole, so details add up over several
    // rounds.
    if (m_commandeEnAttente) {
        ordre = *m_commandeEnAttente + QStringLiteral(" (précision : ") + tape + u')';
        setCommandeEnAttente(std::nullopt);
    }
    const QString prompt = promptCommande(ordre, m_store.mails());
    const std::optional<QString> reponse =
        co_await OllamaClient::shared().chatOnce(CourrielStore::modele, prompt, {}, 500);
    if (!self) co_return;
    // No answer and an answer that cannot be read are told apart: the first adds an error turn,
    // the second asks for other words.
    if (!reponse) {
        ajouter(QStringLiteral("Je décroche un instant — réessaie."),
                Tour::Erreur{QStringLiteral("cloud injoignable")});
    } else if (const auto commande = decoderCommande(*reponse)) {
        // The desk stays busy during this call, which is why preparerBrouillon does not free it.
        // That draft can take a while, so self is tested again afterwards.
        co_await traiterCommande(*commande, ordre);
        if (!self) co_return;
    } else {
        ajouter(QStringLiteral("Je n'ai pas saisi — peux-tu reformuler ?"));
    }
    sauverTours();
    setEnCours(false);
}

// Both arguments are taken by value, as they must outlive the wait for a draft. This method
// neither saves nor frees the desk; envoyerCommande does both once it returns.
QCoro::Task<> BureauModel::traiterCommande(CommandeSec commande, QString ordre) {
    // Ids that idDuModele cannot match are dropped, so an order that names only made-up ids counts
    // as having no target.
    QStringList cibles;
    for (const QString& id : commande.idsCibles)
        if (const auto cible = idDuModele(id)) cibles.append(*cible);
    const QString& intention = commande.intention;

    if (intention == QLatin1String("ouvrir") || intention == QLatin1String("repondre")) {
        // Exactly one target is needed. With none or several, nothing is opened and the person is
        // asked which mail is meant.
        if (cibles.size() == 1) {
            const std::optional<Courriel> mail = mailDId(cibles.front());
            setDossierOuvert(mail);
            if (intention == QLatin1String("repondre")) {
                // Named first: GCC 12 mishandles a conditional's temporary inside co_await.
                std::optional<QString> consigne;
                // Left unset when the model gave no instruction, so the draft is made without one.
                if (!commande.consigne.isEmpty()) consigne = commande.consigne;
                co_await preparerBrouillon(*mail, consigne);
            }
        } else {
            // ordre already holds earlier details, so the next answer is added to the full order
            // and not just to its last part.
            setCommandeEnAttente(ordre);
            ajouter(commande.texte.isEmpty()
                        ? QStringLiteral("De quel message parles-tu ? Donne-moi un indice — "
                                         "l'expéditeur ou une partie du sujet.")
                        : commande.texte);
        }
    } else if (intention == QLatin1String("traiter") || intention == QLatin1String("ignorer")) {
        // No card changes on this path and no order is kept waiting: the person has to give it
        // again.
        if (cibles.isEmpty()) {
            ajouter(QStringLiteral("Je ne vois pas de quel(s) message(s) tu parles — « tout voir » "
                                   "affiche la liste en haut."));
            co_return;
        }
        const EtatCarte etat =
            intention == QLatin1String("traiter") ? EtatCarte::traitee : EtatCarte::ignoree;
        // Several targets are allowed here. majCarte does nothing for a mail without a card.
        for (const QString& id : cibles)
            majCarte(id, etat);
        if (!commande.texte.isEmpty()) ajouter(commande.texte);
    } else if (intention == QLatin1String("montrer")) {
        // Shows the mails that have no card yet, among them those the briefing left out as minor;
        // its closing remark invites the person to ask for them.
        const QSet<QString> avecCarte = idsDeCartes();
        QList<Courriel> restants;
        for (const Courriel& mail : m_store.mails())
            if (!avecCarte.contains(mail.id())) restants.append(mail);
        if (restants.isEmpty()) {
            ajouter(QStringLiteral("Il n'y a rien d'autre dans le relevé."));
            co_return;
        }
        ajouter(restants.size() == 1 ? QStringLiteral("Le voici :")
                                     : QStringLiteral("Les voici :"));
        for (const Courriel& mail : restants)
            ajouterCarte(mail.id(),
                         {SuiteProposee::ouvrir, SuiteProposee::repondre, SuiteProposee::ignorer});
    } else if (intention == QLatin1String("question")) {
        // The model's own question is shown when it gave one. The order is kept, so the next text
        // typed is read as the answer to it.
        ajouter(commande.texte.isEmpty() ? QStringLiteral("Peux-tu préciser ?") : commande.texte);
        setCommandeEnAttente(ordre);
    } else {
        // An intention outside the known words ends here. Unlike a question, it leaves no order
        // waiting.
        ajouter(commande.texte.isEmpty()
                    ? QStringLiteral("Je n'ai pas saisi — peux-tu reformuler ?")
                    : commande.texte);
    }
}
