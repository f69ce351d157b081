#include "models/AccountStore.h"

#include "platform/MachineIdentity.h"

#include <QJsonValue>
#include <QSettings>
#include <QUuid>

namespace {

// The account server's own host, and the domain whose addresses may replace it.
const QString defaultHost = QStringLiteral("korvu.app");
const QString accountDomain = QStringLiteral("korvu.app");

bool acceptedOverride(const QUrl& url) {
    if (!url.isValid() || url.scheme() != u"https") return false;
    const QString host = url.host().toLower();
    return host == accountDomain || host.endsWith(u'.' + accountDomain) || host == u"localhost" ||
           host == u"127.0.0.1";
}

} // namespace

namespace AccountStore {

QJsonObject Info::toJson() const {
    QJsonObject object{{QStringLiteral("email"), email}};
    if (cguRequis) object.insert(QStringLiteral("cguRequis"), *cguRequis);
    return object;
}

std::optional<Info> Info::fromJson(const QJsonObject& object) {
    const QJsonValue email = object.value(u"email");
    if (!email.isString()) return std::nullopt;
    Info info;
    info.email = email.toString();
    const QJsonValue cgu = object.value(u"cguRequis");
    if (cgu.isBool()) {
        info.cguRequis = cgu.toBool();
    } else if (!cgu.isUndefined() && !cgu.isNull()) {
        return std::nullopt;
    }
    return info;
}

QUrl serverBase() {
    const QString text = QSettings().value(QStringLiteral("korvuServerURL")).toString();
    if (!text.isEmpty()) {
        const QUrl override(text, QUrl::StrictMode);
        if (acceptedOverride(override)) return override;
    }
    return QUrl(QStringLiteral("https://") + defaultHost);
}

std::optional<QString> storedEmail() {
    const QString email = QSettings().value(QStringLiteral("accountEmail")).toString();
    if (email.isEmpty()) return std::nullopt;
    return email;
}

QString empreinteMachine() {
    const QString stored = QSettings().value(QStringLiteral("korvuDeviceId")).toString();
    if (!stored.isEmpty()) return stored;
    return empreinteMachine(MachineIdentity::appSpecificId(QStringLiteral("com.korvu.device")));
}

QString empreinteMachine(const std::optional<QString>& machineId) {
    QSettings settings;
    const QString stored = settings.value(QStringLiteral("korvuDeviceId")).toString();
    if (!stored.isEmpty()) return stored;
    QString identity = machineId.value_or(QString());
    if (identity.isEmpty()) identity = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    settings.setValue(QStringLiteral("korvuDeviceId"), identity);
    return identity;
}

} // namespace AccountStore
