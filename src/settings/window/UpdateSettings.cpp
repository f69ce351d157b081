/*
 * Turns an optional update source into texts and values for the update tab. Every getter asks the
 * source at the moment of the call, and the source's changed() is passed on so that the page reads
 * them again. With no source the getters give fixed neutral values and the actions do nothing. The
 * actions only start work; results come back through the same getters.
 */
#include "settings/window/UpdateSettings.h"

#include "settings/window/UpdateSource.h"

UpdateSettings::UpdateSettings(UpdateSource* source, QObject* parent)
    : QObject(parent)
    , m_source(source) {
    if (m_source) connect(m_source, &UpdateSource::changed, this, &UpdateSettings::changed);
}

QString UpdateSettings::versionTitle() const {
    // Without a source the title reads "Korvu 0".
    return QStringLiteral("Korvu ") +
           (m_source ? m_source->versionActuelle() : QStringLiteral("0"));
}

QString UpdateSettings::etat() const {
    // The page receives the state as a text, so these words must stay in step with the ones it
    // compares against.
    if (!m_source) return QStringLiteral("inactif");
    switch (m_source->etat()) {
    case UpdateSource::Etat::inactif:
        return QStringLiteral("inactif");
    case UpdateSource::Etat::verification:
        return QStringLiteral("verification");
    case UpdateSource::Etat::disponible:
        return QStringLiteral("disponible");
    case UpdateSource::Etat::telechargement:
        return QStringLiteral("telechargement");
    case UpdateSource::Etat::pret:
        return QStringLiteral("pret");
    case UpdateSource::Etat::echec:
        return QStringLiteral("echec");
    }
    return QStringLiteral("inactif");
}

QString UpdateSettings::installLabel() const {
    return QStringLiteral("Installer ") + (m_source ? m_source->versionDisponible() : QString());
}

double UpdateSettings::progression() const {
    return m_source ? m_source->progression() : 0;
}

bool UpdateSettings::hasStatut() const {
    // Tells a check that has not reported from one that reported an empty text; statutVerif()
    // gives "" for both.
    return m_source && m_source->statutVerif().has_value();
}

QString UpdateSettings::statutVerif() const {
    return m_source ? m_source->statutVerif().value_or(QString()) : QString();
}

QString UpdateSettings::messageEchec() const {
    // The message is passed on only in the failed state, so one left from an earlier attempt does
    // not show during a new one.
    return m_source && m_source->etat() == UpdateSource::Etat::echec ? m_source->messageEchec()
                                                                     : QString();
}

QString UpdateSettings::versionHelp() {
    return QStringLiteral("La version installée sur cet ordinateur, comparée à la plus récente "
                          "publiée sur ") +
           feedHost + u'.';
}

QString UpdateSettings::howHelp() {
    return QStringLiteral("À chaque lancement, Korvu compare ta version au catalogue publié sur ") +
           feedHost +
           QStringLiteral(" et une pastille propose l'installation si une version plus récente "
                          "existe. L'installation télécharge la nouvelle archive, vérifie son "
                          "empreinte ET sa signature, remplace l'app et relance — une sauvegarde "
                          "de secours est gardée en cas de pépin.");
}

void UpdateSettings::appear() {
    // Once a check has reported, coming back to the page starts no other. True marks the check as
    // automatic, where verifier() passes false for one the user asked for. The returned task is
    // not awaited, as the page follows the source's state instead.
    if (m_source && !m_source->statutVerif()) m_source->verifier(true);
}

void UpdateSettings::verifier() {
    if (m_source) m_source->verifier(false);
}

void UpdateSettings::installer() {
    // Only an available version can be installed, so a second click while the state is
    // telechargement is ignored.
    if (m_source && m_source->etat() == UpdateSource::Etat::disponible)
        m_source->telechargerEtInstaller();
}
