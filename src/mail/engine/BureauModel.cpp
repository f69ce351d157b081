/*
 * Holds the desk's conversation in memory and moves it to and from the settings. Construction
 * restores the last fetch time and the recent turns; demarrer() then fetches through the store and
 * adds a briefing, the new mails or an error line. Adding or replacing turns only changes memory
 * and signals the views, and sauverTours() is the step that writes them. Turns that could be
 * neither read nor copied aside freeze their record, and saving is refused from then on.
 */
#include "mail/engine/BureauModel.h"

#include "core/SettingsRecord.h"
#include "core/SettingsWrite.h"
#include "mail/engine/CourrielStore.h"
#include "store/CourrielReglages.h"
#include "store/KeychainStore.h"
#include "store/NotificationCenter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

BureauModel::BureauModel(CourrielStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store) {
    const QVariant date = QSettings().value(cleDateReleve);
    bool nombre = false;
    const double secondes = date.toDouble(&nombre);
    // The time is stored as seconds in a double, so 1700000000.25 comes back as 1700000000250 ms.
    // A missing or non-numeric value leaves the fetch time unset.
    if (date.isValid() && nombre)
        setDateReleve(
            QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secondes * 1000)), Qt::UTC));
    chargerTours();
}

BureauModel& BureauModel::shared() {
    // Allocated once and never deleted, so no destructor runs during static teardown, after the
    // application object has gone.
    static BureauModel* const instance = [] {
        auto* bureau = new BureauModel(CourrielStore::shared());
        if (QCoreApplication* application = QCoreApplication::instance())
            connect(application, &QCoreApplication::aboutToQuit, bureau,
                    &BureauModel::avantFermeture);
        return bureau;
    }();
    return *instance;
}

void BureauModel::setTours(QList<Tour> tours) {
    m_tours = std::move(tours);
    emit toursChanged();
}

void BureauModel::setSaisie(const QString& saisie) {
    // Returning on an equal value keeps a two-way binding with the text field from signalling back
    // and forth.
    if (m_saisie == saisie) return;
    m_saisie = saisie;
    emit saisieChanged();
}

void BureauModel::setEnCours(bool enCours) {
    if (m_enCours == enCours) return;
    m_enCours = enCours;
    emit enCoursChanged();
}

void BureauModel::setDossierOuvert(std::optional<Courriel> mail) {
    m_dossierOuvert = std::move(mail);
    emit dossierOuvertChanged();
}

void BureauModel::setCommandeEnAttente(std::optional<QString> commande) {
    m_commandeEnAttente = std::move(commande);
    emit commandeEnAttenteChanged();
}

void BureauModel::setDateReleve(std::optional<QDateTime> date) {
    m_dateReleve = std::move(date);
    if (m_dateReleve) {
        // A refused write is only logged: the new time still holds in memory for this run.
        if (const std::optional<QString> echec = SettingsWrite::set(
                cleDateReleve, double(m_dateReleve->toMSecsSinceEpoch()) / 1000.0))
            qWarning("last fetch time not saved: %s", qUtf8Printable(*echec));
    }
    emit dateReleveChanged();
}

void BureauModel::ajouter(QString texte, std::optional<Tour::Piece> piece, TourRole role) {
    Tour tour;
    tour.role = role;
    tour.texte = std::move(texte);
    tour.piece = std::move(piece);
    m_tours.append(std::move(tour));
    emit toursChanged();
}

void BureauModel::ajouterCarte(const QString& idCourriel, QList<SuiteProposee> suites) {
    ajouter(QString(), Tour::Carte{idCourriel, std::move(suites), EtatCarte::proposee});
}

void BureauModel::ajouterEchec(const QString& echec) {
    // Only the very last turn can absorb a repeat. The same failure three times in a row gives one
    // line whose fois was raised twice; any other turn in between starts a new line.
    if (!m_tours.isEmpty() && m_tours.back().piece && m_tours.back().texte == echec)
        if (auto* erreur = std::get_if<Tour::Erreur>(&*m_tours.back().piece);
            erreur && erreur->texte == echec) {
            ++erreur->fois;
            m_tours.back().date = QDateTime::currentDateTimeUtc();
            emit toursChanged();
            return;
        }
    // The error line shows its piece's text: the cause goes there, not only into the turn.
    ajouter(echec, Tour::Erreur{echec});
}

