#pragma once

#include "settings/account/EcouteGoogle.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

/// The state and the actions of the sign-in gate: the create/sign-in mode, the two fields, the
/// terms box, the running request and the error line, and the browser sign-in with its loopback
/// listener. Talks to the account client; shown over the window at start (`demarrage`) or in
/// the settings' sheet (`feuille`). Main thread.
class AuthGate : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    enum class Contexte {
        demarrage,
        feuille
    };
    Q_ENUM(Contexte)
    enum class Canal {
        google,
        apple
    };
    Q_ENUM(Canal)

    Q_PROPERTY(Contexte contexte MEMBER m_contexte NOTIFY contexteChanged)
    // The views' form of the context: true in the settings' sheet.
    Q_PROPERTY(bool feuille READ feuille WRITE setFeuille NOTIFY contexteChanged)
    Q_PROPERTY(bool creer READ creer WRITE setCreer NOTIFY creerChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString motDePasse READ motDePasse WRITE setMotDePasse NOTIFY motDePasseChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Empty while there is no error to show.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool cguAcceptee READ cguAcceptee WRITE setCguAcceptee NOTIFY cguAccepteeChanged)
    Q_PROPERTY(Canal canal READ canal NOTIFY canalChanged)
    // A browser sign-in waits for its redirect: its button shows a progress mark.
    Q_PROPERTY(bool ecouteEnCours READ ecouteEnCours NOTIFY ecouteEnCoursChanged)
    Q_PROPERTY(bool ecouteGoogle READ ecouteGoogle NOTIFY ecouteEnCoursChanged)
    Q_PROPERTY(bool ecouteApple READ ecouteApple NOTIFY ecouteEnCoursChanged)
    Q_PROPERTY(bool peutSoumettre READ peutSoumettre NOTIFY peutSoumettreChanged)
    Q_PROPERTY(bool navigateurPossible READ navigateurPossible NOTIFY navigateurPossibleChanged)

    explicit AuthGate(QObject* parent = nullptr);
    ~AuthGate() override;

    [[nodiscard]] bool feuille() const { return m_contexte == Contexte::feuille; }
    void setFeuille(bool feuille) {
        const Contexte contexte = feuille ? Contexte::feuille : Contexte::demarrage;
        if (m_contexte == contexte) return;
        m_contexte = contexte;
        emit contexteChanged();
    }
    [[nodiscard]] bool creer() const { return m_creer; }
    // Also clears the error.
    void setCreer(bool creer);
    [[nodiscard]] QString email() const { return m_email; }
    void setEmail(const QString& email);
    [[nodiscard]] QString motDePasse() const { return m_motDePasse; }
    void setMotDePasse(const QString& motDePasse);
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] bool cguAcceptee() const { return m_cguAcceptee; }
    void setCguAcceptee(bool accepted);
    [[nodiscard]] Canal canal() const { return m_canal; }
    [[nodiscard]] bool ecouteEnCours() const;
    [[nodiscard]] bool ecouteGoogle() const { return ecouteEnCours() && m_canal == Canal::google; }
    [[nodiscard]] bool ecouteApple() const { return ecouteEnCours() && m_canal == Canal::apple; }
    [[nodiscard]] EcouteGoogle* ecoute() const { return m_google.get(); }

    // A non-blank e-mail, a password of at least 8 characters (as the user sees them, not
    // bytes) and the terms box ticked; the same in both modes.
    [[nodiscard]] bool peutSoumettre() const;
    // The browser buttons: terms ticked and no request running.
    [[nodiscard]] bool navigateurPossible() const { return m_cguAcceptee && !m_busy; }

    // Submits the form (sign-up or sign-in); nothing while it may not be submitted.
    Q_INVOKABLE void connecter();
    // Starts a browser sign-in for a start path of the account server.
    Q_INVOKABLE void lancerOAuth(const QString& chemin);
    // The person goes on without an account, local models only, now and at the next starts.
    Q_INVOKABLE void continuerSansCompte();
    // The gate goes away (the sheet closes): a running listener stops, and a sign-up or sign-in
    // under way ends with its request, nothing of its answer stored.
    Q_INVOKABLE void disparaitre();

    // Opens the start address of a browser sign-in; the desktop's browser by default.
    void setOuvrirNavigateur(std::function<void(const QUrl&)> ouvrir) {
        m_ouvrir = std::move(ouvrir);
    }

signals:
    void contexteChanged();
    void creerChanged();
    void emailChanged();
    void motDePasseChanged();
    void busyChanged();
    void messageChanged();
    void cguAccepteeChanged();
    void canalChanged();
    void ecouteEnCoursChanged();
    void peutSoumettreChanged();
    void navigateurPossibleChanged();
    // Signed in: the caller hides the gate (`demarrage`).
    void connecte();
    // The sheet closes itself (`feuille`).
    void fermer();
    void sansCompte();

private:
    QCoro::Task<> soumettre(bool creer, QString email, QString motDePasse);
    QCoro::Task<> accepterSession(EcouteGoogle::Jeton jeton);
    void terminer();
    void setBusy(bool busy);
    void setMessage(const QString& message);
    void replaceEcoute(std::unique_ptr<EcouteGoogle> ecoute);

    Contexte m_contexte = Contexte::demarrage;
    bool m_creer = true;
    QString m_email;
    QString m_motDePasse;
    bool m_busy = false;
    QString m_message;
    bool m_cguAcceptee = false;
    Canal m_canal = Canal::google;
    std::unique_ptr<EcouteGoogle> m_google;
    // The sign-up or sign-in under way is made for this object: destroying it ends the request.
    std::unique_ptr<QObject> m_requete;
    std::function<void(const QUrl&)> m_ouvrir;
};
