#pragma once
// The World's bump map: relief for reflective paint and the bumps of road surfaces.
#include <cstdint>

namespace kvz {

// 256 x 256 heights from 32 drops of a fixed seed, the same for every world.
struct BumpMap {
  uint16_t seed = 30168;
  int dropCount = 32, dropRadius = 48;  // radius in texels
  int8_t texels[256 * 256] = {};        // row by row, -32..32
  uint8_t table[256] = {};              // (1 - cos) of the angle k / 256 turns, times 32
};
void BuildBumpMap(BumpMap& map);

}  // namespace kvz
