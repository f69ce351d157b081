#include "settings/updates/SignatureMaj.h"

#include "UpdateKey.h"

#include <memory>
#include <openssl/evp.h>

namespace SignatureMaj {

QByteArray clePublique() {
    QByteArray text = qgetenv("KORVU_UPDATE_PUBKEY");
    if (text.isEmpty()) text = QByteArrayLiteral(KORVU_UPDATE_PUBKEY);
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32) return {};
    return decoded.decoded;
}

bool verifier(const QByteArray& digest, const QString& signature, const QByteArray& clePublique) {
    if (digest.size() != 32 || clePublique.size() != 32) return false;
    const auto decoded = QByteArray::fromBase64Encoding(signature.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64) return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(clePublique.data()),
                                    size_t(clePublique.size())),
        &EVP_PKEY_free);
    if (!key) return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(
               context.get(), reinterpret_cast<const unsigned char*>(decoded.decoded.data()),
               size_t(decoded.decoded.size()),
               reinterpret_cast<const unsigned char*>(digest.data()), size_t(digest.size())) == 1;
}

} // namespace SignatureMaj
