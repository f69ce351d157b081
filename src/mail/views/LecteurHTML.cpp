/*
 * Turns one mail's HTML into a purified document served by a locked web profile, or gives way to
 * plain text. setHtml starts the purification on a pool thread together with a timer, and the
 * first of the two to report on the main thread settles the outcome: m_repli then drops a late
 * result, and a stopped timer can no longer fall back.
 */
#include "mail/views/LecteurHTML.h"

#include "backends/web/LockedDocument.h"
#include "backends/web/WebEngineTools.h"
#include "mail/engine/PurificateurHTML.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

LecteurHTML::LecteurHTML(QObject* parent)
    : QObject(parent) {
    QString error;
    if (WebEngineTools* tools = WebEngineTools::shared(&error))
        m_profil = tools->newLockedDocument();
    else
        qWarning().noquote() << "The web engine cannot start:" << error;
    m_delai.setSingleShot(true);
    m_delai.setInterval(delaiMax);
    connect(&m_delai, &QTimer::timeout, this, &LecteurHTML::replier);
    connect(&m_purification, &QFutureWatcher<QByteArray>::finished, this, [this] {
        if (m_repli) return;
        m_delai.stop();
        // m_profil is not null here: setHtml starts no purification without it.
        m_url = m_profil->setDocument(m_purification.result());
        emit urlChanged();
    });
}

LecteurHTML::~LecteurHTML() {
    // A purification still running finishes on its own; nothing waits for it.
    m_purification.disconnect(this);
}

QObject* LecteurHTML::profil() const {
    return m_profil ? m_profil->webProfile() : nullptr;
}

void LecteurHTML::setHtml(const QString& html) {
    if (m_charge) return;
    m_charge = true;
    m_html = html;
    emit htmlChanged();
    // Without the web engine, the plain text is all there is to show.
    if (!m_profil || html.size() > tailleMax) {
        replier();
        return;
    }
    m_delai.start();
    m_purification.setFuture(
        QtConcurrent::run([html] { return PurificateurHTML::document(html).toUtf8(); }));
}

void LecteurHTML::replier() {
    if (m_repli) return;
    m_repli = true;
    emit repliChanged();
}

bool LecteurHTML::estLeDocument(const QUrl& adresse) const {
    // m_url stays empty until the document is served, and an empty address must not pass for it.
    return !m_url.isEmpty() && adresse == m_url;
}

int LecteurHTML::refusees() const {
    return m_profil ? m_profil->refused() : 0;
}
