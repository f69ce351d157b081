/*
 * Turns a set of mails into a briefing made of one sentence, cards with suggested actions, and a
 * closing remark that counts the mails of importance 0. construireBriefing first looks in the
 * settings under a key hashed from the mails, and asks the model only when nothing readable is
 * stored there. Gaps in the model's answer are filled from the mails themselves, then
 * poserBriefing adds the turns for stored and new briefings alike. releverMaintenant fetches the
 * mail and gives a card to each mail that has none. After waiting on the model or the store, the
 * code tests a QPointer before touching members, as the desk may be destroyed in between.
 */
#include "agent/MemoireUtilisateur.h"
#include "core/SettingsRecord.h"
#include "core/SettingsWrite.h"
#include "core/Text.h"
#include "core/TextCuts.h"
#include "mail/engine/BureauModel.h"
#include "mail/engine/CourrielStore.h"
#include "mail/engine/ParseurJSON.h"
#include "models/OllamaClient.h"
#include "store/CourrielReglages.h"

#include <QJsonArray>
#include <QLocale>
#include <QPointer>
#include <QSettings>

namespace {

// Used when the model names no usable action for a card, when cards are made without the model,
// and for mails that arrive after the briefing.
const QList<SuiteProposee> suitesParDefaut = {SuiteProposee::ouvrir, SuiteProposee::repondre,
                                              SuiteProposee::ignorer};

// Writes the date as seconds with the fewest digits that give the same number back, and always a
// decimal part: 1700000000250 ms gives "1700000000.25" and 1700000000000 ms gives "1700000000.0".
// The text goes into the hash, so another format would change every cache key.
QString secondesAvecDecimale(const QDateTime& date) {
    QString nombre = QString::number(double(date.toMSecsSinceEpoch()) / 1000.0, 'f',
                                     QLocale::FloatingPointShortest);
    if (!nombre.contains(u'.')) nombre += QLatin1String(".0");
    return nombre;
}

} // namespace

// Hashes the id and date of each mail in list order, so the same mails in another order give
// another key. Importance and reason are left out: a change in them alone finds the stored
// briefing again. The unsigned arithmetic wraps at 64 bits, and an empty list gives "5381".
QString BureauModel::hashBriefing(const QList<Courriel>& mails) {
    quint64 hash = 5381;
    for (const Courriel& mail : mails)
        for (const char octet : (mail.id() + u'|' + secondesAvecDecimale(mail.date)).toUtf8())
            hash = hash * 33 + quint64(uchar(octet));
    return QString::number(hash);
}

// Writes the briefing first and the list of keys last. Once one step fails, the later ones are
// skipped, so the list is never written for a briefing that was refused.
void BureauModel::stockerBriefing(const QString& cle, const BriefingCache& cache) {
    // A cache: a refusal costs a briefing made again, and is noted.
    std::optional<QString> echec = SettingsWrite::set(cle, cache.toJson());
    // Keep the newest few: each new set of mails would otherwise add a key forever.
    QStringList cles = QSettings().value(cleBriefings).toStringList();
    // Taking the key out before appending it keeps it single in the list and makes it the newest,
    // even when it was already there.
    cles.removeAll(cle);
    cles.append(cle);
    // The oldest keys stand at the front and go first. A failed removal ends the loop, and the
    // list in the settings then stays as it was.
    while (!echec && cles.size() > briefingsGardes)
        echec = SettingsWrite::remove(cles.takeFirst());
    if (!echec) echec = SettingsWrite::set(cleBriefings, cles);
    if (echec) qWarning("mail briefing not cached: %s", qUtf8Printable(*echec));
}

