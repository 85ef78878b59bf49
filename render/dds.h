#pragma once
// DDS texture files: a 4-byte magic, a 124-byte header, then each mip level in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvz {

struct DdsImage {
  int width = 0;
  int height = 0;
  uint32_t format = 0;                      // renderer format code (DXT1, DXT3, A8R8G8B8, ...)
  std::vector<std::vector<uint8_t>> levels;  // level 0 first, in the format's own layout
};

constexpr size_t kDdsHeaderBytes = 128;  // magic and header

// Refuses files whose header is malformed or whose levels are cut short.
bool ReadDds(const uint8_t* data, size_t size, DdsImage* image, std::string* error);
std::vector<uint8_t> WriteDds(const DdsImage& image);
// Bytes of one level of a format; 0 for a format DDS files here do not hold.
uint32_t DdsLevelBytes(uint32_t format, int width, int height);
// The level's texels as r, g, b, a bytes.
bool DdsLevelToRgba(const DdsImage& image, int level, std::vector<uint8_t>* rgba);

}  // namespace kvz
