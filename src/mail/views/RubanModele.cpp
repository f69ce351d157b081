/*
 * Shows the store's mails as a flat list filtered by the search text. A change of the store's
 * mails and a new search text both end in recharger, which filters the store's full list again and
 * resets the model. rowCount and data read only the filtered copy, m_mails.
 */
#include "mail/views/RubanModele.h"

#include "mail/engine/CourrielStore.h"
#include "mail/views/TexteCourriel.h"
#include "mail/views/ToursModele.h"

RubanModele::RubanModele(CourrielStore& store, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_mails(store.mails()) {
    connect(&m_store, &CourrielStore::mailsChanged, this, &RubanModele::recharger);
}

QList<Courriel> RubanModele::filtrer(const QList<Courriel>& mails, const QString& recherche) {
    // Lower-cased once for the whole list, not once per mail.
    const QString requete = recherche.toLower();
    QList<Courriel> gardes;
    for (const Courriel& mail : mails)
        if (mail.correspondRecherche(requete)) gardes.append(mail);
    return gardes;
}

int RubanModele::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_mails.size());
}

QHash<int, QByteArray> RubanModele::roleNames() const {
    return {{IdRole, "idCourriel"},
            {ExpediteurRole, "expediteur"},
            {SujetRole, "sujet"},
            {DateRole, "dateTexte"},
            {ImportanceRole, "importance"}};
}

QVariant RubanModele::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const Courriel& mail = m_mails.at(index.row());
    switch (role) {
    case IdRole:
        return mail.id();
    case ExpediteurRole:
        return TexteCourriel::entete(mail.expediteur);
    case SujetRole:
        return ToursModele::sujetAffiche(mail.sujet);
    case DateRole:
        return ToursModele::dateCourte(mail.date);
    case ImportanceRole:
        return mail.importance;
    }
    return {};
}

void RubanModele::setRecherche(const QString& recherche) {
    // The same text again must not reset the model, which would cost the views their selection.
    if (recherche == m_recherche) return;
    m_recherche = recherche;
    emit rechercheChanged();
    recharger();
}

void RubanModele::recharger() {
    // A new search or a new fetch is a new list.
    beginResetModel();
    m_mails = filtrer(m_store.mails(), m_recherche);
    endResetModel();
}
