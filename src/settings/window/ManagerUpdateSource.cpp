/*
 * Presents the application's update manager through the UpdateSource interface, so the tab never
 * handles the manager's own types. Each read goes straight to the manager and nothing is cached
 * here; two of its change signals are joined into the one changed() that tells readers to read
 * again. The manager is held by reference and must outlive every call made on this object.
 */
#include "settings/window/ManagerUpdateSource.h"

#include "settings/updates/GestionnaireMaj.h"

ManagerUpdateSource::ManagerUpdateSource(GestionnaireMaj& manager, QObject* parent)
    : UpdateSource(parent)
    , m_manager(manager) {
    connect(&m_manager, &GestionnaireMaj::etatChanged, this, &UpdateSource::changed);
    connect(&m_manager, &GestionnaireMaj::statutVerifChanged, this, &UpdateSource::changed);
}

UpdateSource::Etat ManagerUpdateSource::etat() const {
    switch (m_manager.etat()) {
    case GestionnaireMaj::Etat::inactif:
        return Etat::inactif;
    case GestionnaireMaj::Etat::verification:
        return Etat::verification;
    case GestionnaireMaj::Etat::disponible:
        return Etat::disponible;
    case GestionnaireMaj::Etat::telechargement:
        return Etat::telechargement;
    case GestionnaireMaj::Etat::pret:
        return Etat::pret;
    case GestionnaireMaj::Etat::echec:
        return Etat::echec;
    }
    // Reached only if the manager holds a value outside the six cases; without a default label,
    // compilers can warn about an unmapped state.
    return Etat::inactif;
}

QString ManagerUpdateSource::versionActuelle() const {
    return m_manager.versionActuelle();
}

std::optional<QString> ManagerUpdateSource::statutVerif() const {
    return m_manager.statutVerif();
}

QString ManagerUpdateSource::versionDisponible() const {
    return m_manager.versionDisponible();
}

double ManagerUpdateSource::progression() const {
    return m_manager.progression();
}

QString ManagerUpdateSource::messageEchec() const {
    return m_manager.messageEchec();
}

QCoro::Task<> ManagerUpdateSource::verifier(bool automatique) {
    co_await m_manager.verifier(automatique);
}

void ManagerUpdateSource::telechargerEtInstaller() {
    // With no version on offer the request does nothing.
    if (const std::optional<InfoMaj>& offered = m_manager.offre())
        m_manager.telechargerEtInstaller(*offered);
}
