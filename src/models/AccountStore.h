#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

// The client of the account server and the keeper of the cloud session: signs up, signs in
// and out, takes a session from the browser, accepts the terms of use and refreshes the
// account record. The session token lives in the keychain ("com.korvu.account"), the e-mail and
// the device identity in the settings; nothing is kept in memory. Every request but the
// sign-out carries the device identity in "X-Korvu-Device".
namespace AccountStore {

// One usage window of the cloud account: tokens used, tokens allowed, and when it refills
// (an ISO 8601 date-time as the server wrote it).
struct Fenetre {
    qint64 used = 0;
    qint64 limit = 0;
    std::optional<QString> resetAt;

    [[nodiscard]] QJsonObject toJson() const;
    static std::optional<Fenetre> fromJson(const QJsonValue& value);
    bool operator==(const Fenetre&) const = default;
};

// The account record of the profile route and of sign-up and sign-in.
struct Info {
    QString email;
    std::optional<bool> cguRequis; // true when a new version of the terms must be accepted
    // The month's input tokens: counted, allowed, left; absent when the server gave none.
    std::optional<qint64> used;
    std::optional<qint64> limit;
    std::optional<qint64> remaining;
    // The 4-hour and 5-day windows; a missing or unreadable one is absent.
    std::optional<Fenetre> fenetre4h;
    std::optional<Fenetre> fenetre5j;

    [[nodiscard]] QJsonObject toJson() const;
    static std::optional<Info> fromJson(const QJsonObject& object);
    bool operator==(const Info&) const = default;
};

// The French sentence shown to the user when an exchange fails.
struct AccountError {
    QString message;
    bool operator==(const AccountError&) const = default;
};

using Result = std::variant<Info, AccountError>;

// The account server's base address: the default, or "korvuServerURL" when it is an https
// address of the account domain, of localhost or of 127.0.0.1.
QUrl serverBase();

// An address that takes the place of "korvuServerURL" in this process, under the same rule,
// and is never written to the settings; std::nullopt hands the choice back to the setting.
void setServerOverride(const std::optional<QString>& address);

// "accountEmail" when present and not empty.
std::optional<QString> storedEmail();

// The user chose "Continuer sans compte" ("sansCompte"): the window then opens without the
// sign-in gate. The choice holds until the next sign-in or sign-out.
bool sansCompte();
void continuerSansCompte();

// The device identity, made once and then kept under "korvuDeviceId".
QString empreinteMachine();
// The same, from what the machine says of itself (absent or empty: a random UUID is made).
QString empreinteMachine(const std::optional<QString>& machineId);

// A sign-up or sign-in made for `requester` ends as soon as that object is destroyed: its
// request is aborted and nothing of the answer is stored (the result is an error without a
// sentence). Once the session is stored, the sign-in stands.
QCoro::Task<Result> signUp(QString email, QString password, const QObject* requester = nullptr);
QCoro::Task<Result> signIn(QString email, QString password, const QObject* requester = nullptr);

// Removes the local session at once; the server is told without waiting for its answer.
void signOut();

QCoro::Task<std::optional<Info>> acceptExternalSession(QString token, QString email);
QCoro::Task<bool> accepterCgu();
QCoro::Task<std::optional<Info>> refresh();

} // namespace AccountStore
