#pragma once
// Contact points and faces of a physics object from the lowest level of detail of an object model,
// through its geometry node.
#include <array>
#include <cstdint>
#include <vector>

#include "render/object_file.h"

namespace kvz {

constexpr int kMaxShapePoints = 24;
constexpr int kMaxShapeFaces = 42;

struct ShapeFace {
  std::array<float, 3> normal;  // unit, body frame
  std::array<int, 3> corners;   // indices into the points
};

struct PhysicsShapeData {
  std::vector<std::array<float, 3>> points;  // metres, body frame
  std::vector<ShapeFace> faces;
};

// Fills the shape and returns ": OK", or returns one of the "No physics" texts and leaves it alone.
const char* BuildPhysicsShapeData(const ObjectModel& model, float scale, uint32_t partMask,
                                  PhysicsShapeData& out);

}  // namespace kvz
