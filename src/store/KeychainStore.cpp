#include "store/KeychainStore.h"

#include "platform/DesktopSecrets.h"

#include <QStringDecoder>

namespace KeychainStore {

namespace {

const QString account = QStringLiteral("default");

} // namespace

std::optional<QString> get(const QString& service) {
    const std::optional<QByteArray> bytes = DesktopSecrets::lookup(service, account);
    if (!bytes) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(*bytes);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

bool set(const QString& value, const QString& service) {
    // Setting always replaces: no item of the service survives, even one another tool added.
    DesktopSecrets::clear(service, account);
    return DesktopSecrets::store(service, account, value.toUtf8());
}

void deleteItem(const QString& service) {
    DesktopSecrets::clear(service, account);
}

} // namespace KeychainStore
