/*
 * Holds the state the account pages draw from: whether a session and an e-mail are stored, the
 * last record fetched, a notice and the flags of the limits section. appear(), fetchLimits() and
 * retryLimits() start fetch(), which suspends on AccountStore::refresh() and then stores the
 * answer, provided the session token is still the one it began with. m_fetching keeps the first
 * two from starting a second fetch while one runs. Every property is announced through the one
 * changed() signal.
 */
#include "settings/window/AccountSettings.h"

#include "settings/window/UsageFigures.h"
#include "store/KeychainStore.h"
#include "store/NotificationCenter.h"

#include <QPointer>

namespace {

const QString sessionService = QStringLiteral("com.korvu.account");

} // namespace

// An empty clock is replaced by the current UTC time; a given one sets the instant from which the
// gauges count their remaining time.
AccountSettings::AccountSettings(Clock now, QObject* parent)
    : QObject(parent)
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); }) {
    // The account client has already signed out when it posts this.
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this,
            [this](const QString& name) {
                if (name != NotificationName::sessionExpiree) return;
                m_info.reset();
                m_message = QStringLiteral("Ta session a expiré — reconnecte-toi.");
                readSignedIn();
                emit changed();
            });
}

// m_fetching is left alone on purpose: a fetch already under way still lowers it when it ends, so
// a reset to 0 here would take it to -1 and block the tests for 0.
void AccountSettings::load() {
    m_info.reset();
    m_message.reset();
    m_showConnexion = false;
    m_limiteVerifEchec = false;
    m_limitsWaiting = false;
    readSignedIn();
    emit changed();
}

void AccountSettings::readSignedIn() {
    m_signedIn =
        KeychainStore::get(sessionService).has_value() && AccountStore::storedEmail().has_value();
}

QString AccountSettings::email() const {
    if (m_info) return m_info->email;
    return AccountStore::storedEmail().value_or(QString());
}

// Missing figures count as 0: a record with 1200 used and no limit gives "1200/0".
QString AccountSettings::counterText() const {
    if (!m_info) return {};
    return QString::asprintf("%lld/%lld", static_cast<long long>(m_info->used.value_or(0)),
                             static_cast<long long>(m_info->limit.value_or(0)));
}

// A record without a remaining figure reads as 0 and so as used up; without any record there is no
// danger to show.
bool AccountSettings::counterDanger() const {
    return m_info && m_info->remaining.value_or(0) <= 0;
}

QString AccountSettings::counterHelp() const {
    if (!counterDanger())
        return QStringLiteral("Se réinitialise chaque mois. Le local ne compte pas.");
    return QStringLiteral("Limite du mois atteinte : attends le mois prochain") +
           QStringLiteral(". Les modèles locaux restent libres et illimités.");
}

void AccountSettings::setShowConnexion(bool shown) {
    if (shown == m_showConnexion) return;
    m_showConnexion = shown;
    // The sheet may have stored a session, so the state is read before changed() goes out and
    // before the test that follows.
    if (!shown) readSignedIn();
    emit changed();
    // The card that replaces the row after a sign-in fetches the record.
    if (!shown && m_signedIn) appear();
}

// The order of the tests decides. Two known windows win over a failed check, and a failed check
// wins over progress. A record with only one of the windows gives the note, unless the retry flag
// is still set.
QString AccountSettings::limitsState() const {
    if (m_info && m_info->fenetre4h && m_info->fenetre5j) return QStringLiteral("gauges");
    if (m_limiteVerifEchec) return QStringLiteral("retry");
    if (m_signedIn && !m_info) return QStringLiteral("progress");
    return QStringLiteral("note");
}

