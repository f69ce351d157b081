#pragma once

#include <QString>
#include <optional>

/// The secrets of the application (session token, GitHub token, mail password, cloud key, MCP
/// tokens), one item per service name with the account "default", kept by the desktop's
/// Secret Service. Never stored anywhere else, never logged. Stateless.
namespace KeychainStore {

/// Absent when never set, after deleteItem, on any failure, or when the bytes are not UTF-8.
std::optional<QString> get(const QString& service);

/// Replaces any item of the service; false when the secret could not be stored.
bool set(const QString& value, const QString& service);

/// Silent whatever happens.
void deleteItem(const QString& service);

} // namespace KeychainStore
