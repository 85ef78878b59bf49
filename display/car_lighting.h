#pragma once
// The light that falls on a car: from the track's light grid under the car, so that a car under a
// roof or in a garage is lit as the track is there, or else from the current camera's sun.
#include <cstdint>

namespace kvz {

class Car;
struct LightGrid;
struct TrackPath;

struct CarLighting {
  float ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float light[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float direction[3] = {0.0f, 0.0f, 1.0f};
  float mapPosition[2] = {0.5f, 0.5f};
  float cellSize[2] = {1.0f, 1.0f};
  float pathDirection[2] = {0.0f, 1.0f};
  bool fromGrid = false;
  uint8_t gridAmbient[3] = {};  // the grid's ambient bytes (the camera takes twice each)
};

// The grid lookup alone: a car at (x, y) (16.16) on path node c of the path. False when the grid
// cannot be used (no samples, node out of range).
bool LightFromGrid(const TrackPath& path, const LightGrid& grid, int node, int32_t x, int32_t y, CarLighting& out);
// The car's lighting for the current view: the grid of the world's current light scheme when the car
// is on its path, else the camera.
void ComputeCarLighting(const Car& car, CarLighting& out);

}  // namespace kvz
