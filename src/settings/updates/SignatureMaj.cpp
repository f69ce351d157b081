/*
 * Checks that an update package's digest carries the release key's signature. clePublique() picks
 * and decodes the key through cleChoisie(); the key then goes to verifier(), which checks the
 * sizes, opens the Ed25519 library and calls its one entry. A failure on the way gives an empty
 * key or false, and an empty key makes verifier() refuse.
 */
#include "settings/updates/SignatureMaj.h"

#include "UpdateKey.h"
#include "platform/OnDemandLibrary.h"
#include "settings/updates/signature/Ed25519Verify.h"

#include <QDebug>

namespace SignatureMaj {

QByteArray clePublique() {
    return cleChoisie(QByteArrayLiteral(KORVU_UPDATE_PUBKEY), qgetenv("KORVU_UPDATE_PUBKEY"),
                      KORVU_UPDATE_KEY_FROM_ENVIRONMENT);
}

QByteArray cleChoisie(const QByteArray& integree, const QByteArray& environnement,
                      bool environnementAccepte) {
    // Whoever sets a release program's environment must not choose whom its updates trust.
    const QByteArray text =
        environnementAccepte && !environnement.isEmpty() ? environnement : integree;
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // 32 raw bytes are 44 base64 characters with padding. A line break after the text was trimmed
    // away above, but one inside it stops the decoding and gives the empty key.
    if (!decoded || decoded.decoded.size() != 32) return {};
    return decoded.decoded;
}

bool verifier(const QByteArray& digest, const QString& signature, const QByteArray& clePublique) {
    // The entry takes bare pointers and reads 32 bytes of key and 64 of signature, so the lengths
    // must be settled before the call.
    if (digest.size() != 32 || clePublique.size() != 32) return false;
    // Unlike the key, the signature is not trimmed: a trailing line break makes the check return
    // false.
    const auto decoded = QByteArray::fromBase64Encoding(signature.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64) return false;
    // A check that cannot run refuses the package.
    QString error;
    const auto verify = reinterpret_cast<Ed25519Verify::Entry>(
        OnDemandLibrary::entry(Ed25519Verify::libraryFile, Ed25519Verify::entryName, &error));
    if (!verify) {
        qWarning().noquote() << "The signature check cannot open:" << error;
        return false;
    }
    const auto bytes = [](const QByteArray& data) {
        return reinterpret_cast<const unsigned char*>(data.constData());
    };
    return verify(bytes(clePublique), bytes(decoded.decoded), bytes(digest), size_t(digest.size()));
}

} // namespace SignatureMaj
