/*
 * Drives the GitHub sign-in from the first request to a stored token, publishing its progress
 * through the message, the pending code and the login, with changed() to announce them. connecter
 * starts flow, which gets a code, opens the verification page and hands over to boucle; that polls
 * until a token, a final failure, the deadline or a cancellation, and succeed stores the token and
 * tries the GitHub connection. A cancellation token identifies each run, and endFlow releases it.
 * The coroutines outlive the calls that start them, so they check after a suspension that the
 * object still exists.
 */
#include "backends/github/RituelGitHub.h"

#include "backends/mcp/GitHubHosts.h"
#include "backends/mcp/MCPRegistry.h"
#include "core/CancellationToken.h"
#include "core/SignalOnce.h"
#include "store/KeychainStore.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDesktopServices>

namespace {

bool cancelled(const QPointer<CancellationToken>& token) {
    // A destroyed token counts as cancelled, so a flow whose token is gone stops as well.
    return !token || token->isCancelled();
}

QString withLogin(const std::optional<QString>& login) {
    return login ? QStringLiteral(" — ") + *login : QString();
}

} // namespace

RituelGitHub::RituelGitHub(MCPRegistry* registry, Opener opener, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_opener(std::move(opener)) {
    if (!m_opener) m_opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

RituelGitHub& RituelGitHub::shared() {
    // The application object must exist by the first call, since it becomes the parent. The null
    // registry means the shared one, resolved when a token arrives.
    static auto* instance = new RituelGitHub(nullptr, {}, QCoreApplication::instance());
    return *instance;
}

void RituelGitHub::connecter() {
    // The earlier flow keeps its own token and learns from it that it must stop; the new flow gets
    // a fresh one.
    if (m_tache) m_tache->cancel();
    m_message.reset();
    auto* token = new CancellationToken(this);
    m_tache = token;
    emit changed();
    // The task is not awaited: QCoro starts it at once and it runs on by itself after its first
    // suspension.
    flow(token);
}

void RituelGitHub::annuler() {
    // This only signals the flow, which releases the token itself through endFlow once it resumes.
    if (m_tache) m_tache->cancel();
    m_tache = nullptr;
    m_pendingCode.reset();
    emit changed();
}

void RituelGitHub::setLogin(std::optional<QString> login) {
    if (login == m_login) return;
    m_login = std::move(login);
    emit changed();
}

void RituelGitHub::setMessage(std::optional<QString> message) {
    if (message == m_message) return;
    m_message = std::move(message);
    emit changed();
}

QCoro::Task<> RituelGitHub::flow(QPointer<CancellationToken> token) {
    // Taken before the first suspension: if the object is destroyed meanwhile, this turns null,
    // and no member may be touched after that.
    QPointer<RituelGitHub> self = this;
    const auto begun = co_await Connecteurs::beginConnect();
    if (!self) co_return;
    if (const auto* failure = std::get_if<QString>(&begun)) {
        m_message = *failure;
        endFlow(token);
        emit changed();
        co_return;
    }
    if (cancelled(token)) {
        endFlow(token);
        co_return;
    }
    const Connecteurs::DeviceCode code = std::get<Connecteurs::DeviceCode>(begun);
    m_pendingCode = code;
    emit changed();
    m_opener(code.verifyURL);
    co_await boucle(code, token);
}

QCoro::Task<> RituelGitHub::pause(std::chrono::milliseconds duration,
                                  QPointer<CancellationToken> token) {
    if (cancelled(token)) co_return;
    // Waits on the token's signal with the duration as limit, so a cancellation ends the pause
    // early.
    co_await SignalOnce(token.get(), &CancellationToken::cancelled, {.limit = duration});
}

QCoro::Task<> RituelGitHub::boucle(Connecteurs::DeviceCode code,
                                   QPointer<CancellationToken> token) {
    using Kind = Connecteurs::Attente::Kind;
    QPointer<RituelGitHub> self = this;
    const QDeadlineTimer deadline(600 * m_second);
    // One unit more than GitHub's minimum, so that a poll does not come too soon: an interval of 5
    // gives 6, and one slow_down makes it 11 for the rest of this flow.
    std::chrono::milliseconds wait = (code.interval + 1) * m_second;
    int incidents = 0;

    // The deadline is looked at only here: a poll begun before it is honoured.
    while (!cancelled(token) && !deadline.hasExpired()) {
        const Connecteurs::Attente outcome = co_await Connecteurs::poll(code);
        if (!self) co_return;
        switch (outcome.kind) {
        case Kind::patienter:
            incidents = 0;
            break;
        case Kind::ralentir:
            wait += 5 * m_second;
            incidents = 0;
            break;
        case Kind::incident:
            // The third incident in a row shows its text, and polling goes on. Any answer from
            // GitHub that keeps the loop running sets the count back to zero.
            if (++incidents >= 3) {
                m_message = outcome.text;
                emit changed();
            }
            break;
        case Kind::echec:
            m_message = outcome.text;
            m_pendingCode.reset();
            endFlow(token);
            emit changed();
            co_return;
        case Kind::jeton:
            // The handle is released after succeed returns, so the flow still counts as running
            // during the login lookup and the connection attempt.
            co_await succeed(outcome.text);
            if (!self) co_return;
            endFlow(token);
            emit changed();
            co_return;
        }
        co_await pause(wait, token);
        if (!self) co_return;
    }
    // The loop ends for two reasons; a token still in force means that the time ran out.
    if (!cancelled(token)) {
        m_message = QStringLiteral("Delai depasse — relance la connexion.");
        m_pendingCode.reset();
        endFlow(token);
        emit changed();
        co_return;
    }
    // Replaced by a newer flow: the published fields are that flow's now.
    endFlow(token);
}

QCoro::Task<> RituelGitHub::succeed(QString token) {
    QPointer<RituelGitHub> self = this;
    MCPRegistry* registry = m_registry ? m_registry : &MCPRegistry::shared();
    // Stored before the connections are shut down, so that one rebuilt afterwards finds the new
    // token.
    const bool stored = KeychainStore::set(token, GitHubHosts::tokenService);
    // Every connection is rebuilt at its next use, with the new token.
    registry->shutdownAll();
    // The lookup is given the token directly, so the login can be found even when the keychain
    // refused to store it.
    const std::optional<QString> login = co_await Connecteurs::loginGitHub(token);
    if (!self) co_return;
    // A failed lookup clears the former login, which may belong to another account.
    m_login = login;
    m_pendingCode.reset();
    emit changed();
    // A reported success is not enough: the token must also read back, as later uses depend on the
    // stored copy.
    if (stored && KeychainStore::get(GitHubHosts::tokenService)) {
        const auto github = co_await registry->connection(QStringLiteral("github"));
        if (!self) co_return;
        if (github) {
            m_message = QStringLiteral("GitHub connecte") + withLogin(m_login) +
                        QStringLiteral(" — les outils du serveur officiel sont dans l'agent.");
        } else {
            m_message = QStringLiteral("Compte relie") + withLogin(m_login) +
                        QStringLiteral(", mais le serveur MCP officiel de GitHub n'a pas repondu. "
                                       "Les reglages de l'app en affichent la raison ; les autres "
                                       "fonctions GitHub restent disponibles.");
        }
        co_return;
    }
    m_message = QStringLiteral("GitHub a valide la connexion, mais le trousseau du systeme a "
                               "refuse d'enregistrer le jeton. Deverrouille le trousseau de ta "
                               "session et relance Korvu, puis reconnecte-toi.");
}

void RituelGitHub::endFlow(const QPointer<CancellationToken>& token) {
    // A flow replaced by a newer one leaves the newer one's handle in place.
    if (m_tache == token) m_tache = nullptr;
    // Deferred, because the flow may have been resumed from within this token's own cancelled
    // signal.
    if (token) token->deleteLater();
}
