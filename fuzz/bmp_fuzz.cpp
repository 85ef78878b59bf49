// Feeds arbitrary bytes to the BMP reader; what it accepts must encode and decode to the same pixels.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/bmp.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  std::string error;
  if (!DecodeBmp(data, size, &w, &h, &pixels, &error)) return 0;
  if (pixels.size() != size_t(w) * size_t(h)) __builtin_trap();
  if (size_t(w) * size_t(h) > 4096 * 4096) return 0;
  std::vector<uint8_t> again = EncodeBmp(w, h, pixels.data());
  int w2 = 0, h2 = 0;
  std::vector<uint32_t> back;
  if (!DecodeBmp(again.data(), again.size(), &w2, &h2, &back, &error) || back != pixels) __builtin_trap();
  return 0;
}
