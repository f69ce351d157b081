/*
 * Sends the acceptance of the terms to the account client once the box is ticked, then reports
 * either accepte() or an error text.
 */
#include "settings/account/PorteCgu.h"

#include "models/AccountStore.h"

#include <QPointer>

void PorteCgu::setAcceptee(bool acceptee) {
    if (m_acceptee == acceptee) return;
    m_acceptee = acceptee;
    emit accepteeChanged();
}

void PorteCgu::accepter() {
    if (!m_acceptee || m_busy) return;
    // Raised before the coroutine starts, so another call during the wait returns at the test
    // above.
    m_busy = true;
    emit busyChanged();
    envoyer();
}

QCoro::Task<> PorteCgu::envoyer() {
    QPointer<PorteCgu> self(this);
    const bool recorded = co_await AccountStore::accepterCgu();
    // The object may have been destroyed during the wait.
    if (!self) co_return;
    m_busy = false;
    emit busyChanged();
    if (recorded) {
        emit accepte();
        co_return;
    }
    const QString erreur =
        QStringLiteral("Impossible d'enregistrer l'accord — vérifie ta connexion.");
    if (m_erreur != erreur) {
        m_erreur = erreur;
        emit erreurChanged();
    }
}
