/*
 * Checks and makes detached Ed25519 signatures, hashes with SHA-256 and turns bytes into hex text
 * and back. The methods that use libsodium call Ready first, which starts the library on first
 * use, so callers have no set-up step of their own.
 */
#include "platform/signature.h"

#include <sodium.h>

namespace kvz::platform {

namespace {

// The static runs sodium_init once, even when threads arrive together; its result 1 means already
// started and counts as success.
bool Ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool VerifySignature(const uint8_t* signature, const uint8_t* message, size_t size, const uint8_t* publicKey) {
  if (!Ready()) return false;
  return crypto_sign_verify_detached(signature, message, size, publicKey) == 0;
}

void Sha256(const uint8_t* data, size_t size, uint8_t out[kDigestBytes]) {
  Ready();
  crypto_hash_sha256(out, data, size);
}

// Bytes are stored as they are decoded, so a bad digit late in the text leaves the front of out
// overwritten. "1f" gives 1 * 16 + 15 = 31.
bool HexToBytes(const std::string& text, uint8_t* out, size_t size) {
  if (text.size() != 2 * size) return false;
  for (size_t i = 0; i < size; ++i) {
    const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = uint8_t(hi * 16 + lo);
  }
  return true;
}

std::string BytesToHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s;
}

bool MakeSigningKeys(uint8_t publicKey[kPublicKeyBytes], uint8_t secretKey[kSecretKeyBytes]) {
  return Ready() && crypto_sign_keypair(publicKey, secretKey) == 0;
}

void SignMessage(const uint8_t* message, size_t size, const uint8_t* secretKey, uint8_t signature[kSignatureBytes]) {
  Ready();
  crypto_sign_detached(signature, nullptr, message, size, secretKey);
}

}  // namespace kvz::platform
