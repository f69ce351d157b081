#pragma once

#include "settings/updates/InfoMaj.h"
#include "settings/updates/InstallationMaj.h"

#include <QCoroTask>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

/// The update manager: knows the running version, checks the update feed, offers a newer
/// version, and installs it (download into a private folder, size, digest and signature
/// checks, then a script that swaps the installed tree once this process has gone and
/// relaunches whichever tree stands). One shared instance; main thread.
class GestionnaireMaj : public QObject {
    Q_OBJECT

public:
    enum class Etat {
        inactif,
        verification,
        disponible,
        telechargement,
        pret,
        echec
    };
    Q_ENUM(Etat)

    Q_PROPERTY(Etat etat READ etat NOTIFY etatChanged)
    // The download's fraction while `telechargement`, else 0.
    Q_PROPERTY(double progression READ progression NOTIFY etatChanged)
    // The offered version while `disponible`, else empty.
    Q_PROPERTY(QString versionDisponible READ versionDisponible NOTIFY etatChanged)
    // The failure's sentence while `echec`, else empty.
    Q_PROPERTY(QString messageEchec READ messageEchec NOTIFY etatChanged)
    Q_PROPERTY(QString versionActuelle READ versionActuelle CONSTANT)
    // Empty until the first check has ended.
    Q_PROPERTY(QString statutVerif READ statutVerifTexte NOTIFY statutVerifChanged)
    Q_PROPERTY(bool statutConnu READ statutConnu NOTIFY statutVerifChanged)

    static constexpr qsizetype tailleMorceau = 262144;
    // No package is larger, whatever its record says; no feed record is longer.
    static constexpr qint64 tailleMaximale = qint64(1) << 30;
    static constexpr qint64 tailleMaximaleFlux = 65536;
    static const QUrl adresseParDefaut;

    explicit GestionnaireMaj(InstallationMaj installation, QObject* parent = nullptr);
    // A download under way stops: its private folder, partial package included, goes.
    ~GestionnaireMaj() override;
    // The first use (at start) removes what a killed install left behind.
    static GestionnaireMaj& shared();

    // Removes the private folders that installs left in the temporary folder (a killed
    // program's partial package): only folders of this user named as this program names them,
    // that no running program holds, and never the one a swap under way uses.
    static void nettoyerRestes();

    [[nodiscard]] Etat etat() const { return m_etat; }
    [[nodiscard]] double progression() const { return m_progression; }
    [[nodiscard]] const std::optional<InfoMaj>& offre() const { return m_offre; }
    [[nodiscard]] QString versionDisponible() const {
        return m_offre ? m_offre->version : QString();
    }
    [[nodiscard]] QString messageEchec() const { return m_messageEchec; }
    [[nodiscard]] QString versionActuelle() const { return m_versionActuelle; }
    [[nodiscard]] const std::optional<QString>& statutVerif() const { return m_statutVerif; }
    [[nodiscard]] QString statutVerifTexte() const { return m_statutVerif.value_or(QString()); }
    [[nodiscard]] bool statutConnu() const { return m_statutVerif.has_value(); }
    [[nodiscard]] bool estBundleInstalle() const { return m_installation.installee(); }

    // True when `a` is strictly newer than `b`: dotted numbers compared one by one, pieces
    // that are no number dropped, missing ones counted as 0.
    static bool plusRecente(const QString& a, const QString& b);
    // An https address, or plain http on this machine.
    static bool adresseAcceptee(const QUrl& url);

    // Checks the feed; `automatique` for the checks the program makes by itself.
    QCoro::Task<> verifier(bool automatique);
    Q_INVOKABLE void lancerVerification(bool automatique) { verifier(automatique); }
    // Installs the offered version; nothing unless one is offered.
    void telechargerEtInstaller(const InfoMaj& info);
    Q_INVOKABLE void installer();

    // What the swap waits for and how this program quits; the test's stand-ins replace them.
    void setQuitter(std::function<void()> quitter) { m_quitter = std::move(quitter); }
    void setProcessusRemplace(qint64 pid) { m_pidRemplace = pid; }
    // The private folder of the install under way (the script removes it); empty for none.
    [[nodiscard]] QString dossierPrive() const { return m_dossierPrive; }

signals:
    void etatChanged();
    void statutVerifChanged();

private:
    QUrl urlMaj() const;
    void setEtat(Etat etat, double progression = 0, const QString& echec = {});
    void setStatut(const QString& statut);
    void notifierMaj(const InfoMaj& info);
    QCoro::Task<> installerTache(InfoMaj info);
    // The downloaded package's path, nothing on failure; a body past its size is `tropLong`
    // (its partial file deleted).
    struct Telechargement {
        std::optional<QString> chemin;
        bool tropLong = false;
        // Why there is no package, for the failure's text.
        QString cause;
    };
    QCoro::Task<Telechargement> telecharger(QUrl url, std::optional<qint64> tailleAttendue);
    // The feed's body, nothing when it fails or is longer than any record.
    QCoro::Task<std::optional<QByteArray>> lireFlux();
    // Unpacks and checks the new tree; its path, or nothing.
    QCoro::Task<std::optional<QString>> deballer(QString paquet);
    bool lancerEchange(const QString& nouvelle);
    void echouer(const QString& message);
    // The install stops before its swap (quit, end of this object): its folder goes.
    void abandonner();
    void supprimerDossierPrive();

    InstallationMaj m_installation;
    Etat m_etat = Etat::inactif;
    double m_progression = 0;
    std::optional<InfoMaj> m_offre;
    QString m_messageEchec;
    QString m_versionActuelle;
    std::optional<QString> m_statutVerif;
    // Grows with each install started: a check that began before it changes nothing.
    int m_installations = 0;
    QString m_dossierPrive;
    // Held while the private folder is in use, so that another program's start leaves it.
    std::unique_ptr<QLockFile> m_verrou;
    std::function<void()> m_quitter;
    qint64 m_pidRemplace = 0;
};