std::optional<QString> BureauModel::idDuModele(const QString& id) const {
    // A full id is tried first. Otherwise each mail's id is put into its prompt form and compared,
    // and the first match wins if two ids share that form.
    if (mailDId(id)) return id;
    for (const Courriel& mail : m_store.mails())
        if (CourrielStore::enteteDePrompt(mail.id()) == id) return mail.id();
    return std::nullopt;
}

qsizetype BureauModel::indexDuTour(const QUuid& id) const {
    for (qsizetype i = 0; i < m_tours.size(); ++i)
        if (m_tours[i].id == id) return i;
    return -1;
}

std::optional<Courriel> BureauModel::mailDId(const QString& id) const {
    for (const Courriel& mail : m_store.mails())
        if (mail.id() == id) return mail;
    // Returns a copy, so the caller's mail does not depend on the store's list staying as it is.
    return std::nullopt;
}

void BureauModel::chargerTours() {
    const RecordFile::Record<QList<Tour>> lu =
        SettingsRecord::readRecord<QList<Tour>>(cleTours, [](const QJsonDocument& document) {
            return Tour::listeFromJson(document.toJson(QJsonDocument::Compact));
        });
    if (lu.state == RecordFile::State::unreadable) {
        // Kept before anything is written under the key; what cannot be kept is not written
        // over.
        m_copieTours = SettingsRecord::keepAside(cleTours);
        // Without a copy the stored record is the sole one left, so sauverTours() must not replace
        // it.
        m_toursFiges = !m_copieTours;
        emit illisibleChanged();
        return;
    }
    // Said again after a restart, as long as the copy is there.
    m_copieTours = SettingsRecord::lastCopy(cleTours);
    // No record to restore: the conversation starts empty, which demarrer() takes as a first
    // greeting.
    if (lu.state != RecordFile::State::read) return;
    // The limit is 172800 seconds, or 48 hours, before now. It applies to waiting drafts and cards
    // as well, unlike the cap on the number of turns.
    const QDateTime limite = QDateTime::currentDateTimeUtc().addSecs(-ageMaxTours);
    QList<Tour> recents;
    for (const Tour& tour : lu.value)
        if (tour.date > limite) recents.append(tour);
    setTours(std::move(recents));
}

QString BureauModel::illisible() const {
    QStringList lignes;
    const QString resteTelQuel = QStringLiteral(" : il reste tel quel dans ") +
                                 QSettings().fileName() + QStringLiteral(", rien n'y est ecrit.");
    // For each record the frozen case comes first, because then there is no copy to point to.
    if (m_toursFiges)
        lignes << QStringLiteral("Le bureau n'a pas pu etre relu") + resteTelQuel;
    else if (m_copieTours)
        lignes << QStringLiteral("Le bureau n'a pas pu etre relu : sa copie est gardee dans ") +
                      *m_copieTours + u'.';
    if (m_store.titulairesFiges())
        lignes << QStringLiteral("Le registre des expediteurs n'a pas pu etre relu") + resteTelQuel;
    else if (const std::optional<QString>& copie = m_store.copieTitulaires())
        lignes << QStringLiteral("Le registre des expediteurs n'a pas pu etre relu : sa copie "
                                 "est gardee dans ") +
                      *copie + u'.';
    if (m_copieBriefing)
        lignes << QStringLiteral("Un briefing garde n'a pas pu etre relu : sa copie est gardee "
                                 "dans ") +
                      *m_copieBriefing + u'.';
    return lignes.join(u'\n');
}

namespace {

// A draft not sent yet, or a card whose follow-ups are still offered.
bool attendUnGeste(const Tour& tour) {
    if (!tour.piece) return false;
    if (const auto* brouillon = std::get_if<Tour::Brouillon>(&*tour.piece))
        return brouillon->etat == EtatBrouillon::propose;
    if (const auto* carte = std::get_if<Tour::Carte>(&*tour.piece))
        return carte->etat == EtatCarte::proposee;
    return false;
}

} // namespace

