#pragma once

#include <QString>
#include <optional>

/// The secrets of the application (session token, GitHub token, mail password, cloud key, MCP
/// tokens), one item per service name with the account "default", kept by the desktop's
/// Secret Service. Never stored anywhere else, never logged. Stateless but for the account a
/// run of its own may put in place of "default".
namespace KeychainStore {

/// From now on every item of this process is `account`'s, never one of "default": a run that
/// must leave the user's own items alone (the self-tests) names an account of its own. Call
/// before any other thread reaches the store.
void useRunAccount(const QString& account);

/// Removes every item of the run's account, whatever its service, and goes back to "default".
/// Does nothing when no run account is in use.
void endRunAccount();

/// Absent when never set, after deleteItem, on any failure, or when the bytes are not UTF-8.
/// Always asks the Secret Service.
std::optional<QString> get(const QString& service);

/// The secret of `service` as this session knows it: the Secret Service is asked at the first
/// call only, and what this process sets or deletes afterwards keeps it in step. For secrets
/// read often (at each periodic check, at each request); a change made by another program is
/// seen at the next start. Any thread.
std::optional<QString> kept(const QString& service);

/// Whether kept() answers for `service` without asking the Secret Service.
bool isKept(const QString& service);

/// Replaces any item of the service; false when the secret could not be stored.
bool set(const QString& value, const QString& service);

/// Silent whatever happens.
void deleteItem(const QString& service);

} // namespace KeychainStore
