#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

/// Generic passwords kept by the desktop's Secret Service (gnome-keyring, KWallet...) through
/// libsecret, one item per service name and account. Every call is synchronous and reports
/// failure as a value; when the process has no session bus, nothing is attempted.
namespace DesktopSecrets {

/// The secret's bytes; absent when there is no such item or the Secret Service fails.
std::optional<QByteArray> lookup(const QString& service, const QString& account);

/// Adds or replaces the item; false when the Secret Service cannot be reached or refuses.
bool store(const QString& service, const QString& account, const QByteArray& secret);

/// Removes every item with this service and account; failures are ignored.
void clear(const QString& service, const QString& account);

/// Removes every item of this account, whatever its service; failures are ignored.
void clearAccount(const QString& account);

/// The accounts of the items this program stored (never another program's), each once; empty
/// on any failure. Reads no secret.
QStringList accounts();

} // namespace DesktopSecrets
