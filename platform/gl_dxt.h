#pragma once
// Block compression of 4x4 texel blocks (DXT1: 8 bytes, DXT3: 16 bytes). Pure code, no GL:
// the texture cache writer compresses with it, and the device decodes with it when the GL
// implementation cannot take compressed uploads.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvz::gl {

// Bytes of one compressed level of width x height (at least one block each way).
uint32_t DxtLevelSize(bool dxt3, int width, int height);
// rgba: width x height pixels as bytes r, g, b, a, rows top first.
std::vector<uint8_t> EncodeDxt(bool dxt3, const uint8_t* rgba, int width, int height);
// Back to r, g, b, a bytes; false when the data is shorter than the level needs.
bool DecodeDxt(bool dxt3, const uint8_t* data, size_t size, int width, int height,
               std::vector<uint8_t>* rgba);

}  // namespace kvz::gl
