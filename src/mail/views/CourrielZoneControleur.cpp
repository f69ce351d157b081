/*
 * Joins the views of the mail area to the desk model and the mail store: reads are answered mostly
 * straight from those two objects, and actions are handed on to them. Their change signals come
 * back through the constructor's connections, which refresh a few remembered values and tell the
 * views to read again. Draft edits go into the desk's turn at once but are saved late, so
 * operations that act on the turns first flush the pending save. The reply preparation is a
 * coroutine, tied by a counter to the folder that started it, so that a late end cannot touch the
 * state of another folder.
 */
#include "mail/views/CourrielZoneControleur.h"

#include "core/SettingsWrite.h"
#include "mail/engine/BureauModel.h"
#include "mail/engine/CourrielStore.h"
#include "mail/views/TexteCourriel.h"
#include "store/CourrielReglages.h"
#include "store/NotificationCenter.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace {

// Spaces and tabs at both ends; line breaks stay.
QString sansBlancsAuxBouts(const QString& texte) {
    // The range [debut, fin) shrinks from both ends: "  ab" followed by a tab has size 5, debut
    // goes to 2 and fin to 4, which leaves "ab". For a text made of blanks alone the first loop
    // brings debut up to fin, the second does not run, and the result is empty.
    qsizetype debut = 0;
    qsizetype fin = texte.size();
    auto blanc = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (debut < fin && blanc(texte.at(debut)))
        ++debut;
    while (fin > debut && blanc(texte.at(fin - 1)))
        --fin;
    return texte.sliced(debut, fin - debut);
}

std::optional<SuiteProposee> suiteDe(const QString& nom) {
    return depuisNom<SuiteProposee>(nom);
}

} // namespace

CourrielZoneControleur::CourrielZoneControleur(BureauModel& bureau, CourrielStore& store,
                                               QObject* parent)
    : QObject(parent)
    , m_bureau(bureau)
    , m_store(store)
    , m_tours(bureau, store)
    , m_ruban(store)
    , m_configure(CourrielReglages::configure()) {
    // The remembered values start from the current state of the desk, so that the first signal
    // received is compared with what is really there and an unchanged last turn or open mail is
    // not announced as new.
    m_configurationPerdue = !m_configure;
    m_dernierTourId = dernierTourId();
    if (const auto& mail = m_bureau.dossierOuvert()) m_cleDossier = mail->id();
    // Single shot, and started again by each edit: the delay counts from the last one. Keystrokes
    // at 0 and 500 ms give one save at 1300 ms.
    m_sauvegarde.setSingleShot(true);
    m_sauvegarde.setInterval(delaiSauvegarde);
    connect(&m_sauvegarde, &QTimer::timeout, this, &CourrielZoneControleur::sauverEdits);
    // An edit younger than the delay would be lost at quit, since the timer needs a running event
    // loop to fire.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &CourrielZoneControleur::sauverEdits);

    connect(&m_bureau, &BureauModel::toursChanged, this, [this] {
        // A keystroke in a draft changes no state the area shows: the keyring is not asked.
        if (!m_edition) majEtat();
        const QString dernier = dernierTourId();
        if (dernier != m_dernierTourId) {
            m_dernierTourId = dernier;
            emit dernierTourIdChanged();
        }
        // The open mail's draft lives in the turns, so any change of theirs may have changed it,
        // keystrokes included.
        emit dossierBrouillonChanged();
    });
    connect(&m_bureau, &BureauModel::enCoursChanged, this, &CourrielZoneControleur::majEtat);
    connect(&m_bureau, &BureauModel::echecSauvegardeChanged, this,
            &CourrielZoneControleur::etatChanged);
    connect(&m_bureau, &BureauModel::illisibleChanged, this, &CourrielZoneControleur::etatChanged);
    connect(&m_bureau, &BureauModel::envoisEnCoursChanged, this,
            &CourrielZoneControleur::dossierBrouillonChanged);
    connect(&m_bureau, &BureauModel::commandeEnAttenteChanged, this,
            &CourrielZoneControleur::majEtat);
    connect(&m_bureau, &BureauModel::dateReleveChanged, this, &CourrielZoneControleur::majEtat);
    connect(&m_bureau, &BureauModel::saisieChanged, this, &CourrielZoneControleur::saisieChanged);
    connect(&m_bureau, &BureauModel::dossierOuvertChanged, this,
            &CourrielZoneControleur::suivreDossier);
    connect(&m_store, &CourrielStore::enCoursChanged, this, &CourrielZoneControleur::majEtat);
    connect(&m_store, &CourrielStore::mailsChanged, this, &CourrielZoneControleur::majEtat);
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this,
            [this](const QString& nom) {
                if (nom == NotificationName::courrielReinitialisee) rafraichirConfiguration();
            });
}

