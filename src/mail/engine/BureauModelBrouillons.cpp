/*
 * Takes a reply draft through its life: proposed by the model, edited or reworded, then sent or
 * dropped. A draft is a piece held by a turn of m_tours; the slow steps copy it, wait, and find
 * the turn again by its id, since it may be gone by then. m_enCours marks the desk as busy,
 * m_envoisEnCours holds the turns being sent, and m_consignesEnAttente queues rewording
 * instructions until the desk is free. The draft's envoiEntame mark is saved before a mail is
 * completed, so that a later run knows a copy may already have left.
 */
#include "core/SignalOnce.h"
#include "core/Text.h"
#include "mail/engine/BureauModel.h"
#include "mail/engine/CourrielStore.h"

#include <QPointer>
#include <QTimer>

namespace {

bool espaceOuTab(QChar c) {
    return c == u' ' || c == u'\t';
}

// Only spaces and tabs count here, so a text made of line breaks is not blank, unlike in
// sansTexte.
bool blanc(const QString& texte) {
    return Text::trimmedWhere(texte, espaceOuTab).isEmpty();
}

// A body of only blanks and line breaks has nothing to send.
bool sansTexte(const QString& texte) {
    // all_of is true for an empty range, so an empty body counts as having no text. isSpace covers
    // line breaks and non-breaking spaces as well.
    return std::all_of(texte.begin(), texte.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

// Changes the first card of this mail and stops there; without a card nothing happens. It does not
// save, so callers must run sauverTours afterwards.
void BureauModel::majCarte(const QString& idCourriel, EtatCarte etat) {
    for (Tour& tour : m_tours) {
        if (!tour.piece) continue;
        if (auto* carte = std::get_if<Tour::Carte>(&*tour.piece);
            carte && carte->idCourriel == idCourriel) {
            carte->etat = etat;
            emit toursChanged();
            return;
        }
    }
}

// Asks the store for a reply and adds it as a new turn, or adds an error turn when the body comes
// back blank. The mail is taken by value because it is read again after the wait.
QCoro::Task<> BureauModel::preparerBrouillon(Courriel mail, std::optional<QString> consigne) {
    const QString id = mail.id();
    // A mail has at most one open proposal made here: a second request returns without a word. A
    // draft already sent does not block a new one.
    for (const Tour& tour : m_tours)
        if (tour.piece)
            if (const auto* b = std::get_if<Tour::Brouillon>(&*tour.piece);
                b && b->idCourriel == id && b->etat == EtatBrouillon::propose)
                co_return;
    QPointer<BureauModel> self(this);
    // traiterCommande calls this with the desk already busy and frees it later through
    // envoyerCommande. Started from the timer in actionSuite, this method may find the desk free,
    // and then has to free it itself.
    const bool dejaEnCours = m_enCours;
    setEnCours(true);
    // An empty instruction is passed on as no instruction at all.
    if (consigne && consigne->isEmpty()) consigne.reset();
    const BrouillonMail brouillon = co_await m_store.proposerReponse(mail, consigne);
    if (!self) co_return;
    if (!blanc(brouillon.corps))
        ajouter(QStringLiteral("Voici ce que je te propose — modifie-le comme tu veux, il ne part "
                               "qu'avec ton clic."),
                Tour::Brouillon{id, mail.expediteur, brouillon.sujet, brouillon.corps,
                                EtatBrouillon::propose});
    else
        ajouter(QStringLiteral("Je n'ai pas réussi à préparer un brouillon — réessaie dans un "
                               "instant."),
                Tour::Erreur{QStringLiteral("brouillon vide")});
    sauverTours();
    if (!dejaEnCours) setEnCours(false);
}

// Rewords an open draft by an instruction. It waits its turn if the desk is busy, and replaces the
// draft only when the model gives a body that is not blank.
QCoro::Task<> BureauModel::reformulerBrouillon(QUuid tourID, QString consigne) {
    const QString nette = Text::trimmedWhere(consigne, espaceOuTab);
    if (nette.isEmpty()) co_return;
    // The card takes an instruction while the desk works: it waits for the desk to be free,
    // after the instructions given before it.
    if (m_enCours || !m_consignesEnAttente.isEmpty()) {
        // The ticket identifies this call in the queue, as two instructions may have the same
        // text.
        const QUuid attente = QUuid::createUuid();
        m_consignesEnAttente.append({attente, nette});
        emit consignesEnAttenteChanged();
        // Waking up proves nothing by itself, because the signals also fire for other changes.
        // Each round therefore checks again that the ticket is still queued, that the desk is free
        // and that this ticket is first.
        for (;;) {
            // Taken back at the program's end.
            if (!std::any_of(m_consignesEnAttente.begin(), m_consignesEnAttente.end(),
                             [&](const ConsigneEnAttente& c) { return c.attente == attente; }))
                co_return;
            // Only the front of the queue may leave, which keeps the instructions in the order
            // they were given.
            if (!m_enCours && m_consignesEnAttente.front().attente == attente) break;
            // Either signal may open the way: the desk changes state, or the queue moves because
            // an earlier ticket left or avantFermeture emptied it.
            co_await SignalOnce(this, &BureauModel::enCoursChanged, {.owner = this})
                .orOn(this, &BureauModel::consignesEnAttenteChanged);
        }
        // The ticket leaves before the work starts; otherwise the instruction would still be
        // listed as waiting and would block those behind it.
        m_consignesEnAttente.removeFirst();
        emit consignesEnAttenteChanged();
    }
    QPointer<BureauModel> self(this);
    // The draft is looked up only after the wait in the queue: it may have been edited, sent or
    // dropped since the instruction was given, and the text to reword is the present one.
    const qsizetype index = indexDuTour(tourID);
    if (index < 0 || !m_tours[index].piece) co_return;
    const auto* trouve = std::get_if<Tour::Brouillon>(&*m_tours[index].piece);
    if (!trouve || trouve->etat != EtatBrouillon::propose) co_return;
    // A copy is needed, since trouve points into m_tours and the list can change while the model
    // works.
    const Tour::Brouillon avant = *trouve;
    setEnCours(true);
    const BrouillonMail repris =
        co_await m_store.reformulerBrouillon(avant.sujet, avant.corps, nette);
    if (!self) co_return;
    // The turn may have left the desk meanwhile: only the same turn is changed.
    const qsizetype apres = indexDuTour(tourID);
    if (!blanc(repris.corps)) {
        // If the turn was dropped meanwhile, the new text is discarded. Otherwise the mail id and
        // recipient stay, and an empty subject from the model keeps the former one.
        if (apres >= 0) {
            m_tours[apres].piece =
                Tour::Brouillon{avant.idCourriel, avant.destinataire,
                                repris.sujet.isEmpty() ? avant.sujet : repris.sujet, repris.corps,
                                EtatBrouillon::propose};
            emit toursChanged();
        }
    } else {
        // The draft itself is left untouched on this path.
        ajouter(QStringLiteral("Je n'ai pas réussi à reprendre le brouillon — réessaie dans un "
                               "instant."));
    }
    sauverTours();
    setEnCours(false);
}

// Gives up the waiting instructions at the end of the program, but leaves a turn for each with its
// text, and saves them so they can be given again.
void BureauModel::avantFermeture() {
    if (m_consignesEnAttente.isEmpty()) return;
    // The queue is emptied before the signal goes out, so each waiting reformulerBrouillon that
    // wakes finds its ticket gone and returns.
    const QList<ConsigneEnAttente> attentes = std::exchange(m_consignesEnAttente, {});
    emit consignesEnAttenteChanged();
    for (const ConsigneEnAttente& attente : attentes)
        ajouter(QStringLiteral("Ta consigne « %1 » attendait que je sois libre : l'application "
                               "s'est fermée avant. Redonne-la sur le brouillon quand tu veux.")
                    .arg(attente.consigne));
    sauverTours();
}

QStringList BureauModel::consignesEnAttente() const {
    QStringList consignes;
    for (const ConsigneEnAttente& attente : m_consignesEnAttente)
        consignes.append(attente.consigne);
    return consignes;
}

// True for an open draft whose earlier sending was started and never settled. While a sending is
// under way the answer is false, as its outcome is still to come.
bool BureauModel::peutEtreParti(const QUuid& tourID) const {
    const qsizetype index = indexDuTour(tourID);
    if (index < 0 || !m_tours[index].piece || m_envoisEnCours.contains(tourID)) return false;
    const auto* brouillon = std::get_if<Tour::Brouillon>(&*m_tours[index].piece);
    return brouillon && brouillon->etat == EtatBrouillon::propose && brouillon->envoiEntame;
}

// Signals only on a real change, and does not save: the caller decides when the mark reaches the
// disk.
void BureauModel::marquerEnvoi(const QUuid& tourID, bool entame) {
    const qsizetype index = indexDuTour(tourID);
    if (index < 0 || !m_tours[index].piece) return;
    auto* brouillon = std::get_if<Tour::Brouillon>(&*m_tours[index].piece);
    if (!brouillon || brouillon->envoiEntame == entame) return;
    brouillon->envoiEntame = entame;
    emit toursChanged();
}

// Sends an open draft and records the outcome. renvoyer is the person's consent to a possible
// second copy, and matters only when envoiEntame is set.
QCoro::Task<> BureauModel::envoyerBrouillon(QUuid tourID, bool renvoyer) {
    const qsizetype index = indexDuTour(tourID);
    if (index < 0 || !m_tours[index].piece) co_return;
    const auto* trouve = std::get_if<Tour::Brouillon>(&*m_tours[index].piece);
    if (!trouve || trouve->etat != EtatBrouillon::propose) co_return;
    // A draft already on its way is not sent a second time.
    if (m_envoisEnCours.contains(tourID)) co_return;
    // Its mail may have gone already: a second copy only on the person's word.
    if (trouve->envoiEntame && !renvoyer) co_return;
    if (sansTexte(trouve->corps)) co_return;
    // What is sent and later shown comes from this copy, because the turn can be removed during
    // the wait.
    const Tour::Brouillon brouillon = *trouve;

    Courriel mail;
    if (const auto present = mailDId(brouillon.idCourriel)) {
        mail = *present;
    } else {
        mail.expediteur = brouillon.destinataire;
        mail.sujet = brouillon.sujet;
        mail.date = QDateTime::currentDateTimeUtc();
    }
    QPointer<BureauModel> self(this);
    // From here until the removal after the wait, a second sending of this turn returns early and
    // modifierBrouillon refuses changes.
    m_envoisEnCours.insert(tourID);
    emit envoisEnCoursChanged();
    setEnCours(true);
    // Stored before the mail's end goes: a run that ends before the server's answer leaves a
    // draft that knows its mail may have gone. Without that mark on the disk the end does not
    // go, or a crash would leave nothing to ask before a second copy.
    bool marque = false;
    // Holds the reason the mark could not be saved. It stays empty when the callback was not
    // reached or the save worked.
    QString nonMarque;
    // The references to marque and nonMarque stay valid during the wait because the coroutine's
    // frame holds both. self is tested first, since the callback can run after the desk is gone.
    const auto entame = [self, tourID, &marque, &nonMarque] {
        if (!self) return false;
        self->marquerEnvoi(tourID, true);
        // The order matters: the mark is set, then saved, then the result of that very save is
        // read.
        self->sauverTours();
        nonMarque = self->echecSauvegarde();
        marque = nonMarque.isEmpty();
        return marque;
    };
    const bool envoye = co_await m_store.envoyerReponse(mail, brouillon.destinataire,
                                                        brouillon.sujet, brouillon.corps, entame);
    if (!self) co_return;
    // Lifted whatever the outcome, so a failed draft can be edited and sent again.
    m_envoisEnCours.remove(tourID);
    emit envoisEnCoursChanged();
    // Past the end, only the server's refusal says the mail did not go; a draft whose earlier
    // mail may have gone still says so.
    const bool peutEtreParti = marque && m_store.echecEnvoi() &&
                               m_store.echecEnvoi()->code == ErreurCourriel::Code::sansConfirmation;
    // A mail that was sent clears the mark. A first try that ends without confirmation sets it,
    // and a first try that is refused leaves it clear. A second try that is refused keeps it,
    // because the first mail may still have gone.
    marquerEnvoi(tourID, (brouillon.envoiEntame || peutEtreParti) && !envoye);
    // This case comes first because the store's own message would not tell that the save was the
    // cause. The first letter is lowered as the text follows a dash.
    if (!nonMarque.isEmpty()) {
        ajouterEchec(QStringLiteral("Envoi non commencé — ") + nonMarque.front().toLower() +
                     nonMarque.mid(1));
    } else if (envoye) {
        // abandonnerBrouillon may have removed the turn during the sending. The trace and the
        // card's new state are recorded even then, since the mail did leave.
        const qsizetype apres = indexDuTour(tourID);
        if (apres >= 0 && m_tours[apres].piece &&
            std::holds_alternative<Tour::Brouillon>(*m_tours[apres].piece)) {
            // The card shows what left, whatever reached it meanwhile.
            auto& envoye = std::get<Tour::Brouillon>(*m_tours[apres].piece);
            envoye.etat = EtatBrouillon::envoye;
            envoye.sujet = brouillon.sujet;
            envoye.corps = brouillon.corps;
            emit toursChanged();
        }
        ajouter(QString(), Tour::TraceEnvoi{brouillon.idCourriel, brouillon.destinataire});
        majCarte(brouillon.idCourriel, EtatCarte::repondue);
    } else {
        ajouterEchec(m_store.message().value_or(
            QStringLiteral("L'envoi a échoué — vérifie la configuration.")));
    }
    // Writes the settled mark and the outcome over the state the callback saved.
    sauverTours();
    setEnCours(false);
}

// Removes the turn but stops no work already running on it; that work looks the turn up again and
// finds nothing to change.
void BureauModel::abandonnerBrouillon(QUuid tourID) {
    m_tours.removeIf([&tourID](const Tour& tour) { return tour.id == tourID; });
    emit toursChanged();
    sauverTours();
}

// Runs the action chosen on a card; if the mail is no longer known, nothing happens.
void BureauModel::actionSuite(SuiteProposee suite, const QString& idCourriel) {
    const std::optional<Courriel> mail = mailDId(idCourriel);
    if (!mail) return;
    switch (suite) {
    case SuiteProposee::traiter:
        majCarte(idCourriel, EtatCarte::traitee);
        sauverTours();
        break;
    case SuiteProposee::ignorer:
        majCarte(idCourriel, EtatCarte::ignoree);
        sauverTours();
        break;
    case SuiteProposee::ouvrir:
        setDossierOuvert(mail);
        break;
    case SuiteProposee::repondre:
        // The timer's lambda holds its own copy of the mail, and with this as context it does not
        // run once the desk is destroyed.
        setDossierOuvert(mail);
        // Started after this call returns, and not waited for.
        QTimer::singleShot(0, this, [this, m = *mail] { preparerBrouillon(m, std::nullopt); });
        break;
    }
}

// Gives empty text both for an empty field and for a turn that is gone or holds no draft.
QString BureauModel::texteBrouillon(QUuid tourID, bool sujet) const {
    const qsizetype index = indexDuTour(tourID);
    if (index < 0 || !m_tours[index].piece) return {};
    const auto* brouillon = std::get_if<Tour::Brouillon>(&*m_tours[index].piece);
    if (!brouillon) return {};
    return sujet ? brouillon->sujet : brouillon->corps;
}

// Changes the subject or the body in place. It signals but does not save, so the edit reaches the
// disk with a later sauverTours.
void BureauModel::modifierBrouillon(QUuid tourID, bool sujet, const QString& valeur) {
    const qsizetype index = indexDuTour(tourID);
    if (index < 0 || !m_tours[index].piece) return;
    auto* brouillon = std::get_if<Tour::Brouillon>(&*m_tours[index].piece);
    // What is on its way to the server stays what the draft says.
    if (!brouillon || m_envoisEnCours.contains(tourID)) return;
    (sujet ? brouillon->sujet : brouillon->corps) = valeur;
    emit toursChanged();
}
