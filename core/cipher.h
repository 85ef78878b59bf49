#pragma once
// The block cipher that protects car setups carried in replays and grids (a format detail, not secrecy).
#include <cstdint>

namespace kvz {
// 64-bit blocks as two little-endian words, 128-bit key, 32 cycles. Source and target may alias.
void TeaEncipher(const uint32_t* source, uint32_t* target, const uint32_t* key);
void TeaDecipher(const uint32_t* source, uint32_t* target, const uint32_t* key);
}  // namespace kvz