CourrielZoneControleur::~CourrielZoneControleur() {
    sauverEdits();
}

QString CourrielZoneControleur::adresseSauvee() const {
    return CourrielReglages::adresse();
}

bool CourrielZoneControleur::storeEnCours() const {
    return m_store.enCours();
}

bool CourrielZoneControleur::enCours() const {
    return m_bureau.enCours();
}

QString CourrielZoneControleur::echecSauvegarde() const {
    return m_bureau.echecSauvegarde();
}

QString CourrielZoneControleur::saisie() const {
    return m_bureau.saisie();
}

void CourrielZoneControleur::setSaisie(const QString& saisie) {
    m_bureau.setSaisie(saisie);
}

QString CourrielZoneControleur::commandeEnAttente() const {
    return m_bureau.commandeEnAttente().value_or(QString());
}

// Empty until there is something to say. A failure left by an earlier fetch is hidden while a new
// one runs, and a known time stays in the line even after a failure.
QString CourrielZoneControleur::releveA() const {
    const auto& date = m_bureau.dateReleve();
    // A failed fetch is said where its time would be; the desk's turn gives the cause.
    const bool echec = m_store.echecReleve().has_value() && !m_store.enCours();
    if (!date) return echec ? QStringLiteral("relevé impossible") : QString();
    const QString heure = ToursModele::heureCourte(*date);
    return echec ? QStringLiteral("relevé impossible — dernier relevé à ") + heure
                 : QStringLiteral("relevé à ") + heure;
}

QString CourrielZoneControleur::dernierTourId() const {
    const QList<Tour>& tours = m_bureau.tours();
    // The views compare this id as text, without braces; QUuid::fromString reads that form back in
    // the draft operations.
    return tours.isEmpty() ? QString() : tours.last().id.toString(QUuid::WithoutBraces);
}

void CourrielZoneControleur::setRubanOuvert(bool ouvert) {
    if (ouvert == m_rubanOuvert) return;
    m_rubanOuvert = ouvert;
    emit rubanOuvertChanged();
    majEtat();
}

// Leaves m_configure alone, unlike rafraichirConfiguration: an account that disappears while the
// area is in use raises the warning but does not switch the body.
void CourrielZoneControleur::majEtat() {
    // The desk warns while the configuration it was opened with is gone. Read again at each
    // change of the desk, the model or the store, keystrokes aside.
    m_configurationPerdue = !CourrielReglages::configure();
    emit etatChanged();
}

void CourrielZoneControleur::rafraichirConfiguration() {
    const bool configure = CourrielReglages::configure();
    m_configurationPerdue = !configure;
    // configureChanged goes out only on a real switch, whereas etatChanged always follows, because
    // the warning flag may have moved without it.
    if (configure != m_configure) {
        m_configure = configure;
        emit configureChanged();
    }
    emit etatChanged();
}

QString CourrielZoneControleur::indiceTrousseau() {
    return QStringLiteral("Impossible d'enregistrer la clé dans le trousseau du système — "
                          "vérifie qu'il est ouvert, puis réessaie.");
}

QString CourrielZoneControleur::connecter(const QString& adresseTapee, const QString& cle) {
    const QString adresse = sansBlancsAuxBouts(adresseTapee);
    if (!adresse.contains(u'@') || !adresse.contains(u'.'))
        return QStringLiteral("Cette adresse semble incomplète — vérifie-la.");
    // The length is judged without white space, so a key typed in groups passes on its letters:
    // "abcd efgh" counts 8 and is accepted, "abcd efg" counts 7 and is refused.
    QString net;
    for (QChar c : cle)
        if (!c.isSpace()) net.append(c);
    if (net.size() < 8)
        return QStringLiteral(
            "La clé d'application compte 16 lettres — « Créer la clé » t'y emmène.");
    // The key first: when the keyring refuses it, the assistant is not switched on for an
    // account it cannot sign in to, and the user learns why.
    if (!CourrielReglages::setMotDePasse(cle)) return indiceTrousseau();
    std::optional<QString> echec = SettingsWrite::set(CourrielReglages::cleAdresse, adresse);
    // The assistant is switched on only once the address is written; the first failure is the one
    // kept for the message.
    if (!echec) echec = SettingsWrite::set(CourrielReglages::cleActif, true);
    // Read again even after a failure, so that the area shows what was really stored and not what
    // was asked.
    rafraichirConfiguration();
    if (echec) return SettingsWrite::unsavedLine(*echec);
    return {};
}

void CourrielZoneControleur::ouvrirPageCle() {
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://myaccount.google.com/apppasswords")));
}

