// What the model client needs of the account session: the stored secrets, the account
// server's base address and the device identity.
#include "KeychainStore.h"
#include "OllamaClient.h"
#if __has_include("AccountStore.h")
#include "AccountStore.h"
#endif

#include <QSettings>

std::optional<QString> OllamaClient::storedSecret(const QString& service) {
    return KeychainStore::get(service);
}

QUrl OllamaClient::accountServerBase() {
#if __has_include("AccountStore.h")
    return AccountStore::serverBase();
#else
    const QUrl override(QSettings().value(QStringLiteral("korvuServerURL")).toString());
    if (override.scheme() == QLatin1String("https") &&
        (override.host() == QLatin1String("localhost") ||
         override.host() == QLatin1String("127.0.0.1")))
        return override;
    return QUrl(QStringLiteral("https://korvu.invalid"));
#endif
}

QString OllamaClient::deviceIdentity() {
#if __has_include("AccountStore.h")
    return AccountStore::empreinteMachine();
#else
    return QSettings().value(QStringLiteral("korvuDeviceId")).toString();
#endif
}
