// What the model client needs of the account session: the stored secrets, the account
// server's base address and the device identity.
#include "models/AccountStore.h"
#include "models/OllamaClient.h"
#include "store/KeychainStore.h"

std::optional<QString> OllamaClient::storedSecret(const QString& service) {
    return KeychainStore::kept(service);
}

QUrl OllamaClient::accountServerBase() {
    return AccountStore::serverBase();
}

QString OllamaClient::deviceIdentity() {
    return AccountStore::empreinteMachine();
}
