#pragma once
// Placed entries of the world's model table: model instances (type 4: cones, sheds, gantries, pit boxes,
// start places, layout objects) and wind-turned models (type 5).
#include <cstdint>

#include <memory>

#include "core/fixed.h"
#include "render/scene_node.h"
#include "vehicle/ground.h"
#include "world/world_object.h"

namespace kvz {

class PhysicsObject;
struct WorldModel;

constexpr uint32_t kInstanceNoSetup = 0x08;
constexpr uint32_t kInstanceSpecial = 0x20;   // start light, start place or pit box; never merged
constexpr uint32_t kInstanceNumbered = 0x40;  // numbered start place (or pit box with 0x80)
constexpr uint32_t kInstancePitBox = 0x80;
constexpr uint32_t kInstanceRoute = 0x100;
constexpr uint32_t kInstanceFixedPitHeading = 0x200;

class ModelInstance : public LodMeshObject {
 public:
  ModelInstance() { instanceFlags = kInstanceNoSetup; }
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  void GetPosition(FixedVec3& position, uint32_t& heading) const override;
  void SetPosition(const FixedVec3& position, uint32_t heading) override;
  int GetType() const override { return kObjModelInstance; }
  void Init() override;
  void Free() override { FreeBody(); }
  // A knocked instance is drawn from its body, after the world's meshes; otherwise from its levels.
  void Draw() override;
  bool BuildLod(int level, int mode) override;
  bool DrawnFromBody() const { return movable.displaced && movable.physicsPart; }
  // The entry's scene node where the body lies.
  void DrawBody();
  // Start place or pit box number 1..32 of a numbered instance: the record's number byte, which route
  // objects use for their route index.
  int Number() const { return routeIndex; }
  // The entry of the loaded world's model table, or null.
  const WorldModel* Entry() const;
  // Position (x, y, height) and the rotation by the heading and the two tilts, scaled by the entry.
  FixedTransform Placement() const;
  // A movable entry (movable byte 1 or 2) gets a physics body at its place; a shape that cannot be
  // built is reported with the model's name and leaves it without one.
  void CreateBody();
  // The shape and home place of a movable entry's body, without the body: null when filled, else why
  // not ("" for an entry that is not movable).
  const char* FillShape(MovableObject& m) const;
  void FreeBody() { movable.FreePhysicsPart(); }
  PhysicsObject* Body() const { return movable.physicsPart; }

  int16_t model = -1;
  uint8_t routeIndex = 0;
  uint8_t routeWidth = 0;
  float heading = 0.0f, tiltX = 0.0f, tiltY = 0.0f;
  float height = 0.0f;
  uint32_t instanceFlags = 0;
  // The body while it exists, with the shape it is built from and its home place; its displaced and
  // settled marks are the two grid flags the drawing reads.
  MovableObject movable;
};

class AnimatedInstance : public WorldObject {
 public:
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  void GetPosition(FixedVec3& position, uint32_t& heading) const override;
  void SetPosition(const FixedVec3& position, uint32_t heading) override;
  int GetType() const override { return kObjAnimatedInstance; }
  void Init() override;
  void Free() override { node.reset(); }
  // Faces the wind; the first child node (the rotor) spins with the gusts.
  void Draw() override;

  int32_t model = -1;
  std::unique_ptr<MeshNode> node;  // built at the first draw
  float height = 0.0f;
  int32_t reserved = 0;
  uint16_t spinAngle = 0;
  uint8_t lastStep = 0;
};

}  // namespace kvz
