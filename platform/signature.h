#pragma once
// Ed25519 signatures and SHA-256 digests (libsodium), for the update's signed list of files.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvz::platform {

constexpr size_t kPublicKeyBytes = 32, kSecretKeyBytes = 64, kSignatureBytes = 64, kDigestBytes = 32;

// True when the 64-byte signature of the message verifies against the 32-byte public key.
bool VerifySignature(const uint8_t* signature, const uint8_t* message, size_t size, const uint8_t* publicKey);
void Sha256(const uint8_t* data, size_t size, uint8_t out[kDigestBytes]);
// Lower-case hex text to bytes; false unless the text is exactly 2 * size hex digits.
bool HexToBytes(const std::string& text, uint8_t* out, size_t size);
std::string BytesToHex(const uint8_t* data, size_t size);

// For the tools and the tests that make signed updates.
bool MakeSigningKeys(uint8_t publicKey[kPublicKeyBytes], uint8_t secretKey[kSecretKeyBytes]);
void SignMessage(const uint8_t* message, size_t size, const uint8_t* secretKey, uint8_t signature[kSignatureBytes]);

}  // namespace kvz::platform
