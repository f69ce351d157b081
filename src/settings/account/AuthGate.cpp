/*
 * Runs a sign-in gate along two paths that meet in terminer(). The form goes from connecter() to
 * soumettre(), which awaits the account client; the browser path goes from lancerOAuth() through a
 * loopback listener's callback to accepterSession(). Both raise m_busy while the account client
 * works, which holds back another submission or browser start. m_requete lives as long as the
 * form's request, so resetting it gives that request up. The property setters signal only real
 * changes, and the constructor relays those signals to the properties computed from them.
 */
#include "settings/account/AuthGate.h"

#include "core/Text.h"
#include "models/AccountStore.h"

#include <QDesktopServices>
#include <QPointer>

namespace {

const QString canalFerme = QStringLiteral("Impossible d'ouvrir le canal local. Réessaie.");

bool spaceOrTab(QChar c) {
    return c == u' ' || c == u'\t';
}

} // namespace

AuthGate::AuthGate(QObject* parent)
    : QObject(parent)
    , m_ouvrir([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    for (auto changed :
         {&AuthGate::emailChanged, &AuthGate::motDePasseChanged, &AuthGate::cguAccepteeChanged})
        connect(this, changed, this, &AuthGate::peutSoumettreChanged);
    // navigateurPossible() is computed from the terms box and m_busy, so a change of either must
    // be announced for it.
    connect(this, &AuthGate::cguAccepteeChanged, this, &AuthGate::navigateurPossibleChanged);
    connect(this, &AuthGate::busyChanged, this, &AuthGate::navigateurPossibleChanged);
    // ecouteGoogle and ecouteApple also read m_canal and notify through ecouteEnCoursChanged.
    connect(this, &AuthGate::canalChanged, this, &AuthGate::ecouteEnCoursChanged);
}

AuthGate::~AuthGate() {
    // While this object is whole: the request's end resumes soumettre(), which then stops.
    m_requete.reset();
}

void AuthGate::setCreer(bool creer) {
    if (m_creer != creer) {
        m_creer = creer;
        emit creerChanged();
    }
    // Outside the test: choosing the current mode again clears the error too.
    setMessage({});
}

void AuthGate::setEmail(const QString& email) {
    if (m_email == email) return;
    m_email = email;
    emit emailChanged();
}

void AuthGate::setMotDePasse(const QString& motDePasse) {
    if (m_motDePasse == motDePasse) return;
    m_motDePasse = motDePasse;
    emit motDePasseChanged();
}

void AuthGate::setCguAcceptee(bool accepted) {
    if (m_cguAcceptee == accepted) return;
    m_cguAcceptee = accepted;
    emit cguAccepteeChanged();
}

void AuthGate::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

void AuthGate::setMessage(const QString& message) {
    if (m_message == message) return;
    m_message = message;
    emit messageChanged();
}

bool AuthGate::ecouteEnCours() const {
    // actif() stays true once the listener has started, so fini() is what tells that it has
    // stopped.
    return m_google && m_google->actif() && !m_google->fini();
}

bool AuthGate::peutSoumettre() const {
    // Spaces and tabs alone count as blank; the trimmed text serves this test only, and
    // connecter() passes m_email as typed.
    if (Text::trimmedWhere(m_email, spaceOrTab).isEmpty()) return false;
    if (Text::characterCount(m_motDePasse) < 8) return false;
    return m_cguAcceptee;
}

void AuthGate::connecter() {
    // peutSoumettre() ignores m_busy, so it is tested here: a second soumettre() would replace
    // m_requete and end the first request.
    if (!peutSoumettre() || m_busy) return;
    setBusy(true);
    setMessage({});
    soumettre(m_creer, m_email, m_motDePasse);
}

// The parameters are copies held by the coroutine, so editing the fields during the wait does not
// alter what was submitted.
QCoro::Task<> AuthGate::soumettre(bool creer, QString email, QString motDePasse) {
    m_requete = std::make_unique<QObject>();
    // Null once the gate has given the request up (disparaitre(), or this object's end).
    const QPointer<QObject> requete(m_requete.get());
    // Two awaits in one conditional expression are miscompiled by GCC 12: one per statement.
    AccountStore::Result result = AccountStore::AccountError{};
    if (creer)
        result = co_await AccountStore::signUp(email, motDePasse, requete.get());
    else
        result = co_await AccountStore::signIn(email, motDePasse, requete.get());
    // Nothing of the gate may be touched here: it may be in its destructor, or a newer request may
    // own m_busy.
    if (!requete) co_return;
    m_requete.reset();
    setBusy(false);
    if (const auto* error = std::get_if<AccountStore::AccountError>(&result)) {
        setMessage(error->message);
        co_return;
    }
    // Cleared on success only; after an error the fields stay filled for another try.
    setMotDePasse({});
    terminer();
}

void AuthGate::replaceEcoute(std::unique_ptr<EcouteGoogle> ecoute) {
    // The listener it replaces closes its port at once; it may be the caller up the stack.
    if (m_google) {
        // Released first: arreter() can emit finiChanged, and whoever then reads ecouteEnCours()
        // must already find no listener.
        EcouteGoogle* ancienne = m_google.release();
        ancienne->arreter();
        ancienne->deleteLater();
    }
    m_google = std::move(ecoute);
    if (m_google)
        connect(m_google.get(), &EcouteGoogle::finiChanged, this, &AuthGate::ecouteEnCoursChanged);
    emit ecouteEnCoursChanged();
}

void AuthGate::lancerOAuth(const QString& chemin) {
    if (!navigateurPossible()) return;
    const Canal canal = chemin.contains(u"apple") ? Canal::apple : Canal::google;
    if (m_canal != canal) {
        m_canal = canal;
        emit canalChanged();
    }
    setMessage({});

    QPointer<AuthGate> self(this);
    auto ecoute = EcouteGoogle::create([self](EcouteGoogle::Issue issue) {
        if (!self) return;
        if (const auto* erreur = std::get_if<EcouteGoogle::ErreurGoogle>(&issue)) {
            self->setMessage(erreur->message);
            // The finished listener has closed its port; its button shows its mark no more.
            self->replaceEcoute(nullptr);
            return;
        }
        self->accepterSession(std::get<EcouteGoogle::Jeton>(issue));
    });
    if (!ecoute) {
        // An earlier listener may still be waiting; it is dropped too, so its progress mark ends
        // with this failure.
        replaceEcoute(nullptr);
        setMessage(canalFerme);
        return;
    }
    // Needs the listener before the move below empties `ecoute`: its port and state go into the
    // address.
    const QUrl depart = ecoute->adresseDeDepart(AccountStore::serverBase(), chemin);
    replaceEcoute(std::move(ecoute));
    m_ouvrir(depart);
}

QCoro::Task<> AuthGate::accepterSession(EcouteGoogle::Jeton jeton) {
    QPointer<AuthGate> self(this);
    setBusy(true);
    const auto info = co_await AccountStore::acceptExternalSession(jeton.token, jeton.email);
    // No m_requete here: the wait is tied to the gate's own life.
    if (!self) co_return;
    setBusy(false);
    if (!info) {
        setMessage(m_canal == Canal::google
                       ? QStringLiteral("Google a répondu, mais Korvu n'a pas pu ouvrir ta "
                                        "session. Réessaie.")
                       : QStringLiteral("Apple a répondu, mais Korvu n'a pas pu ouvrir ta "
                                        "session. Réessaie."));
        replaceEcoute(nullptr);
        co_return;
    }
    setMotDePasse({});
    terminer();
}

void AuthGate::terminer() {
    // A form sign-in can succeed while a browser sign-in still waits, so the listener is stopped
    // on this path as well.
    replaceEcoute(nullptr);
    if (m_contexte == Contexte::feuille) emit fermer();
    emit connecte();
}

void AuthGate::continuerSansCompte() {
    // Remembered: the next starts open on the window.
    AccountStore::continuerSansCompte();
    disparaitre();
    emit sansCompte();
}

void AuthGate::disparaitre() {
    if (m_google) m_google->arreter();
    if (m_requete) {
        m_requete.reset();
        // soumettre() returns without lowering m_busy once its request is gone, so it is done
        // here, and only when there was a request.
        setBusy(false);
    }
}
