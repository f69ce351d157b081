#include "store/KeychainStore.h"

#include "platform/DesktopSecrets.h"

#include <QStringDecoder>

namespace KeychainStore {

namespace {

const QString userAccount = QStringLiteral("default");

QString& runAccount() {
    static QString name;
    return name;
}

const QString& account() {
    return runAccount().isEmpty() ? userAccount : runAccount();
}

} // namespace

void useRunAccount(const QString& name) {
    // "default" is the user's: a run that named it would remove the user's items at its end.
    if (name.isEmpty() || name == userAccount) return;
    runAccount() = name;
}

void endRunAccount() {
    if (runAccount().isEmpty()) return;
    DesktopSecrets::clearAccount(runAccount());
    runAccount().clear();
}

std::optional<QString> get(const QString& service) {
    const std::optional<QByteArray> bytes = DesktopSecrets::lookup(service, account());
    if (!bytes) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(*bytes);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

bool set(const QString& value, const QString& service) {
    // Setting always replaces: no item of the service survives, even one another tool added.
    DesktopSecrets::clear(service, account());
    return DesktopSecrets::store(service, account(), value.toUtf8());
}

void deleteItem(const QString& service) {
    DesktopSecrets::clear(service, account());
}

} // namespace KeychainStore
