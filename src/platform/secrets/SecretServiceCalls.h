#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

/// The calls into the desktop's Secret Service through libsecret. They live in their own
/// library, which links libsecret and its GLib chain (GIO, GObject, libgcrypt...): the program
/// opens it on the first keychain access that has a session bus to talk to, through `entryName`.
/// Each call is synchronous and expects a session bus to exist (DesktopSecrets checks).
struct SecretServiceCalls {
    /// The library's file and the name of its `Entry`.
    static constexpr const char* libraryFile = "libkorvu_secrets.so";
    static constexpr const char* entryName = "korvu_secret_service";
    using Entry = const SecretServiceCalls* (*)();

    std::optional<QByteArray> (*lookup)(const QString& service, const QString& account);
    bool (*store)(const QString& service, const QString& account, const QByteArray& secret);
    void (*clear)(const QString& service, const QString& account);
    /// Every item of the account, whatever its service.
    void (*clearAccount)(const QString& account);
    /// The accounts of the program's own items (stored under its schema), each once.
    QStringList (*accounts)();
};