// The list is taken by value because the coroutine still reads it after waiting for the model,
// when the caller's own list may be gone.
QCoro::Task<> BureauModel::construireBriefing(QList<Courriel> mails) {
    QPointer<BureauModel> self(this);
    // Counted from the mails on each call and not stored in the cache, so the closing remark
    // follows the current importance even when the rest comes from the settings.
    const int petits = int(std::count_if(mails.begin(), mails.end(),
                                         [](const Courriel& m) { return m.importance == 0; }));
    const QString cle = prefixeBriefing + hashBriefing(mails);
    // Two states matter below: a record that was read ends the work without the model, and an
    // unreadable one is first set aside. In any other state the briefing is simply made.
    const RecordFile::Record<BriefingCache> stocke =
        SettingsRecord::readRecord<BriefingCache>(cle, [](const QJsonDocument& document) {
            return BriefingCache::fromJson(document.toJson(QJsonDocument::Compact));
        });
    if (stocke.state == RecordFile::State::read) {
        poserBriefing(stocke.value.situation, stocke.value.cartes, petits);
        co_return;
    }
    // A briefing made again takes the key: what could not be read there is kept first, and
    // stays as it is when it cannot be kept.
    bool garde = true;
    if (stocke.state == RecordFile::State::unreadable) {
        m_copieBriefing = SettingsRecord::keepAside(cle);
        garde = m_copieBriefing.has_value();
        emit illisibleChanged();
    }

    QString prompt = QStringLiteral(
        "Tu es le secrétaire de la messagerie. Fais le briefing du matin : UNE phrase de "
        "situation, puis pour chaque e-mail qui mérite l'attention la liste des suites que tu "
        "proposes (parmi repondre, traiter, ignorer, ouvrir). Réponds UNIQUEMENT par un JSON :\n"
        "{\"situation\":\"<une phrase>\",\"cartes\":[{\"id\":\"<id>\",\"suites\":[\"repondre\","
        "...],\"motif\":\"<≤12 mots>\"}]}\n");
    if (const auto memoire = MemoireUtilisateur::lire())
        prompt += QStringLiteral("\nCe que tu sais de cette personne : ") + *memoire + u'\n';
    prompt += QStringLiteral("\nMessages (id | de | sujet | importance 0-3 | raison) :\n");
    // One line per mail, with the fields in the order announced just above. The id comes first
    // because the model has to give it back in its cards.
    for (const Courriel& mail : mails)
        prompt += CourrielStore::enteteDePrompt(mail.id()) + QStringLiteral(" | ") +
                  CourrielStore::enteteDePrompt(mail.expediteur) + QStringLiteral(" | ") +
                  CourrielStore::enteteDePrompt(mail.sujet) + QStringLiteral(" | ") +
                  QString::number(mail.importance) + QStringLiteral(" | ") +
                  TextCuts::withoutFormatControls(mail.raisonImportance) + u'\n';

    const std::optional<QString> reponse =
        co_await OllamaClient::shared().chatOnce(CourrielStore::modele, prompt, {}, 900);
    // The wait may outlast the desk. Past this point members are used, so nothing may come before
    // this test.
    if (!self) co_return;

    QString situation;
    QList<CarteBriefing> cartes;
    // No answer is treated like an answer without JSON: the list is empty, and the sentence and
    // cards are made from the mails further down.
    const QList<QJsonObject> objets =
        reponse ? ParseurJSON::objets(*reponse) : QList<QJsonObject>();
    // Only the first object of the answer is read. Its sentence and its cards are judged apart, so
    // a bad card list does not cost a good sentence.
    if (!objets.isEmpty()) {
        const QJsonObject& premier = objets.front();
        if (premier.value(QLatin1String("situation")).isString())
            situation = premier.value(QLatin1String("situation")).toString();
        const QJsonValue valeurCartes = premier.value(QLatin1String("cartes"));
        const QJsonArray tableau = valeurCartes.toArray();
        // One element that is not an object rejects the whole list. An empty array passes this
        // test but yields no card, so both cases end in the cards made from the mails.
        const bool tousObjets =
            valeurCartes.isArray() && std::all_of(tableau.begin(), tableau.end(),
                                                  [](const QJsonValue& v) { return v.isObject(); });
        if (tousObjets) {
            for (const QJsonValue& element : tableau) {
                const QJsonObject c = element.toObject();
                // A card without a text id is skipped alone; the others are kept.
                if (!c.value(QLatin1String("id")).isString()) continue;
                CarteBriefing carte;
                carte.id = c.value(QLatin1String("id")).toString();
                // When idDuModele finds no match, the id stays as the model wrote it. Such a card
                // may be stored, but poserBriefing shows it only if mailDId finds its mail.
                if (const auto id = idDuModele(carte.id)) carte.id = *id;
                const QJsonValue suites = c.value(QLatin1String("suites"));
                const QJsonArray noms = suites.toArray();
                // The types are judged for the whole array, the names one by one. An array holding
                // a name and a number gives nothing and falls back to the default actions, while a
                // known name beside an unknown one keeps the known one.
                const bool textes = suites.isArray() && !noms.isEmpty() &&
                                    std::all_of(noms.begin(), noms.end(),
                                                [](const QJsonValue& v) { return v.isString(); });
                if (textes)
                    for (const QJsonValue& n : noms)
                        if (const auto suite = depuisNom<SuiteProposee>(n.toString()))
                            carte.suites.append(*suite);
                if (carte.suites.isEmpty()) carte.suites = suitesParDefaut;
                const QJsonValue motif = c.value(QLatin1String("motif"));
                // Cut to 90 characters whatever length the model gave; a value that is not text
                // counts as empty.
                carte.motif =
                    Text::firstCharacters(motif.isString() ? motif.toString() : QString(), 90);
                cartes.append(carte);
            }
        }
    }
    // The sentence counts all mails and those of importance 2 or more: 5 mails with 2 such give "5
    // messages relevés, dont 2 qui demandent une action.", and a single mail of importance 0 gives
    // "1 message relevé — rien d'urgent."
    if (situation.isEmpty()) {
        const qsizetype n = mails.size();
        const qsizetype k = std::count_if(mails.begin(), mails.end(),
                                          [](const Courriel& m) { return m.importance >= 2; });
        // French counts one (and none) in the singular.
        const QString releves = n <= 1 ? QStringLiteral("%1 message relevé").arg(n)
                                       : QStringLiteral("%1 messages relevés").arg(n);
        situation = k >= 1 ? releves + (k == 1 ? QStringLiteral(", dont 1 qui demande une action.")
                                               : QStringLiteral(", dont %1 qui demandent une "
                                                                "action.")
                                                     .arg(k))
                           : releves + QStringLiteral(" — rien d'urgent.");
    }
    // Mails of importance 0 get no card here, because the closing remark counts them. If all are
    // 0, the briefing has no card at all.
    if (cartes.isEmpty())
        for (const Courriel& mail : mails)
            if (mail.importance >= 1)
                cartes.append(
                    {mail.id(), suitesParDefaut, Text::firstCharacters(mail.raisonImportance, 90)});
    if (garde) stockerBriefing(cle, BriefingCache{situation, cartes});
    poserBriefing(situation, cartes, petits);
}

