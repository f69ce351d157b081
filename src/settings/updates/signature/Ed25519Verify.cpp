/*
 * Wraps OpenSSL's one-shot Ed25519 verification in a function with C linkage, so that it can be
 * looked up at run time by its plain name. The caller guarantees the buffer lengths, since nothing
 * here can measure them.
 */
#include "settings/updates/signature/Ed25519Verify.h"

#include <QtGlobal>
#include <memory>
#include <openssl/evp.h>

extern "C" Q_DECL_EXPORT bool korvu_verify_ed25519(const unsigned char* publicKey,
                                                   const unsigned char* signature,
                                                   const unsigned char* message, size_t size) {
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, 32), &EVP_PKEY_free);
    if (!key) return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest type must stay null.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL answers 0 for a mismatch and other values for errors, so the result is compared with
    // 1 and not merely tested for being nonzero.
    return EVP_DigestVerify(context.get(), signature, 64, message, size) == 1;
}
