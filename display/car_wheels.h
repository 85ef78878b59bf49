#pragma once
// The wheels of a drawn car: each placed at its hub, turned by its steering, camber and spin, its tyre
// built for the view as a revolved drum (fewer segments with distance, an eight-sided one far away)
// and its rim face drawn with spokes so that the turning shows.
#include <cstdint>

#include "core/fixed.h"

namespace kvz {

class Car;

// Tyre segments by wheel model number 2..22; other numbers take 30.
int MaxTyreSegments(int wheelModel);
// Segments for a wheel at LOD distance L (16.16) with the axis cosine c (16.16): the table value near,
// fewer (a multiple of 4) beyond 8 (1 + c) metres, 0 (the eight-sided drum) below 8.
int TyreSegmentsAt(int tableValue, int32_t lodDistance, int32_t axisCosine, bool orthographic);

// Draws every wheel of the car; returns the number drawn. view is the car's view placement.
int DrawCarWheels(Car& car, const FixedTransform& view, int32_t lodDistance, bool listMode, int32_t cx, int32_t cy);

// What the last DrawCarWheels built, for the tests: segments of its wheels and vertices written.
struct WheelDrawStats {
  int wheels = 0;
  int segments = 0;
  int tyreVertices = 0;
};
extern WheelDrawStats g_lastWheelDraw;

}  // namespace kvz
