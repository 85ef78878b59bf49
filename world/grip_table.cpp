// The grip of each tyre type on each surface kind. The game-state checksum mixes these bits in, so
// every entry is a 32-bit float made exactly as below: the harder slicks on the firm surfaces are the
// softest slick's entry less 0.02, 0.04 and 0.06, computed in 32-bit floats; every other entry is the
// float nearest its decimal.
#include "vehicle/ground.h"

namespace kvz {

namespace {

// One slick row: the firm surfaces (0, 1, 6, 7, 9, 10, 12, 14, 15, 16) of the softest slick less d.
constexpr float S1[kGripSurfaceKinds] = {1.52f, 1.48f, 0.6f, 0.5f, 0.55f, 0.55f, 1.36f, 1.36f, 0.6f,
                                         1.36f, 1.36f, 0.6f, 1.52f, 0.1f, 1.52f, 1.52f, 1.52f};
constexpr float Slick(int s, float d) {
  return (s == 0 || s == 1 || s == 6 || s == 7 || s == 9 || s == 10 || s == 12 || s >= 14) ? S1[s] - d : S1[s];
}
#define KVZ_SLICK_ROW(d)                                                                                       \
  Slick(0, d), Slick(1, d), Slick(2, d), Slick(3, d), Slick(4, d), Slick(5, d), Slick(6, d), Slick(7, d),      \
      Slick(8, d), Slick(9, d), Slick(10, d), Slick(11, d), Slick(12, d), Slick(13, d), Slick(14, d),          \
      Slick(15, d), Slick(16, d)

}  // namespace

const float GripTable[kGripTyreTypes * kGripSurfaceKinds] = {
    // SLICK_S1 .. SLICK_S4
    1.52f, 1.48f, 0.6f, 0.5f, 0.55f, 0.55f, 1.36f, 1.36f, 0.6f, 1.36f, 1.36f, 0.6f, 1.52f, 0.1f, 1.52f, 1.52f, 1.52f,
    KVZ_SLICK_ROW(0.02f),
    KVZ_SLICK_ROW(0.04f),
    KVZ_SLICK_ROW(0.06f),
    // ROAD_SPORT
    1.15f, 1.1f, 0.7f, 0.6f, 0.65f, 0.65f, 1.05f, 1.05f, 0.7f, 1.05f, 1.05f, 0.7f, 1.15f, 0.1f, 1.15f, 1.15f, 1.15f,
    // ROAD_TOURING
    1.05f, 1.0f, 0.7f, 0.6f, 0.65f, 0.65f, 0.95f, 0.95f, 0.7f, 0.95f, 0.95f, 0.7f, 1.05f, 0.1f, 1.05f, 1.05f, 1.05f,
    // ALL_TERRAIN
    1.05f, 1.0f, 0.85f, 0.75f, 0.8f, 0.8f, 0.95f, 0.95f, 0.85f, 0.95f, 0.95f, 0.85f, 1.05f, 0.1f, 1.05f, 1.05f, 1.05f,
    // OFF_ROAD
    0.9f, 0.9f, 0.95f, 0.85f, 0.9f, 0.9f, 0.8f, 0.8f, 0.95f, 0.8f, 0.8f, 0.95f, 0.9f, 0.1f, 0.9f, 0.9f, 0.9f,
};

#undef KVZ_SLICK_ROW

}  // namespace kvz
