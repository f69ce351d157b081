#include "platform/DesktopSecrets.h"

#include "platform/OnDemandLibrary.h"
#include "platform/TerminationSignals.h"
#include "platform/secrets/SecretServiceCalls.h"

#include <QFileInfo>

namespace DesktopSecrets {

namespace {

// The addresses GLib tries before falling back to autolaunch: without any of them GLib would
// start a private bus of its own when an X display is set, where a fresh keyring would prompt
// for a password and block the call.
bool sessionBusKnown() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// libsecret and its GLib chain are opened on the first access that can reach a bus, so a run
// that never reads the keychain, or has no bus, never maps them.
const SecretServiceCalls* secretService() {
    if (!sessionBusKnown()) return nullptr;
    static const SecretServiceCalls* const calls = [] {
        QString error;
        const auto entry = reinterpret_cast<SecretServiceCalls::Entry>(OnDemandLibrary::entry(
            SecretServiceCalls::libraryFile, SecretServiceCalls::entryName, &error));
        if (!entry) {
            qWarning("Secret Service unavailable: %s", qPrintable(error));
            return static_cast<const SecretServiceCalls*>(nullptr);
        }
        return entry();
    }();
    return calls;
}

} // namespace

// Every call below may wait on the keyring's prompt (a first use, a locked keyring) for as long
// as the user leaves it open.
std::optional<QByteArray> lookup(const QString& service, const QString& account) {
    const TerminationSignals::BlockingCall blocking;
    const SecretServiceCalls* calls = secretService();
    if (!calls) return std::nullopt;
    return calls->lookup(service, account);
}

bool store(const QString& service, const QString& account, const QByteArray& secret) {
    const TerminationSignals::BlockingCall blocking;
    const SecretServiceCalls* calls = secretService();
    return calls && calls->store(service, account, secret);
}

void clear(const QString& service, const QString& account) {
    const TerminationSignals::BlockingCall blocking;
    if (const SecretServiceCalls* calls = secretService()) calls->clear(service, account);
}

void clearAccount(const QString& account) {
    if (account.isEmpty()) return;
    const TerminationSignals::BlockingCall blocking;
    if (const SecretServiceCalls* calls = secretService()) calls->clearAccount(account);
}

QStringList accounts() {
    const TerminationSignals::BlockingCall blocking;
    const SecretServiceCalls* calls = secretService();
    return calls ? calls->accounts() : QStringList();
}

} // namespace DesktopSecrets
