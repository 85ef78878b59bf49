#pragma once
// Uncompressed BMP pictures: screenshots are written as 24-bit BMPs and read back the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvz {

// pixels: width x height values 0x??RRGGBB, top row first. The file stores rows bottom-up.
std::vector<uint8_t> EncodeBmp(int width, int height, const uint32_t* pixels);
// Reads a 24- or 32-bit uncompressed BMP into 0xFFRRGGBB values, top row first. Refuses the whole
// file (with a reason) when a size, an offset or the header does not hold.
bool DecodeBmp(const uint8_t* data, size_t size, int* width, int* height, std::vector<uint32_t>* pixels,
               std::string* error);

}  // namespace kvz
