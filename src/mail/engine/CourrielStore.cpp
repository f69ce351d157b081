/*
 * Fetches the account's mail, has a local model classify it and holds the sorted result,
 * announcing changes through signals. A fetch goes through relever, which first marks mails whose
 * shared id already belongs to another sender, then has them classified, and only then replaces
 * the displayed list. The record of which address holds which shared id is loaded at construction
 * and saved after each successful fetch. Since the work is made of coroutines, a generation number
 * and a guarded pointer are checked after each wait, so that a dropped fetch or a destroyed store
 * ends without touching the state.
 */
#include "mail/engine/CourrielStore.h"

#include "agent/MemoireUtilisateur.h"
#include "core/SettingsRecord.h"
#include "core/SettingsWrite.h"
#include "core/Text.h"
#include "core/TextCuts.h"
#include "mail/engine/CourrielIMAP.h"
#include "mail/engine/ParseurJSON.h"
#include "models/OllamaClient.h"
#include "platform/DesktopNotifications.h"
#include "store/CourrielReglages.h"
#include "store/KeychainStore.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <algorithm>

namespace {

// A whole JSON number, or a text holding a decimal integer.
std::optional<int> entier(const QJsonValue& valeur) {
    // A number must be whole and below 1e9 in size, which keeps the conversion to int in range:
    // 2.0 gives 2, 2.5 gives nothing. The text "2" gives 2 as well, since a model may put its
    // numbers in quotes.
    if (valeur.isDouble()) {
        const double d = valeur.toDouble();
        if (d == std::floor(d) && std::abs(d) < 1e9) return int(d);
        return std::nullopt;
    }
    if (valeur.isString()) {
        bool ok = false;
        const int n = valeur.toString().toInt(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

// The key of a shared id among the holders: short whatever the subject's length.
QString empreinte(const Courriel& mail) {
    // The digest depends on the shared id alone, so a key saved by an earlier run still matches
    // the same id after a restart.
    return QString::fromLatin1(
        QCryptographicHash::hash(mail.idCommun().toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

CourrielStore::CourrielStore(QObject* parent)
    : QObject(parent) {
    QSettings reglages;
    m_categories = reglages.value(cleCategories).toStringList();
    // {"digest": ["address", seconds since 1970]}; an entry of another shape is left out.
    const RecordFile::Record<QJsonObject> lu = SettingsRecord::readRecord<QJsonObject>(
        cleTitulaires, [](const QJsonDocument& document) -> std::optional<QJsonObject> {
            if (!document.isObject()) return std::nullopt;
            return document.object();
        });
    if (lu.state == RecordFile::State::unreadable) {
        // Kept before the next fetch writes the record again; what cannot be kept stays as it
        // is and is not written over.
        m_copieTitulaires = SettingsRecord::keepAside(cleTitulaires);
        // Once set, this makes sauverTitulaires return before writing; the holders are then
        // tracked in memory only.
        m_titulairesFiges = !m_copieTitulaires;
    } else {
        m_copieTitulaires = SettingsRecord::lastCopy(cleTitulaires);
    }
    const QJsonObject& titulaires = lu.value;
    for (auto i = titulaires.begin(); i != titulaires.end(); ++i) {
        const QJsonArray entree = i.value().toArray();
        if (entree.size() != 2 || !entree[0].isString() || !entree[1].isDouble()) continue;
        // Times are stored as whole seconds in UTC, the same form sauverTitulaires writes, so an
        // entry reads back unchanged apart from fractions of a second.
        m_titulaires.insert(i.key(),
                            {entree[0].toString(),
                             QDateTime::fromSecsSinceEpoch(qint64(entree[1].toDouble()), Qt::UTC)});
    }
}

// A failed write is only logged: the holders in memory stay valid and the next successful fetch
// tries again.
void CourrielStore::sauverTitulaires() const {
    if (m_titulairesFiges) {
        qWarning("mail senders not saved: the unreadable record could not be kept aside");
        return;
    }
    QJsonObject titulaires;
    for (auto i = m_titulaires.begin(); i != m_titulaires.end(); ++i)
        titulaires.insert(i.key(), QJsonArray{i->adresse, double(i->vu.toSecsSinceEpoch())});
    if (const std::optional<QString> echec = SettingsWrite::set(
            cleTitulaires, QJsonDocument(titulaires).toJson(QJsonDocument::Compact)))
        qWarning("mail senders not saved: %s", qUtf8Printable(*echec));
}

// Format controls go first, so the length limit applies to the text that is left. The
// notification's subject and id pass through here too, not just the prompt.
QString CourrielStore::enteteDePrompt(const QString& texte) {
    return TextCuts::boundedLine(TextCuts::withoutFormatControls(texte), enteteMaxDansPrompt);
}

CourrielStore& CourrielStore::shared() {
    // Created on first use and never deleted, so it is still there while other static objects are
    // destroyed at exit.
    static CourrielStore* const instance = new CourrielStore;
    return *instance;
}

void CourrielStore::setMails(QList<Courriel> mails) {
    m_mails = std::move(mails);
    emit mailsChanged();
}

void CourrielStore::setCategories(QStringList categories) {
    // Memory follows the settings file: refused there, the categories stay as they were.
    if (const std::optional<QString> echec = SettingsWrite::set(cleCategories, categories)) {
        qWarning("mail categories not saved: %s", qUtf8Printable(*echec));
        return;
    }
    m_categories = std::move(categories);
    emit categoriesChanged();
}

void CourrielStore::setEnCours(bool enCours) {
    // Setting the same value again emits nothing, unlike setMails and setMessage, which signal on
    // every call.
    if (m_enCours == enCours) return;
    m_enCours = enCours;
    emit enCoursChanged();
}

void CourrielStore::setMessage(std::optional<QString> message) {
    m_message = std::move(message);
    emit messageChanged();
}

QCoro::Task<> CourrielStore::relever() {
    if (!CourrielReglages::configure()) co_return;
    if (m_enCours) {
        // One fetch at a time: a second caller gets the running one's outcome.
        co_await m_finReleve.attendre();
        co_return;
    }
    QPointer<CourrielStore> self(this);
    // Compared after each wait: if abandonnerReleve ran meanwhile, the numbers differ and this
    // fetch no longer owns the busy flag or the list.
    const quint64 generation = m_generationReleve;
    setEnCours(true);
    setMessage(std::nullopt);
    const QString adresse = CourrielReglages::adresse();
    const QString motDePasse =
        KeychainStore::get(CourrielReglages::serviceMotDePasse).value_or(QString());
    CourrielIMAP::Releve releve = co_await CourrielIMAP::relever(adresse, motDePasse, 10);
    // Leaving without clearing the flag is deliberate: abandonnerReleve has already cleared it and
    // woken the waiters, and a newer fetch may have set it again.
    if (!self || generation != m_generationReleve) co_return;
    m_echecReleve.reset();
    // On failure the previous mails stay displayed and only the message changes.
    if (releve.erreur) {
        m_echecReleve = QStringLiteral("Relevé impossible : ") + releve.erreur->cause() + u'.';
        setMessage(m_echecReleve);
    } else {
        // Must run before setMails, because it compares the new mails with those still displayed.
        distinguer(releve.mails);
        QList<Courriel> classes = co_await classer(std::move(releve.mails));
        if (!self || generation != m_generationReleve) co_return;
        setMails(std::move(classes));
    }
    // The list and the flag are settled before the waiters wake, so they find the finished state.
    setEnCours(false);
    m_finReleve.reveiller();
}

void CourrielStore::abandonnerReleve() {
    if (!m_enCours) return;
    // The running coroutine is not stopped here; it sees the new number when it resumes and drops
    // its result.
    ++m_generationReleve;
    setEnCours(false);
    // Those who wait for the dropped fetch go on with the store as it now is.
    m_finReleve.reveiller();
}

void CourrielStore::distinguer(QList<Courriel>& recus) {
    const QDateTime maintenant = QDateTime::currentDateTimeUtc();
    // A holder not fetched for long has no card left to keep.
    m_titulaires.removeIf(
        [&](const auto& entree) { return entree.value().vu.secsTo(maintenant) > dureeTitulaire; });
    // Displayed mails without a distinction claim their id before the new ones are looked at, even
    // if their entry has just expired; otherwise a new sender could take over the id of a card
    // still shown.
    for (const Courriel& mail : std::as_const(m_mails))
        if (const QString cle = empreinte(mail);
            mail.distinction.isEmpty() && !m_titulaires.contains(cle))
            m_titulaires.insert(cle, {Courriel::adresseDe(mail.expediteur).toLower(), maintenant});
    for (Courriel& mail : recus) {
        const QString adresse = Courriel::adresseDe(mail.expediteur).toLower();
        const QString cle = empreinte(mail);
        const auto titulaire = m_titulaires.find(cle);
        if (titulaire == m_titulaires.end())
            m_titulaires.insert(cle, {adresse, maintenant});
        else if (titulaire->adresse == adresse)
            titulaire->vu = maintenant;
        else
            mail.distinction = adresse;
    }
    sauverTitulaires();
}

// Each mail is numbered by its position in the list, and classer uses the returned "i" as an
// index, so the list must keep its order until the reply has been applied.
QString CourrielStore::promptClassement(const QList<Courriel>& mails,
                                        const QStringList& categories) {
    QString prompt = QStringLiteral("Classe ces e-mails pour leur destinataire. ");
    if (const auto memoire = MemoireUtilisateur::lire())
        prompt += QStringLiteral("Ce que tu sais de cette personne (adapte le tri) : ") + *memoire +
                  QStringLiteral("\n\n");
    prompt +=
        QStringLiteral("Catégories DÉJÀ utilisées : ") +
        (categories.isEmpty() ? QStringLiteral("aucune") : categories.join(QLatin1String(", "))) +
        QStringLiteral(". Réutilise-les quand elles vont, sinon PROPOSE une nouvelle "
                       "catégorie courte et parlante ") +
        QStringLiteral("(2-3 mots, français, adaptée à ce que cette personne reçoit — pas "
                       "une grille générique).\n");
    prompt += QStringLiteral("Importance : 0 routine, 1 utile, 2 demande une action proche "
                             "(facture à payer, message personnel), 3 URGENT (sécurité du "
                             "compte, fraude suspectée, échéance imminente).\n");
    prompt +=
        QStringLiteral("Réponds UNIQUEMENT par un JSON, un objet par e-mail, RIEN d'autre :\n");
    // These four keys are the ones classer reads back; renaming one here means changing it there.
    prompt += QStringLiteral(
        "{\"i\":<numéro>,\"c\":\"<catégorie>\",\"p\":<0-3>,\"r\":\"<raison en une phrase "
        "courte>\"}\n\n");
    for (qsizetype i = 0; i < mails.size(); ++i) {
        const Courriel& mail = mails[i];
        prompt += QStringLiteral("--- e-mail ") + QString::number(i) + QStringLiteral(" — de: ") +
                  enteteDePrompt(mail.expediteur) + QStringLiteral(" — sujet: ") +
                  enteteDePrompt(mail.sujet) + u'\n' + Text::firstCharacters(mail.apercu, 280) +
                  u'\n';
    }
    return prompt;
}

QCoro::Task<QList<Courriel>> CourrielStore::classer(QList<Courriel> mails) {
    if (mails.isEmpty()) co_return mails;
    QPointer<CourrielStore> self(this);
    const QString prompt = promptClassement(mails, m_categories);
    const std::optional<QString> reponse =
        co_await OllamaClient::shared().chatOnce(modele, prompt, {}, 2000);
    // Without a reply the mails come back in the order received, unclassified, with no
    // notification. The store is checked too, as the code below uses its members.
    if (!reponse || !self) co_return mails;

    const qsizetype n = mails.size();
    for (const QJsonObject& objet : ParseurJSON::objets(*reponse)) {
        const std::optional<int> i = entier(objet.value(QLatin1String("i")));
        // The model may invent a number: with 10 mails only 0 to 9 are accepted, and other objects
        // are skipped.
        if (!i || *i < 0 || *i >= n) continue;
        Courriel& mail = mails[*i];
        const QJsonValue c = objet.value(QLatin1String("c"));
        if (c.isString() && !c.toString().isEmpty()) mail.categorie = c.toString();
        // An importance out of range is brought back to the nearest bound, so 7 becomes 3 and -1
        // becomes 0; an unreadable one leaves the mail's value alone.
        if (const std::optional<int> p = entier(objet.value(QLatin1String("p"))))
            mail.importance = std::clamp(*p, 0, 3);
        const QJsonValue r = objet.value(QLatin1String("r"));
        if (r.isString()) mail.raisonImportance = Text::firstCharacters(r.toString(), 160);
    }

    QStringList nouvelles;
    for (const Courriel& mail : mails)
        if (!mail.categorie.isEmpty() && !nouvelles.contains(mail.categorie))
            nouvelles.append(mail.categorie);
    std::sort(nouvelles.begin(), nouvelles.end());
    QStringList toutes = m_categories + nouvelles;
    toutes.removeDuplicates();
    std::sort(toutes.begin(), toutes.end());
    // At most ten names are kept, the last ones in sort order: with 12, mid(2) leaves out the
    // first two.
    setCategories(toutes.mid(std::max<qsizetype>(0, toutes.size() - 10)));

    // Most important first, then newest first; mails equal on both keep their order. This has to
    // come after the replies are applied, since sorting changes the indexes.
    std::stable_sort(mails.begin(), mails.end(), [](const Courriel& a, const Courriel& b) {
        if (a.importance != b.importance) return a.importance > b.importance;
        return a.date > b.date;
    });
    frapperSiImportant(mails);
    co_return mails;
}

// Expects the sorted list: the first mail above 2 is then the newest of the most important, and it
// alone is notified, however many are urgent.
void CourrielStore::frapperSiImportant(const QList<Courriel>& tries) {
    const auto urgent = std::find_if(tries.begin(), tries.end(),
                                     [](const Courriel& mail) { return mail.importance > 2; });
    if (urgent == tries.end()) return;
    const QString corps = (urgent->sujet.isEmpty() ? QStringLiteral("E-mail important")
                                                   : enteteDePrompt(urgent->sujet)) +
                          QStringLiteral(" — ") + urgent->raisonImportance +
                          QStringLiteral(" Ouvre Korvu pour le résumé et la discussion.");
    // The id travels on the bus too: an id made of a long subject is cut like it.
    DesktopNotifications::poster(QStringLiteral("korvu-courriel-") + enteteDePrompt(urgent->id()),
                                 QStringLiteral("Korvu frappe à la porte"), corps);
}
