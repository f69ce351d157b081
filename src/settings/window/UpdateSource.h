#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

/// What the Mise a jour tab needs of the self-update manager: its published state and its two
/// operations. The window's owner hands in the application's manager behind this.
class UpdateSource : public QObject {
    Q_OBJECT

public:
    enum class Etat {
        inactif,
        verification,
        disponible,     // versionDisponible names the offered version
        telechargement, // progression from 0 to 1
        pret,
        echec,
    };

    using QObject::QObject;

    [[nodiscard]] virtual Etat etat() const = 0;
    [[nodiscard]] virtual QString versionActuelle() const = 0;
    /// The report of the last finished check; nothing until one has finished.
    [[nodiscard]] virtual std::optional<QString> statutVerif() const = 0;
    [[nodiscard]] virtual QString versionDisponible() const = 0;
    [[nodiscard]] virtual double progression() const = 0;
    /// Why the last check or install failed, while `echec`; empty otherwise.
    [[nodiscard]] virtual QString messageEchec() const { return {}; }

    /// One check of the feed; `automatique` for the check the tab starts by itself.
    virtual QCoro::Task<> verifier(bool automatique) = 0;
    /// Starts installing the offered version; returns at once. Nothing outside `disponible`.
    virtual void telechargerEtInstaller() = 0;

signals:
    /// Any published field changed.
    void changed();
};
