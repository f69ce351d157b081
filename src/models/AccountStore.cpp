/*
 * Chooses the account server's address, turns account records into JSON and back, and keeps the
 * small settings behind the sign-in gate and the device identity. The session code builds its
 * requests from serverBase() and empreinteMachine(), and passes the profile reply through
 * Info::fromJson(), which hands both windows to Fenetre::fromJson(). Settings are read afresh on
 * each call; the only changing state held in memory is the override address, reached under
 * overrideLock.
 */
#include "models/AccountStore.h"

#include "core/SettingsWrite.h"
#include "platform/MachineIdentity.h"

#include <QJsonValue>
#include <QMutex>
#include <QSettings>
#include <QUuid>
#include <cmath>

namespace {

// The account server's own host, and the domain whose addresses may replace it.
const QString defaultHost = QStringLiteral("korvu.app");
const QString accountDomain = QStringLiteral("korvu.app");
const QString sansCompteKey = QStringLiteral("sansCompte");

// The dot put before the domain lets in its subdomains but not a host whose name merely ends in
// the same letters. The port and path are not looked at.
bool acceptedOverride(const QUrl& url) {
    if (!url.isValid() || url.scheme() != u"https") return false;
    const QString host = url.host().toLower();
    return host == accountDomain || host.endsWith(u'.' + accountDomain) || host == u"localhost" ||
           host == u"127.0.0.1";
}

// A JSON number that holds a whole value within 64 bits.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // Up to 9.0e15 a double still holds every whole number exactly (the limit is 2^53, about
    // 9.007e15), so the cast loses nothing. 12.5 fails the first test, and so does NaN, which
    // equals nothing; 1e16 and infinity fail the second.
    if (number != std::floor(number) || std::abs(number) > 9.0e15) return std::nullopt;
    return qint64(number);
}

// Guarded: the address is read wherever a request is built.
QMutex overrideLock;
std::optional<QString> overrideAddress;

std::optional<QString> serverOverride() {
    // The copy is made before the lock is released, so the caller's value is its own.
    const QMutexLocker locker(&overrideLock);
    return overrideAddress;
}

} // namespace

namespace AccountStore {

QJsonObject Fenetre::toJson() const {
    QJsonObject object{{QStringLiteral("used"), used}, {QStringLiteral("limit"), limit}};
    // An absent time leaves its key out, which fromJson() reads back as absent.
    if (resetAt) object.insert(QStringLiteral("resetAt"), *resetAt);
    return object;
}

std::optional<Fenetre> Fenetre::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<qint64> used = wholeNumber(object.value(u"used"));
    const std::optional<qint64> limit = wholeNumber(object.value(u"limit"));
    // Both numbers or no window: half a window is refused, while a bad resetAt only goes missing.
    if (!used || !limit) return std::nullopt;
    Fenetre fenetre{*used, *limit, std::nullopt};
    const QJsonValue resetAt = object.value(u"resetAt");
    if (resetAt.isString()) fenetre.resetAt = resetAt.toString();
    return fenetre;
}

QJsonObject Info::toJson() const {
    QJsonObject object{{QStringLiteral("email"), email}};
    if (cguRequis) object.insert(QStringLiteral("cguRequis"), *cguRequis);
    if (used) object.insert(QStringLiteral("used"), *used);
    if (limit) object.insert(QStringLiteral("limit"), *limit);
    if (remaining) object.insert(QStringLiteral("remaining"), *remaining);
    if (fenetre4h) object.insert(QStringLiteral("fenetre4h"), fenetre4h->toJson());
    if (fenetre5j) object.insert(QStringLiteral("fenetre5j"), fenetre5j->toJson());
    return object;
}

std::optional<Info> Info::fromJson(const QJsonObject& object) {
    const QJsonValue email = object.value(u"email");
    if (!email.isString()) return std::nullopt;
    Info info;
    info.email = email.toString();
    const QJsonValue cgu = object.value(u"cguRequis");
    // Absent or null leaves the answer unknown; any other type that is no boolean refuses the
    // whole record, unlike the numbers and windows below, which merely become absent.
    if (cgu.isBool()) {
        info.cguRequis = cgu.toBool();
    } else if (!cgu.isUndefined() && !cgu.isNull()) {
        return std::nullopt;
    }
    info.used = wholeNumber(object.value(u"used"));
    info.limit = wholeNumber(object.value(u"limit"));
    info.remaining = wholeNumber(object.value(u"remaining"));
    info.fenetre4h = Fenetre::fromJson(object.value(u"fenetre4h"));
    info.fenetre5j = Fenetre::fromJson(object.value(u"fenetre5j"));
    return info;
}

QUrl serverBase() {
    // An override that acceptedOverride() refuses leads to the default host, not back to the
    // setting.
    const std::optional<QString> forced = serverOverride();
    const QString text =
        forced ? *forced : QSettings().value(QStringLiteral("korvuServerURL")).toString();
    if (!text.isEmpty()) {
        const QUrl override(text, QUrl::StrictMode);
        if (acceptedOverride(override)) return override;
    }
    return QUrl(QStringLiteral("https://") + defaultHost);
}

void setServerOverride(const std::optional<QString>& address) {
    const QMutexLocker locker(&overrideLock);
    overrideAddress = address;
}

std::optional<QString> storedEmail() {
    const QString email = QSettings().value(QStringLiteral("accountEmail")).toString();
    if (email.isEmpty()) return std::nullopt;
    return email;
}

bool sansCompte() {
    return QSettings().value(sansCompteKey).toBool();
}

void continuerSansCompte() {
    // Only whether the next start shows the gate: a refusal costs that, and is noted.
    if (const std::optional<QString> failure = SettingsWrite::set(sansCompteKey, true))
        qWarning("account setting not saved: %s", qUtf8Printable(*failure));
}

QString empreinteMachine() {
    const QString stored = QSettings().value(QStringLiteral("korvuDeviceId")).toString();
    if (!stored.isEmpty()) return stored;
    return empreinteMachine(MachineIdentity::appSpecificId(QStringLiteral("com.korvu.device")));
}

QString empreinteMachine(const std::optional<QString>& machineId) {
    QSettings settings;
    const QString stored = settings.value(QStringLiteral("korvuDeviceId")).toString();
    // Looked up again because this overload can be called directly, and an identity already stored
    // must win over the machine's.
    if (!stored.isEmpty()) return stored;
    QString identity = machineId.value_or(QString());
    if (identity.isEmpty()) identity = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Not stored, the next start makes it again (the same from the machine's identity).
    if (const std::optional<QString> failure =
            SettingsWrite::set(QStringLiteral("korvuDeviceId"), identity))
        qWarning("device identity not saved: %s", qUtf8Printable(*failure));
    return identity;
}

} // namespace AccountStore
