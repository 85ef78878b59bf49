#pragma once
// Standing figures and crowd rows choose their body models and poses from what the human body models
// offer. The choices are drawn from a copy of the world's shared generator, so building them (which only
// a computer that draws does) never moves the state that every computer of a race must share.
#include <cstdint>
#include <vector>

#include "core/fixed.h"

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

// One figure as the world asks the human system to draw it: the body model and its pose (-1 the rest
// pose) blended by the figure's size, its base placement (the rotation already scaled by the figure's
// scale), and its distance from the camera (16.16 metres, before the view's level-of-detail scale).
struct BodyFigure {
  int32_t model = 0;
  int32_t pose = -1;
  float blend = 0.0f;
  FixedTransform base;
  int32_t distance = 0;
};
// Answered by the human system: false when nothing was drawn (no body model, or no level reaches that
// far).
bool DrawBodyFigure(const BodyFigure& figure);

}  // namespace kvz
