#pragma once
// Moving a physics object through one physics step: penalty contact forces with anchored friction,
// rigid-body integration in 20 sub-steps, rest and wake-up, and the mass of a shell of faces.
#include "core/fixed.h"
#include "core/vecmath.h"

namespace kvz {

class PhysicsObject;

// The contact, normal and friction factor a touching point uses in a sub-step: this step's, blended in
// from the last step's over the sub-steps.
void BlendContactPoints(PhysicsObject& object, int subStep);
// One sub-step of length h of contact forces. A point with no contact this step stays free through
// all its sub-steps: its anchor, read only once it touches, is placed at the last sub-step alone.
void ComputeContactForces(PhysicsObject& object, float h, bool lastSubStep = true);
// Moves the body by one sub-step; the angular velocity used goes to the out argument.
void IntegrateMotion(PhysicsObject& object, float h, Vec3* angularVelocity);
// The rotation (rows and columns), the inverse inertia's columns and the turned centre of mass as the
// integration's lanes, held over the sub-steps of a step instead of gathered at each one.
struct MotionLanes {
  alignas(16) float row[3][4];
  alignas(16) float col[3][4];
  alignas(16) float inverseInertia[3][4];
  alignas(16) float arm[4];
};
// Takes the lanes from the body. They hold while only IntegrateMotion below turns it and its centre of
// mass and inertia stay: through the sub-steps of a car step.
void PrepareMotionLanes(const PhysicsObject& object, MotionLanes* lanes);
// IntegrateMotion with the lanes, which follow the turn; the same bits.
void IntegrateMotion(PhysicsObject& object, float h, Vec3* angularVelocity, MotionLanes* lanes);
// Still, solid and with cleared contacts; face normals follow the rotation.
void ResetMotion(PhysicsObject& object);
// Mass, centre of mass, inertia and radius of the faces taken as a thin shell of the given kg/m^2.
void ComputeShellMass(PhysicsObject& object, float density);
// Four more angles (a car's wheels' steer angles) whose cosines and sines a body's step wants: the
// predicted pose works them out in the calls that take its own turn's, eight lanes to a call where AVX
// is on. Each is the scalar call's bits. done: worked out (only when wanted).
struct AnglesAlong {
  float angle[4] = {};
  float cosine[4] = {}, sine[4] = {};
  bool wanted = false, done = false;
};
// Puts the body at a place: position, rotation and the predicted pose with every point and face normal
// prepared for the next collision pass.
void PlaceBody(PhysicsObject& object, const FixedVec3& position, const Mat3& rotation);

}  // namespace kvz
