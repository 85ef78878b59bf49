#pragma once
// The wheels of a drawn car: each placed at its hub, turned by its steering, camber and spin; its tyre
// built for the view from the axle's cross-section (fewer segments with distance, an eight-sided drum
// far away), pressed flat where it meets the ground and pushed sideways by its deflection, with its
// sidewall logo; its rim mesh and the spokes of the car's wheel model through the wheel list; its brake
// disc; and the spare wheel lying in the car.
#include <cstdint>

#include "core/fixed.h"

namespace kvz {

class Car;
struct RenderMesh;
class MeshNode;
constexpr int kMaxDrawnWheels = 4;

// Tyre segments by wheel model number 2..22; other numbers take 30.
int MaxTyreSegments(int wheelModel);
// Segments for a wheel at LOD distance L (16.16) with the axis cosine c (16.16): the table value near,
// fewer (a multiple of 4) beyond 8 (1 + c) metres, 0 (the eight-sided drum) below 8.
int TyreSegmentsAt(int tableValue, int32_t lodDistance, int32_t axisCosine, bool orthographic);

// The meshes a car's wheels are drawn with, made once per car (and again after the device went), and
// what the wheel drawing leaves for the transparent pass: each wheel's brake disc square.
struct CarWheelMeshes {
  uint32_t generation = 0;
  bool built = false;
  RenderMesh* revolved[2] = {};  // per axle (0 rear): the rim revolved from the cross-section's rigid part
  MeshNode* spokes[2] = {};      // per axle: the car's wheel model about the axle
  uint8_t discFlags[kMaxDrawnWheels + 1] = {};  // 0 none, 1 or 2 by the face seen; the last the spare's
  uint32_t discColour[kMaxDrawnWheels + 1] = {};
  FixedVec3 discCorners[kMaxDrawnWheels + 1][4];  // view space

  CarWheelMeshes() = default;
  CarWheelMeshes(const CarWheelMeshes&) = delete;
  CarWheelMeshes& operator=(const CarWheelMeshes&) = delete;
  ~CarWheelMeshes();
  void Free();
};
// The wheel meshes a car's drawing keeps (made when first asked for).
CarWheelMeshes& WheelMeshesOf(Car& car);
// Builds them when missing or made on a device that has gone; false without graphics or a tyre.
bool BuildWheelMeshes(Car& car, CarWheelMeshes& meshes);

// Draws every wheel of the car and its spare; returns the number of wheels drawn. view is the car's view
// placement; L the detail distance; cx and cy how squarely the view meets the car's x and y axes.
int DrawCarWheels(Car& car, const FixedTransform& view, int32_t lodDistance, bool listMode, int32_t cx, int32_t cy);
// The brake discs the last DrawCarWheels saw, drawn in the transparent pass and then forgotten.
void DrawBrakeDiscs(Car& car);

// What the last DrawCarWheels built, for the tests: segments of its wheels and vertices written.
struct WheelDrawStats {
  int wheels = 0;
  int segments = 0;
  int tyreVertices = 0;
  int logoVertices = 0;
  int listed = 0;     // meshes handed to the wheel list
  int deformed = 0;   // wheels pressed against the ground
  int spare = 0;      // the spare wheel was drawn
};
extern WheelDrawStats g_lastWheelDraw;

}  // namespace kvz