// Adds the sentence, then the cards, then the remark on small mails. It does not save the turns.
void BureauModel::poserBriefing(const QString& situation, const QList<CarteBriefing>& cartes,
                                int petits) {
    ajouter(situation);
    // A stored briefing can name a mail the desk no longer knows, and a new one can name an id the
    // model made up. Both are passed over here.
    for (const CarteBriefing& carte : cartes)
        if (mailDId(carte.id)) ajouterCarte(carte.id, carte.suites);
    if (petits >= 1)
        ajouter(petits == 1
                    ? QStringLiteral("Et 1 petit rien, plus discret — tape « montre tout » si tu "
                                     "veux le voir, sinon il reste dans le ruban du haut.")
                    : QStringLiteral("Et ") + QString::number(petits) +
                          QStringLiteral(" petits riens, plus discrets — tape « montre tout » ") +
                          QStringLiteral("si tu veux les voir, sinon ils restent dans le ruban "
                                         "du haut."));
}

// A card counts whatever its state, so a mail already handled or ignored is not shown again as
// new.
QSet<QString> BureauModel::idsDeCartes() const {
    QSet<QString> ids;
    for (const Tour& tour : m_tours)
        if (tour.piece)
            if (const auto* carte = std::get_if<Tour::Carte>(&*tour.piece))
                ids.insert(carte->idCourriel);
    return ids;
}

// Adds a card for each mail of the store that has none yet. The body holds no co_await, so it runs
// to its end without giving up control.
QCoro::Task<> BureauModel::integreNouveaux() {
    const QSet<QString> avecCarte = idsDeCartes();
    QList<Courriel> nouveaux;
    for (const Courriel& mail : m_store.mails())
        if (!avecCarte.contains(mail.id())) nouveaux.append(mail);
    if (nouveaux.isEmpty()) co_return;
    ajouter(nouveaux.size() == 1 ? QStringLiteral("Un nouveau depuis tout à l'heure :")
                                 : QString::number(nouveaux.size()) +
                                       QStringLiteral(" nouveaux depuis tout à l'heure :"));
    for (const Courriel& mail : nouveaux)
        ajouterCarte(mail.id(), suitesParDefaut);
}

// Does nothing while the desk is busy or no mail account is set up. From setEnCours(true) on, each
// path that still has a desk must reach setEnCours(false), or later commands would be refused.
QCoro::Task<> BureauModel::releverMaintenant() {
    if (m_enCours || !CourrielReglages::configure()) co_return;
    QPointer<BureauModel> self(this);
    setEnCours(true);
    co_await m_store.relever();
    if (!self) co_return;
    // When signalerEchecReleve returns true, the date of the last fetch stays as it was and no
    // card is added.
    if (!signalerEchecReleve()) {
        setDateReleve(QDateTime::currentDateTimeUtc());
        // integreNouveaux does not suspend, so self needs no second test after it.
        if (!m_store.mails().isEmpty())
            co_await integreNouveaux();
        else
            ajouter(QStringLiteral("Rien de neuf — ta boîte est à jour."));
    }
    // Saved before the desk is freed, since a waiting reformulerBrouillon can take over once it is
    // free.
    sauverTours();
    setEnCours(false);
}