void CourrielZoneControleur::oublierCourriels() {
    // The fetch is dropped before the list is emptied, so that it cannot fill the list again
    // afterwards.
    m_store.abandonnerReleve();
    m_store.setMails({});
}

void CourrielZoneControleur::fermer() {
    sauverEdits();
    emit fermerDemande();
}

void CourrielZoneControleur::relever() {
    if (releveOccupe()) return;
    m_store.relever();
}

void CourrielZoneControleur::releverMaintenant() {
    if (releveOccupe()) return;
    // Pending edits are written before the desk starts work on its turns; the other desk
    // operations below keep the same order.
    sauverEdits();
    m_bureau.releverMaintenant();
}

void CourrielZoneControleur::demarrer() {
    majEtat();
    m_bureau.demarrer();
}

void CourrielZoneControleur::envoyerCommande() {
    sauverEdits();
    m_bureau.envoyerCommande();
}

void CourrielZoneControleur::actionSuite(const QString& suite, const QString& idCourriel) {
    // An unknown name ends here, before anything is saved or asked of the desk.
    const auto cas = suiteDe(suite);
    if (!cas) return;
    sauverEdits();
    m_bureau.actionSuite(*cas, idCourriel);
}

void CourrielZoneControleur::abandonnerBrouillon(const QString& tourId) {
    // The removal saves the turns, edits included.
    m_sauvegarde.stop();
    m_editsEnAttente = false;
    m_bureau.abandonnerBrouillon(QUuid::fromString(tourId));
}

void CourrielZoneControleur::envoyerBrouillon(const QString& tourId, bool renvoyer) {
    sauverEdits();
    m_bureau.envoyerBrouillon(QUuid::fromString(tourId), renvoyer);
}

void CourrielZoneControleur::reformulerBrouillon(const QString& tourId, const QString& consigne) {
    // Only the test uses the trimmed text: an instruction of spaces and tabs is refused, any other
    // reaches the desk as typed.
    if (sansBlancsAuxBouts(consigne).isEmpty()) return;
    sauverEdits();
    m_bureau.reformulerBrouillon(QUuid::fromString(tourId), consigne);
}

void CourrielZoneControleur::modifierBrouillon(const QString& tourId, bool sujet,
                                               const QString& valeur) {
    const QUuid id = QUuid::fromString(tourId);
    // A value equal to the stored one neither raises a signal nor puts off the pending save.
    if (m_bureau.texteBrouillon(id, sujet) == valeur) return;
    // The flag covers just this call: a toursChanged emitted within it skips the configuration
    // reading, and later ones do not.
    m_edition = true;
    m_bureau.modifierBrouillon(id, sujet, valeur);
    m_edition = false;
    m_editsEnAttente = true;
    m_sauvegarde.start();
}

void CourrielZoneControleur::sauverEdits() {
    // May be called at any time and as often as wanted: without pending edits it only stops the
    // timer. The flag falls before the save, so a call made from within the save does not start
    // another.
    m_sauvegarde.stop();
    if (!m_editsEnAttente) return;
    m_editsEnAttente = false;
    m_bureau.sauverTours();
}

void CourrielZoneControleur::oublierRuban() {
    setRubanOuvert(false);
    m_ruban.setRecherche(QString());
}

void CourrielZoneControleur::ouvrirMail(const QString& idCourriel) {
    // An id no longer in the store changes nothing: the folder already open stays.
    for (const Courriel& mail : m_store.mails())
        if (mail.id() == idCourriel) {
            m_bureau.setDossierOuvert(mail);
            return;
        }
}

void CourrielZoneControleur::suivreDossier() {
    const auto& mail = m_bureau.dossierOuvert();
    const QString cle = mail ? mail->id() : QString();
    // Only another id counts as a new folder. Opening a mail, closing it and opening it again
    // moves the counter three times, so a preparation begun in the first folder no longer matches
    // in the last. A signal for the same mail keeps the flag and just makes the views read again.
    if (cle != m_cleDossier) {
        m_cleDossier = cle;
        ++m_presentation;
        m_brouillonEnCours = false;
    }
    emit dossierChanged();
    emit dossierBrouillonChanged();
    majEtat();
}

void CourrielZoneControleur::fermerDossier() {
    m_bureau.setDossierOuvert(std::nullopt);
}

bool CourrielZoneControleur::dossierOuvert() const {
    return m_bureau.dossierOuvert().has_value();
}

