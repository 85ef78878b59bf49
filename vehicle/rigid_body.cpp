/*
 * Converts the poses of a set of bodies between the floating rotations used in motion and the
 * fixed-point records of a snapshot. Positions are 16.16 on both sides and are copied unchanged
 * unless two snapshots are blended. The routines go by the set's count, so the arrays passed in
 * must hold at least that many records.
 */
#include "vehicle/rigid_body.h"

#include "core/dmath.h"
#include "vehicle/contact.h"

namespace kvz {

RigidBody::RigidBody() : PhysicsObject(1, 1, nullptr) {
  stiffness = 18000.0f;
  friction = 0.5f;
  damping = 250.0f;
  AllocateShape(kRigidBodyContacts, 0);
}

RigidBody::~RigidBody() { FreeShape(); }

int RigidBody::GetKind() const { return kPhysicsRigidBody; }

BodyPartSet::~BodyPartSet() {
  delete[] bodies;
  delete[] joints;
  bodies = nullptr;
  joints = nullptr;
  count = 0;
  secondCount = 0;
}

void WriteBodyStates(const BodyPartSet& set, BodyState* out) {
  for (int32_t i = 0; i < set.count; ++i) {
    Mat3::ToFixed(set.bodies[i].rotation, out[i].rotation);
    out[i].position = set.bodies[i].position;
  }
}

std::unique_ptr<BodyState[]> SaveBodyStates(const BodyPartSet& set) {
  // A negative count gives an empty array; the loop in WriteBodyStates then does not run either.
  std::unique_ptr<BodyState[]> states(new BodyState[set.count > 0 ? set.count : 0]);
  WriteBodyStates(set, states.get());
  return states;
}

void RestoreBodyStates(BodyPartSet& set, const BodyState* states) {
  for (int32_t i = 0; i < set.count; ++i) {
    Mat3::FromFixed(states[i].rotation, set.bodies[i].rotation);
    set.bodies[i].position = states[i].position;
  }
}

void LerpBodyStates(BodyPartSet& set, const BodyState* a, const BodyState* b, float f) {
  for (int32_t i = 0; i < set.count; ++i) {
    Mat3 ra, rb;
    Mat3::FromFixed(a[i].rotation, ra);
    Mat3::FromFixed(b[i].rotation, rb);
    Mat3& r = set.bodies[i].rotation;
    for (int k = 0; k < 9; ++k) r.m[k] = ra.m[k] + (rb.m[k] - ra.m[k]) * f;
    // In double: a 16.16 position has more bits than a float carries.
    const FixedVec3& pa = a[i].position;
    const FixedVec3& pb = b[i].position;
    auto blend = [f](int32_t x, int32_t y) {
      // Both ends become doubles before subtracting, so distant positions cannot overflow int32.
      // From 0 to 65536 with f = 0.25 gives 16384.
      return RoundAway(static_cast<double>(x) + static_cast<double>(f) * (static_cast<double>(y) - x));
    };
    set.bodies[i].position = FixedVec3{blend(pa.x, pb.x), blend(pa.y, pb.y), blend(pa.z, pb.z)};
  }
}

}  // namespace kvz
