/*
 * Computes CRC-32 in two bit orders whose results differ, so a value from one must not be compared
 * with a value from the other. The Crc32 functions shift left through CrcTable, which
 * BuildCrcTable must have filled, and hand a register from call to call. The StringCrc32 pair
 * shifts right through a table built at compile time.
 */
#include "core/crc32.h"

namespace kvz {

uint32_t CrcTable[256];

namespace {

constexpr uint32_t kPoly = 0x04C11DB7u;

struct ReflectedTable {
  uint32_t t[256];
  constexpr ReflectedTable() : t{} {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      // This constant is kPoly with its 32 bits reversed, to suit the right shift.
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
  }
};
constexpr ReflectedTable kReflected;

}  // namespace

void BuildCrcTable() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; k++) c = (c & 0x80000000u) ? (c << 1) ^ kPoly : c << 1;
    CrcTable[i] = c;
  }
}

// The new byte enters at the low end, so it helps choose a table entry only on the fourth call
// after this one.
uint32_t Crc32AddByte(uint32_t reg, uint8_t byte) { return CrcTable[reg >> 24] ^ ((reg << 8) | byte); }

uint32_t Crc32AddShort(uint32_t reg, uint32_t value) {
  reg = Crc32AddByte(reg, static_cast<uint8_t>(value));
  return Crc32AddByte(reg, static_cast<uint8_t>(value >> 8));
}

// Low byte first, whatever the byte order of the machine.
uint32_t Crc32AddInt(uint32_t reg, uint32_t value) {
  for (int k = 0; k < 32; k += 8) reg = Crc32AddByte(reg, static_cast<uint8_t>(value >> k));
  return reg;
}

uint32_t Crc32AddString(uint32_t reg, const char* text) {
  for (; *text; text++) reg = Crc32AddByte(reg, static_cast<unsigned char>(*text));
  return reg;
}

uint32_t Crc32AddBytes(uint32_t reg, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; i++) reg = Crc32AddByte(reg, p[i]);
  return reg;
}

uint32_t Crc32Block(const void* data, size_t n, bool* valid) {
  if (valid) *valid = n >= 4;
  if (n < 4) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The first four bytes fill the register directly. With n == 4 the two inversions cancel, so 01
  // 02 03 04 gives 0x01020304.
  uint32_t reg = ~((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                   (static_cast<uint32_t>(p[2]) << 8) | p[3]);
  reg = Crc32AddBytes(reg, p + 4, n - 4);
  return ~reg;
}

uint32_t StringCrc32(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) reg = kReflected.t[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
  return ~reg;
}

uint32_t StringCrc32(const char* text) {
  size_t n = 0;
  while (text[n]) n++;
  return StringCrc32(text, n);
}

}  // namespace kvz

namespace kvz {
namespace {
// Filled at load as well, so that code running before start-up (and tests) finds the table ready.
const bool g_crcTableBuilt = (BuildCrcTable(), true);
}  // namespace
}  // namespace kvz
