#include "net/embedded_data.h"

#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/cartable.h"
#include "core/crc32.h"
#include "devices/response_tables.h"

namespace kvz {
namespace {

// The data as built into this program, under seed 0. Any change of the car table or of the response
// curves moves them (and the embedded-data test says so).
constexpr uint32_t kIntactChecksums[kEmbeddedBlocks] = {0x3ad80358u, 0x7ea64b5bu, 0x7a644a35u};

void PutName(std::vector<uint8_t>& out, const char* text, size_t size) {
  const size_t at = out.size();
  out.resize(at + size);
  PutTextField(out.data() + at, text, size);
}

// Block 0: the car table and its display order.
std::vector<uint8_t> CarTableBlock() {
  std::vector<uint8_t> b;
  for (const CarInfo& c : g_cars) {
    PutName(b, c.longName, 24);
    PutName(b, c.code, 4);
    b.push_back(uint8_t(c.gearbox));
    b.push_back(uint8_t(c.aiRallycross));
  }
  for (int i : g_carDisplayOrder) b.push_back(uint8_t(i));
  return b;
}

// Blocks 1 and 19: a pair of response curves (firm and loose ground).
std::vector<uint8_t> CurvePairBlock(const ResponseTable& firm, const ResponseTable& loose) {
  std::vector<uint8_t> b(2 * 272);
  ResponseTableBytes(firm, b.data());
  ResponseTableBytes(loose, b.data() + 272);
  return b;
}

// The block's checksum as if its first four bytes held the seed, little-endian.
uint32_t SeededChecksum(const std::vector<uint8_t>& block, uint32_t seed) {
  uint8_t head[4];
  PutLe32(head, seed);
  uint32_t reg = ~(uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3]);
  reg = Crc32AddBytes(reg, block.data() + 4, block.size() - 4);
  return ~reg;
}

}  // namespace

void ChecksumEmbeddedBlocks(uint32_t seed, uint32_t out[kEmbeddedBlocks]) {
  out[0] = SeededChecksum(CarTableBlock(), seed);
  out[1] = SeededChecksum(CurvePairBlock(g_responseTables.a, g_responseTables.b), seed);
  out[2] = SeededChecksum(CurvePairBlock(g_responseTables.c, g_responseTables.d), seed);
}

int CheckEmbeddedDataIntact() {
  uint32_t now[kEmbeddedBlocks];
  ChecksumEmbeddedBlocks(0, now);
  return std::memcmp(now, kIntactChecksums, sizeof now) != 0;
}

}  // namespace kvz
