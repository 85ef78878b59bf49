#pragma once
// Little-endian fields of byte records (game messages, packets, replays), one place for all of them.
#include <cstdint>
#include <cstring>

namespace kvz {

inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t FloatBits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}
inline void PutLeFloat(uint8_t* p, float f) { PutLe32(p, FloatBits(f)); }
inline uint16_t GetLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// A text field of exactly size bytes: at most size - 1 characters, the rest zeros.
inline void PutTextField(uint8_t* p, const char* text, size_t size) {
  std::memset(p, 0, size);
  std::memcpy(p, text, strnlen(text, size - 1));
}
inline float GetLeFloat(const uint8_t* p) {
  const uint32_t v = GetLe32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

}  // namespace kvz