QVariantMap AccountSettings::gauge(const std::optional<AccountStore::Fenetre>& fenetre,
                                   const QString& title, const QString& notePrefix,
                                   const QString& symbol) const {
    // An empty map stands for a missing window; limitsState() answers "gauges" only when both are
    // there.
    if (!fenetre) return {};
    const UsageFigures::Jauge figures = UsageFigures::jauge(fenetre->used, fenetre->limit);
    return {{QStringLiteral("title"), title},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("restants"), figures.restants},
            {QStringLiteral("ratio"), figures.ratio},
            {QStringLiteral("niveau"), int(figures.niveau)},
            {QStringLiteral("note"),
             notePrefix + UsageFigures::dureeRestante(fenetre->resetAt, m_now())}};
}

QVariantMap AccountSettings::gauge4h() const {
    return gauge(m_info ? m_info->fenetre4h : std::nullopt, QStringLiteral("Fenetre 4 h"),
                 QStringLiteral("recharge "), QStringLiteral("clock.badge.checkmark"));
}

QVariantMap AccountSettings::gauge5j() const {
    return gauge(m_info ? m_info->fenetre5j : std::nullopt, QStringLiteral("Fenetre 5 jours"),
                 QStringLiteral("renouvellement "), QStringLiteral("calendar.badge.clock"));
}

QString AccountSettings::summary() const {
    if (!m_signedIn) return QStringLiteral("Non connecte — les modeles locaux restent libres.");
    QString line = email();
    if (m_info)
        line += QStringLiteral(" · ") + counterText() + QStringLiteral(" tokens ce mois-ci");
    return line;
}

void AccountSettings::appear() {
    readSignedIn();
    emit changed();
    // A fetch already running will fill the record, so it is not doubled.
    if (m_signedIn && !m_info && m_fetching == 0) fetch(false);
}

void AccountSettings::fetchLimits() {
    readSignedIn();
    emit changed();
    if (!m_signedIn || m_info) return;
    // A fetch of the account page under way answers the limits too, its failure included.
    if (m_fetching == 0)
        fetch(true);
    else
        m_limitsWaiting = true;
}

// The flag drops before the fetch, so that without a record the section goes from "retry" to
// "progress" while signed in. Neither m_info nor m_fetching is tested here, so fetches can
// overlap; m_fetching is therefore a count and not a flag.
void AccountSettings::retryLimits() {
    m_limiteVerifEchec = false;
    emit changed();
    fetch(true);
}

QCoro::Task<> AccountSettings::fetch(bool forLimits) {
    // This object may be destroyed while the task is suspended, so no member may be touched after
    // the co_await before self is tested.
    QPointer<AccountSettings> self(this);
    ++m_fetching;
    // The token marks the session the answer will belong to: begun with token A and finished with
    // B stored, or none, the answer is dropped below.
    const std::optional<QString> token = KeychainStore::get(sessionService);
    std::optional<AccountStore::Info> info = co_await AccountStore::refresh();
    if (!self) co_return;
    --m_fetching;
    readSignedIn();
    if (KeychainStore::get(sessionService) != token) {
        // Signed out, or in to another account, while the answer was on its way: it is the old
        // session's and shows nowhere. A new session gets its own fetch.
        const bool limits = forLimits || m_limitsWaiting;
        if (!m_signedIn) m_info.reset();
        m_limiteVerifEchec = false;
        m_limitsWaiting = false;
        emit changed();
        // The value of limits was taken before the flags were cleared, so a limits section that
        // was waiting still learns of a failure of this new fetch.
        if (m_signedIn && !m_info && m_fetching == 0) fetch(limits);
        co_return;
    }
    // An empty answer replaces the record too, so a failed retry leaves no older figures on show.
    m_info = std::move(info);
    // A refused token signs out first, so the note shows rather than the retry link.
    if (forLimits || m_limitsWaiting) m_limiteVerifEchec = !m_info && m_signedIn;
    m_limitsWaiting = false;
    emit changed();
}

void AccountSettings::seConnecter() {
    setShowConnexion(true);
}

// If a fetch is under way, the token comparison in fetch() drops its answer once the session's
// token is gone.
void AccountSettings::seDeconnecter() {
    AccountStore::signOut();
    m_info.reset();
    m_message.reset();
    readSignedIn();
    emit changed();
}
