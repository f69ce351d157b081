/*
 * Edits the mail account: the switch and the address in the settings, the key in the keyring. A
 * refused settings write leaves the member as it was and fills m_saveFailure; the key is read back
 * from the keyring, and a mismatch fills m_trousseauErreur. Deletion goes from
 * demanderSuppression() to confirmerSuppression(), or ends at annulerSuppression(). Switching mail
 * off or deleting the account posts courrielReinitialisee, which this object also listens to in
 * order to read the key again.
 */
#include "settings/window/MailSettings.h"

#include "core/SettingsWrite.h"
#include "store/CourrielReglages.h"
#include "store/KeychainStore.h"
#include "store/NotificationCenter.h"

#include <QSettings>

const QString MailSettings::refusEnregistrement =
    QStringLiteral("Le trousseau du systeme n'a pas pu garder la cle : elle n'est pas enregistree. "
                   "Deverrouille le trousseau de ta session, puis retape-la.");
const QString MailSettings::refusSuppression =
    QStringLiteral("Le trousseau du systeme n'a pas pu effacer la cle : rien n'a ete supprime. "
                   "Deverrouille le trousseau de ta session, puis reessaie.");

namespace {

// Drops white space anywhere, not just at the ends, so a key typed in groups as "abcd efgh"
// compares equal to a stored "abcdefgh".
QString sansEspaces(const QString& text) {
    QString kept;
    for (QChar c : text)
        if (!c.isSpace()) kept.append(c);
    return kept;
}

} // namespace

MailSettings::MailSettings(std::function<void()> forgetMails, SettingsLinks links, QObject* parent)
    : QObject(parent)
    , m_forgetMails(std::move(forgetMails))
    , m_links(std::move(links)) {
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this,
            [this](const QString& name) {
                if (name == NotificationName::courrielReinitialisee) reread();
            });
}

void MailSettings::load() {
    m_actif = CourrielReglages::actif();
    m_adresse = QSettings().value(CourrielReglages::cleAdresse).toString();
    m_motDePasse = KeychainStore::get(CourrielReglages::serviceMotDePasse).value_or(QString());
    m_showSupprimer = false;
    m_trousseauErreur.clear();
    emit changed();
}

void MailSettings::reread() {
    // The field keeps what the user typed while it matches what is stored.
    const QString stored =
        KeychainStore::get(CourrielReglages::serviceMotDePasse).value_or(QString());
    // With "abcdefgh" stored, a field showing "abcd efgh" is left with its spaces. A missing key
    // reads as empty, so a blank field matches it too.
    if (sansEspaces(m_motDePasse) == stored) return;
    m_motDePasse = stored;
    emit changed();
}

void MailSettings::chooseActif(int index) {
    // The switch goes back to what is stored when the file does not take the change.
    const bool wanted = index == 0;
    const std::optional<QString> failure = SettingsWrite::set(CourrielReglages::cleActif, wanted);
    m_saveFailure = failure ? SettingsWrite::unsavedLine(*failure) : QString();
    if (!failure) m_actif = wanted;
    emit changed();
    // Only a switch-off that was stored is announced; switching on, or a refused write, posts
    // nothing.
    if (!failure && !m_actif)
        NotificationCenter::shared().post(NotificationName::courrielReinitialisee);
}

void MailSettings::setAdresse(const QString& text) {
    if (text == m_adresse) return;
    const std::optional<QString> failure = SettingsWrite::set(CourrielReglages::cleAdresse, text);
    m_saveFailure = failure ? SettingsWrite::unsavedLine(*failure) : QString();
    if (!failure) m_adresse = text;
    emit changed();
}

void MailSettings::setMotDePasse(const QString& text) {
    if (text == m_motDePasse) return;
    // The field takes the text before the keyring is asked, so after a refusal the person still
    // sees what was typed.
    m_motDePasse = text;
    CourrielReglages::setMotDePasse(text);
    // What the Secret Service holds now says whether it took the change.
    const QString wanted = sansEspaces(text);
    const std::optional<QString> stored = KeychainStore::get(CourrielReglages::serviceMotDePasse);
    // An emptied field is kept when the keyring holds no item at all; a filled one when the item
    // equals the text without its spaces. A missing item never equals a filled text. Spaces alone
    // count as emptied, so a failure then reports the refused deletion.
    const bool kept = wanted.isEmpty() ? !stored.has_value() : stored == wanted;
    m_trousseauErreur = kept               ? QString()
                        : wanted.isEmpty() ? refusSuppression
                                           : refusEnregistrement;
    emit changed();
}

void MailSettings::createKey() {
    if (m_links.openPage) m_links.openPage(QUrl(keyPage));
}

void MailSettings::ouvrirMessagerie() {
    emit dismissRequested();
    NotificationCenter::shared().post(NotificationName::ouvrirCourriel);
}

void MailSettings::demanderSuppression() {
    // The question is not raised when there is nothing that supprimable() accepts for deletion.
    if (!supprimable()) return;
    m_showSupprimer = true;
    emit changed();
}

void MailSettings::annulerSuppression() {
    m_showSupprimer = false;
    emit changed();
}

// changed() is sent here because supprimerConfigurationCourriel() does not send it; a deletion
// that stops early at the keyring therefore still shows its error.
void MailSettings::confirmerSuppression() {
    m_showSupprimer = false;
    supprimerConfigurationCourriel();
    emit changed();
}

void MailSettings::supprimerConfigurationCourriel() {
    // The key goes first: a key left in the keyring with the address gone would be a
    // configuration half deleted that the tab could no longer show.
    CourrielReglages::setMotDePasse(QString());
    // Whether the item is still there decides. If it is, the address, the switch and the mails
    // stay as they were and the deletion can be tried again.
    if (KeychainStore::get(CourrielReglages::serviceMotDePasse)) {
        m_trousseauErreur = refusSuppression;
        return;
    }
    m_trousseauErreur.clear();
    std::optional<QString> failure = SettingsWrite::set(CourrielReglages::cleAdresse, QString());
    // The switch is written only once the address was taken, so the failure reported is the first
    // one met.
    if (!failure) failure = SettingsWrite::set(CourrielReglages::cleActif, false);
    m_saveFailure = failure ? SettingsWrite::unsavedLine(*failure) : QString();
    // Both are read back instead of assumed empty, since either write may have been refused: if
    // only the switch was, the address shows empty while the switch shows its stored state.
    m_actif = CourrielReglages::actif();
    m_adresse = QSettings().value(CourrielReglages::cleAdresse).toString();
    m_motDePasse.clear();
    // A fetch under way would bring the old account's mails back.
    if (m_forgetMails) m_forgetMails();
    // Posted last, when the stores have been written and the members follow them. reread() then
    // compares an empty field with a missing key and returns without a change.
    NotificationCenter::shared().post(NotificationName::courrielReinitialisee);
}
