#pragma once
// Standing figures and crowd rows choose their body models and poses from what the human body models
// offer. The choices are drawn from a copy of the world's shared generator, so building them (which only
// a computer that draws does) never moves the state that every computer of a race must share.
#include <cstdint>
#include <vector>

namespace kvz {

class World;

struct BodyPoseInfo {
  uint32_t flags = 0;      // bit 0: a standing figure may take it; bit 2: blends by size
  uint32_t rangeWord = 0;  // 0: any size
  float lower = 0.0f, upper = 0.0f;  // sizes it fits, both exclusive
};

struct BodyModelInfo {
  uint32_t flags = 0;  // bit 1: crowd figure; bit 2: standing figure
  float baseScale = 1.0f;
  std::vector<BodyPoseInfo> poses;
};

// Filled by the human system when it loads; null while none is loaded (no figures are built then).
struct BodyCatalogue {
  std::vector<BodyModelInfo> models;
};
extern const BodyCatalogue* g_bodyCatalogue;

// Most places a crowd row holds, whatever length its record gives.
constexpr int kMaxCrowdPlaces = 1024;

// Chooses the pose of every standing figure and the spectators of every crowd row of the world, in
// object order, filling the given share of the crowd places (the world's shape parameter).
void BuildWorldFigures(World& world, const BodyCatalogue& catalogue, float fillShare);
void FreeWorldFigures(World& world);

}  // namespace kvz
