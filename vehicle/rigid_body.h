#pragma once
// Rigid bodies of the driver's body model, and snapshots of a set of bodies' poses.
#include <cstdint>
#include <memory>

#include "core/fixed.h"
#include "vehicle/physics_object.h"

namespace kvz {

constexpr int kRigidBodyContacts = 8;

class RigidBody : public PhysicsObject {
 public:
  RigidBody();
  ~RigidBody() override;
  int GetKind() const override;
};

// A joint of the body model; its further fields come with the body model.
struct BodyJoint {
  int32_t first = 0;
  int32_t second = 0;
};

// The bodies of the driver's body model, owned by it.
struct BodyPartSet {
  int32_t count = 0;
  int32_t secondCount = 0;
  RigidBody* bodies = nullptr;  // new RigidBody[count]
  BodyJoint* joints = nullptr;  // new BodyJoint[...]

  BodyPartSet() = default;
  BodyPartSet(const BodyPartSet&) = delete;
  BodyPartSet& operator=(const BodyPartSet&) = delete;
  ~BodyPartSet();
};

// One body's pose: the rotation and position in 16.16.
struct BodyState {
  FixedMat3 rotation;
  FixedVec3 position;
};
static_assert(sizeof(BodyState) == 48, "BodyState is nine plus three int32");

std::unique_ptr<BodyState[]> SaveBodyStates(const BodyPartSet& set);
void WriteBodyStates(const BodyPartSet& set, BodyState* out);
void RestoreBodyStates(BodyPartSet& set, const BodyState* states);
// Blends each body between two snapshots: rotation element by element (not re-orthonormalised), position
// per axis rounded.
void LerpBodyStates(BodyPartSet& set, const BodyState* a, const BodyState* b, float f);

}  // namespace kvz
