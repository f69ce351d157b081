#pragma once

#include "settings/window/UpdateSource.h"

class GestionnaireMaj;

/// The Mise a jour tab's view of the application's update manager: its state as the tab
/// reads it, and the offered version installed on request.
class ManagerUpdateSource : public UpdateSource {
    Q_OBJECT

public:
    explicit ManagerUpdateSource(GestionnaireMaj& manager, QObject* parent = nullptr);

    [[nodiscard]] Etat etat() const override;
    [[nodiscard]] QString versionActuelle() const override;
    [[nodiscard]] std::optional<QString> statutVerif() const override;
    [[nodiscard]] QString versionDisponible() const override;
    [[nodiscard]] double progression() const override;
    [[nodiscard]] QString messageEchec() const override;
    QCoro::Task<> verifier(bool automatique) override;
    void telechargerEtInstaller() override;

private:
    GestionnaireMaj& m_manager;
};
