#pragma once

#include <QByteArray>
#include <QString>

/// The release key's check of an update package: an Ed25519 signature over the package's
/// SHA-256 digest, against the public key built into the program (or, in a build made for
/// tests only, given in KORVU_UPDATE_PUBKEY).
namespace SignatureMaj {

/// The raw 32-byte public key; empty when none is built in or given.
QByteArray clePublique();

/// The key of clePublique() from its sources (base64 texts): the environment's only when the
/// build takes it, else the built-in one.
QByteArray cleChoisie(const QByteArray& integree, const QByteArray& environnement,
                      bool environnementAccepte);

/// True only when `signature` (base64) is the key's signature over `digest` (32 raw bytes).
bool verifier(const QByteArray& digest, const QString& signature, const QByteArray& clePublique);

} // namespace SignatureMaj
