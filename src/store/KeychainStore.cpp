#include "store/KeychainStore.h"

#include "platform/DesktopSecrets.h"

#include <QHash>
#include <QMutex>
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

// What the session knows of each service read through kept(), and of each one this process set
// or deleted since.
struct Kept {
    QMutex mutex;
    QHash<QString, std::optional<QString>> secrets;
};

Kept& session() {
    static Kept kept;
    return kept;
}

void keep(const QString& service, const std::optional<QString>& secret) {
    const QMutexLocker locked(&session().mutex);
    session().secrets.insert(service, secret);
}

void forgetAll() {
    const QMutexLocker locked(&session().mutex);
    session().secrets.clear();
}

} // namespace

void useRunAccount(const QString& name) {
    // "default" is the user's: a run that named it would remove the user's items at its end.
    if (name.isEmpty() || name == userAccount) return;
    runAccount() = name;
    forgetAll();
}

void endRunAccount() {
    if (runAccount().isEmpty()) return;
    DesktopSecrets::clearAccount(runAccount());
    runAccount().clear();
    forgetAll();
}

std::optional<QString> get(const QString& service) {
    const std::optional<QByteArray> bytes = DesktopSecrets::lookup(service, account());
    if (!bytes) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(*bytes);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

std::optional<QString> kept(const QString& service) {
    {
        const QMutexLocker locked(&session().mutex);
        const auto known = session().secrets.constFind(service);
        if (known != session().secrets.cend()) return *known;
    }
    // Asked outside the lock: a read of another service is not held behind it.
    const std::optional<QString> secret = get(service);
    const QMutexLocker locked(&session().mutex);
    // A set or delete made meanwhile is the newer.
    const auto known = session().secrets.constFind(service);
    if (known != session().secrets.cend()) return *known;
    session().secrets.insert(service, secret);
    return secret;
}

bool isKept(const QString& service) {
    const QMutexLocker locked(&session().mutex);
    return session().secrets.contains(service);
}

bool set(const QString& value, const QString& service) {
    // Setting always replaces: no item of the service survives, even one another tool added.
    DesktopSecrets::clear(service, account());
    const bool stored = DesktopSecrets::store(service, account(), value.toUtf8());
    if (stored) {
        keep(service, value);
    } else {
        // What the Secret Service holds now is not known: asked again at the next read.
        const QMutexLocker locked(&session().mutex);
        session().secrets.remove(service);
    }
    return stored;
}

void deleteItem(const QString& service) {
    DesktopSecrets::clear(service, account());
    keep(service, std::nullopt);
}

} // namespace KeychainStore
