/*
 * Runs the TEA block cipher on one 64-bit block per call; TeaDecipher takes the steps of
 * TeaEncipher backwards with the same key.
 */
#include "core/cipher.h"

namespace kvz {
namespace {
constexpr uint32_t kDelta = 0x9E3779B9u;
}

void TeaEncipher(const uint32_t* source, uint32_t* target, const uint32_t* key) {
  uint32_t y = source[0], z = source[1], sum = 0;
  for (int n = 0; n < 32; ++n) {
    sum += kDelta;
    y += ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
    z += ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
  }
  target[0] = y;
  target[1] = z;
}

void TeaDecipher(const uint32_t* source, uint32_t* target, const uint32_t* key) {
  // This start value is 32 times kDelta modulo 2^32, the sum at which TeaEncipher stops.
  uint32_t y = source[0], z = source[1], sum = 0xC6EF3720u;
  for (int n = 0; n < 32; ++n) {
    z -= ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
    y -= ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
    sum -= kDelta;
  }
  target[0] = y;
  target[1] = z;
}
}  // namespace kvz