void BureauModel::sauverTours() {
    if (m_toursFiges) {
        setEchecSauvegarde(QStringLiteral("le bureau relu illisible n'a pas pu etre mis de cote"));
        return;
    }
    // The cap bounds the chatter, never what the user still has to act on.
    const qsizetype debut = std::max<qsizetype>(0, m_tours.size() - toursGardes);
    QList<Tour> gardes;
    // With 130 turns debut is 10: turns 10 to 129 are kept, and turns 0 to 9 only if they still
    // wait for the user. The stored list can therefore exceed toursGardes, and m_tours itself is
    // not trimmed.
    for (qsizetype i = 0; i < m_tours.size(); ++i)
        if (i >= debut || attendUnGeste(m_tours[i])) gardes.append(m_tours[i]);
    setEchecSauvegarde(SettingsWrite::set(cleTours, Tour::listeToJson(gardes)));
}

void BureauModel::setEchecSauvegarde(const std::optional<QString>& echec) {
    // No failure gives an empty text, so a successful save clears the message left by an earlier
    // one.
    const QString texte =
        echec
            ? QStringLiteral("La conversation du bureau n'a pas ete enregistree : ") + *echec + u'.'
            : QString();
    if (texte == m_echecSauvegarde) return;
    m_echecSauvegarde = texte;
    emit echecSauvegardeChanged();
}

QCoro::Task<> BureauModel::demarrer() {
    if (!CourrielReglages::configure()) co_return;
    // Mails already in the store mean an earlier fetch succeeded, so showing the desk again does
    // not fetch again.
    if (!m_store.mails().isEmpty()) co_return;
    // The model may be destroyed while a wait is suspended; self is checked after the waits,
    // before any member is touched.
    QPointer<BureauModel> self(this);
    // Read before the greeting is added, since that turn would make the list non-empty.
    const bool neuf = m_tours.isEmpty();
    if (neuf) ajouter(QStringLiteral("Je relève ta boîte, deux secondes."));
    setEnCours(true);
    co_await m_store.relever();
    if (!self) co_return;
    setEnCours(false);
    if (signalerEchecReleve()) {
        // The greeting stays; the failure says why, and the next appearance fetches again.
    } else if (neuf) {
        setDateReleve(QDateTime::currentDateTimeUtc());
        if (!m_store.mails().isEmpty())
            co_await construireBriefing(m_store.mails());
        else
            ajouter(QStringLiteral("Ta boîte est à jour — rien à signaler."));
    } else {
        setDateReleve(QDateTime::currentDateTimeUtc());
        co_await integreNouveaux();
    }
    if (!self) co_return;
    // Also reached after a failed fetch, so the error line is stored with the other turns.
    sauverTours();
}

bool BureauModel::signalerEchecReleve() {
    const std::optional<QString>& echec = m_store.echecReleve();
    if (!echec) return false;
    ajouterEchec(*echec);
    return true;
}

void BureauModel::supprimerConfigurationCourriel() {
    std::optional<QString> echec = SettingsWrite::set(CourrielReglages::cleAdresse, QString());
    CourrielReglages::setMotDePasse(QString());
    if (!echec) echec = SettingsWrite::set(CourrielReglages::cleActif, false);
    // An empty store also lets the next demarrer() fetch instead of returning early.
    m_store.setMails({});
    // What was learned from the old account must not greet the next one.
    m_store.setCategories({});
    QStringList cles{cleBriefings, cleTours, cleDateReleve};
    // Finds the cached briefings by key, even one missing from the index. The prefix ends in a
    // dash, so cleBriefings does not match it; prepending removes the briefings before their
    // index.
    for (const QString& cle : QSettings().allKeys())
        if (cle.startsWith(prefixeBriefing)) cles.prepend(cle);
    for (const QString& cle : cles)
        if (!echec) echec = SettingsWrite::remove(cle);
    setEchecSauvegarde(echec);
    // setTours() does not save, so the removed key is not written again here.
    setTours({});
    m_dateReleve.reset();
    emit dateReleveChanged();
    setDossierOuvert(std::nullopt);
    setCommandeEnAttente(std::nullopt);
    NotificationCenter::shared().post(QStringLiteral("korvu.courrielReinitialisee"));
}
