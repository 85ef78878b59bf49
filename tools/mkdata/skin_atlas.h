#pragma once
// Where each view of a car body lies in its skin picture, in texture units (0..1, v down).
// The body models map their faces through the same rectangles, so paint and geometry agree.
namespace kvz::mkdata {

struct AtlasRect {
  float u0, v0, u1, v1;
};

inline constexpr AtlasRect kSkinSide{0.0f, 0.0f, 1.0f, 0.5f};     // left side; the right side mirrors it
inline constexpr AtlasRect kSkinTop{0.0f, 0.5f, 0.5f, 1.0f};      // seen from above, nose up
inline constexpr AtlasRect kSkinFront{0.5f, 0.5f, 1.0f, 0.75f};
inline constexpr AtlasRect kSkinRear{0.5f, 0.75f, 1.0f, 1.0f};

}  // namespace kvz::mkdata