std::pair<QString, QString> CourrielZoneControleur::texteDuDossier(const QString& corps) {
    if (corps.size() <= texteMaxDossier) return {corps, QString()};
    // Cut at the last line end in the head's second half, else within a word; never between
    // the two halves of a character.
    qsizetype fin = corps.lastIndexOf(u'\n', texteMaxDossier);
    if (fin < texteMaxDossier / 2) fin = texteMaxDossier;
    if (corps.at(fin - 1).isHighSurrogate()) --fin;
    const QString coupe =
        QStringLiteral("Texte coupé ici : le dossier en montre %1 caractères sur %2. Le message "
                       "entier reste dans ta boîte : ouvre-le dans ta messagerie pour le lire en "
                       "entier.")
            .arg(TexteCourriel::nombre(fin), TexteCourriel::nombre(corps.size()));
    return {corps.first(fin), coupe};
}

QVariantMap CourrielZoneControleur::dossier() const {
    const auto& mail = m_bureau.dossierOuvert();
    if (!mail) return {};
    // A mail without a plain body shows its preview instead. The length limit applies to this text
    // alone; the HTML body is passed whole.
    const auto [texte, coupe] = texteDuDossier(mail->corps.isEmpty() ? mail->apercu : mail->corps);
    return {
        {QStringLiteral("id"), mail->id()},
        {QStringLiteral("sujet"), ToursModele::sujetAffiche(mail->sujet)},
        // The sender stands isolated in our line: its text cannot move the date.
        {QStringLiteral("meta"), TexteCourriel::dansLigne(mail->expediteur) +
                                     QStringLiteral(" · ") + ToursModele::dateCourte(mail->date)},
        {QStringLiteral("raison"), TexteCourriel::extrait(mail->raisonImportance)},
        {QStringLiteral("html"), mail->corpsHTML},
        {QStringLiteral("texte"), texte},
        {QStringLiteral("coupe"), coupe},
    };
}

// The pointer leads into the desk's own list: read it at once and do not keep it across a change
// of the turns. The first match in list order wins, and drafts already sent or dropped are passed
// over.
const Tour* CourrielZoneControleur::brouillonDuDossier() const {
    const auto& mail = m_bureau.dossierOuvert();
    if (!mail) return nullptr;
    const QString id = mail->id();
    for (const Tour& tour : m_bureau.tours()) {
        if (!tour.piece) continue;
        const auto* brouillon = std::get_if<Tour::Brouillon>(&*tour.piece);
        if (brouillon && brouillon->idCourriel == id && brouillon->etat == EtatBrouillon::propose)
            return &tour;
    }
    return nullptr;
}

QString CourrielZoneControleur::dossierBrouillonId() const {
    const Tour* tour = brouillonDuDossier();
    return tour ? tour->id.toString(QUuid::WithoutBraces) : QString();
}

QString CourrielZoneControleur::dossierBrouillonSujet() const {
    const Tour* tour = brouillonDuDossier();
    return tour ? std::get<Tour::Brouillon>(*tour->piece).sujet : QString();
}

bool CourrielZoneControleur::dossierBrouillonPeutEtreParti() const {
    const Tour* tour = brouillonDuDossier();
    return tour && m_bureau.peutEtreParti(tour->id);
}

bool CourrielZoneControleur::dossierBrouillonEnvoiEnCours() const {
    const Tour* tour = brouillonDuDossier();
    return tour && m_bureau.envoiEnCours(tour->id);
}

QString CourrielZoneControleur::illisible() const {
    return m_bureau.illisible();
}

QString CourrielZoneControleur::reglagesIllisibles() {
    return SettingsWrite::fileProblem().value_or(QString());
}

QString CourrielZoneControleur::dossierBrouillonCorps() const {
    const Tour* tour = brouillonDuDossier();
    return tour ? std::get<Tour::Brouillon>(*tour->piece).corps : QString();
}

void CourrielZoneControleur::preparerReponse() {
    const auto& mail = m_bureau.dossierOuvert();
    // One preparation at a time for a folder, and none while the desk is busy.
    if (!mail || m_brouillonEnCours || m_bureau.enCours()) return;
    preparerDepuisDossier(*mail);
}

// The mail is taken by value because the coroutine outlives its caller, and the desk may open
// another mail during the wait.
QCoro::Task<> CourrielZoneControleur::preparerDepuisDossier(Courriel mail) {
    QPointer<CourrielZoneControleur> moi(this);
    const quint64 presentation = m_presentation;
    m_brouillonEnCours = true;
    emit dossierBrouillonChanged();
    sauverEdits();
    co_await m_bureau.preparerBrouillon(mail, std::nullopt);
    // The controller may be gone after the wait, so moi is tested before any member is read. If
    // the folder changed meanwhile, suivreDossier has already reset the flag, and clearing it here
    // could hide a preparation started by the new folder.
    if (!moi || presentation != m_presentation) co_return;
    m_brouillonEnCours = false;
    emit dossierBrouillonChanged();
}
