#pragma once
// The world's model table: each entry is a 3D model in the object-file layout or an outline turned about
// the vertical axis (cones, tyre stacks, posts), with the values its placed instances need.
#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "render/object_file.h"
#include "render/scene_node.h"
#include "world/road_section.h"

namespace kvz {

class LitMeshLevel;
class PhysicsObject;

// A 2D outline: point count and (x, y) pairs. For an outline object x is the radius and y the height.
class Outline {
 public:
  virtual ~Outline() = default;
  // Point count, then the points; false when the count is refused.
  bool Read(DataFile& f);
  void Write(DataFile& f) const;
  void Clear() { pointCount = 0, points.reset(); }

  int32_t pointCount = 0;
  std::unique_ptr<float[]> points;  // 2 x pointCount
};

constexpr int kMaxOutlinePoints = 256;
constexpr int kOutlineShapePoints = 24;
constexpr int kOutlineShapeTriangles = 42;

class OutlineObject : public Outline {
 public:
  // Reads the record; false when a count or a point index is refused.
  bool Read(DataFile& f, int version);
  void Write(DataFile& f) const;
  // The collision shape turned from the collide edges into the body: ": OK" or the reason it has none.
  const char* BuildPhysicsShape(PhysicsObject& body, float scale) const;
  // The outline turned about the vertical axis in lod.along segments, into a scene node (scaled by the
  // 16.16 scale) or a placed, lit level. BuildMesh gives null when there is nothing to turn.
  void BuildNode(MeshNode& node, const LodLevelDef& lod, int32_t scale16) const;
  std::unique_ptr<LitMeshLevel> BuildMesh(const FixedTransform& placement, const LodLevelDef& lod,
                                          const LevelLighting* lighting, int32_t value) const;
  // Two unit normals per edge (one for each end) of the outline turned by the angle of (sin, cos),
  // then by the rotation.
  void ComputeEdgeNormals(std::vector<FixedVec3>& normals, const FixedMat3& rotation, float sin, float cos) const;

  int32_t edgeCount = 0;
  std::unique_ptr<SurfacePart[]> edges;  // curveA, curveB name outline points
  char name[16] = {};
  int32_t segmentCount = 5;
  int32_t skipped = 0;
};

struct WorldModel {
  uint8_t kind = 0;  // 0 3D model, 1 outline object, other values nothing
  uint8_t byte1 = 0;
  uint8_t flags = 0;  // bit 0 transparent parts in the single-root sort tree; bit 1 two extra floats
  uint8_t byte3 = 0;
  float scale = 1.0f;
  float bodyParams[3] = {};
  float density = 0.0f;
  float extra[2] = {};
  uint8_t byte4 = 0;
  uint8_t movable = 0;
  uint8_t layoutFlag = 0;
  uint8_t garageFlag = 0;
  std::unique_ptr<ObjectModel> model;        // kind 0
  std::unique_ptr<OutlineObject> outline;    // kind 1
  std::unique_ptr<MeshNode> node;            // built on demand by SetUpWorldModel

  WorldModel() = default;
  WorldModel(WorldModel&&) = default;
  WorldModel& operator=(WorldModel&&) = default;
  ~WorldModel() { Free(); }
  bool Read(DataFile& f, int version);
  void Write(DataFile& f) const;
  // The entry's name (the model's or the outline's), or "" when it has no object.
  std::string Name() const;
  // The scene node only: it is built again when needed.
  void FreeObject() { node.reset(); }
  void Free();
};

// Builds the entry's scene node (knocked instances draw from it); nothing without an object.
void SetUpWorldModel(WorldModel& entry);

}  // namespace kvz
