// Feeds arbitrary bytes to the picture readers the texture loader trusts with files from disk and
// from other players: DDS headers and levels, block decompression and JPEG decoding. Crashes, leaks
// and sanitizer reports are the failures; a refusal is a pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gl_dxt.h"
#include "platform/jpeg.h"
#include "render/dds.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  DdsImage image;
  if (ReadDds(data, size, &image, &error)) {
    std::vector<uint8_t> rgba;
    for (int l = 0; l < static_cast<int>(image.levels.size()); ++l) DdsLevelToRgba(image, l, &rgba);
    const std::vector<uint8_t> again = WriteDds(image);
    DdsImage back;
    if (!ReadDds(again.data(), again.size(), &back, &error) || back.levels != image.levels) __builtin_trap();
  }
  if (size >= 2) {
    // First two bytes pick a small level size; the rest are blocks.
    const int w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    std::vector<uint8_t> rgba;
    gl::DecodeDxt(false, data + 2, size - 2, w, h, &rgba);
    gl::DecodeDxt(true, data + 2, size - 2, w, h, &rgba);
  }
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;
  if (size < 256 * 1024) platform::DecodeJpeg(data, size, &w, &h, &pixels, &error);
  return 0;
}
