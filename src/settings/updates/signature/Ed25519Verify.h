#pragma once

#include <cstddef>

/// The Ed25519 check of an update package's signature, in a library of its own: the only code
/// that needs OpenSSL's crypto library, so a start does not map that large library; it is
/// opened when an update is installed.
namespace Ed25519Verify {

/// The library's file and its entry: true only when `signature` (64 bytes) is `publicKey`'s
/// (32 bytes) signature over the `size` bytes of `message`.
inline constexpr const char* libraryFile = "libkorvu_updatesignature.so";
inline constexpr const char* entryName = "korvu_verify_ed25519";
using Entry = bool (*)(const unsigned char* publicKey, const unsigned char* signature,
                       const unsigned char* message, std::size_t size);

} // namespace Ed25519Verify
