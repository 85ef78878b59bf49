#pragma once
// The per-wheel step of a car: ground contact to forces, patch slip against the friction curves,
// tread deflection, heating, wear and dirt, suspension with bump stops and damage, rim against walls,
// loose-surface drag, aligning torque and the wheel's spin.
#include <cstdint>

#include "vehicle/wheel.h"

namespace kvz {

struct SurfaceType {
  float valueA;
  float rollingDrag;
  uint8_t loose, valueB, road, dirt;
};
constexpr int kSurfaceTypes = 14;
constexpr int kNoSurface = 13;
extern const SurfaceType kSurfaceTable[kSurfaceTypes];
// Surface types from track data above 13 count as "no surface".
const SurfaceType& SurfaceOf(int type);

// A body the wheel touches: it receives the reaction as impulses.
struct TyreBody {
  float stiffness, damping;
  Vec3f predictedPosition;  // car-relative, metres
  Vec3f impulse, angularImpulse;
};

// Ground under the wheel from the car's contact search (car-relative world axes, metres).
struct TyreGround {
  bool found;
  Vec3f point;
  Vec3f normal;
  int surfaceType;
  TyreBody* body;
};

// The wheel's side contact record, blended for this sub-step.
struct TyreSideHit {
  bool hit;
  Vec3f point, normal;
  float friction;
  Vec3f searchPoint;
  TyreBody* body;
};

struct TyreStepInput {
  const float* rotation;  // the car's rotation, 9 floats row-major, body to world
  Vec3f position;         // wheel centre relative to the car, world axes
  Vec3f carMove;          // how far the car's reference point moved since the last sub-step
  float brakeTorque;      // at least 0.1
  float* aligningTorque;  // null in the car's first-step form
  float dt, invDt;
  float gravity;          // signed z acceleration (negative)
  float contactStiffness, contactDamping, contactFriction;  // the car's, for rim contacts
  Vec3f* extraForce;      // the result is added here
  bool remote;            // one tyre segment
  bool catchUp;           // catch-up stepping: no heating, wear or dirt
  bool local = true;      // a local car wears its tread
  float steerSin = 0.0f, steerCos = 1.0f;  // of the wheel's steer angle (unused while it is 0)
  TyreGround ground;
  TyreSideHit side;
};

// What the step reads of up to four wheels' definitions, compounds, setup values and tyre air, as lanes
// (those past the wheel count repeat the last wheel's). It changes only with the setup, the car or the
// tyres' warming between car steps, never within a car step: a car gathers it at a step's first sub-step
// and keeps it for the rest.
struct alignas(16) TyreConstants {
  float radius[4], width[4], shoulderRadius[4];
  float pressureStiffness[4], damping[4], lengthFactor[4];
  float rimClear[4];  // tyre radius less rim radius
  float rimLimit[4];  // rimClear less 0.02: deeper than that the rim bottoms out
  float sink[4];      // radius * 0.03: how far the tread sinks in before the depth counts
  float edgeSink[4];  // width * 0.02: how far the tread sinks in before its edge zones take load
  float rimOffset[4];
  float zoneArea[4];            // of one segment (the whole tyre's for a remote car)
  float optimalTemperature[4];  // kelvin
  float grip[4], frictionConstant[4], wearRate[4];
  int solidAxle[4];
  int sprung[4];  // all bits set where the suspension type is not 0
  // The wheels' own, set with the setup (damage never changes them).
  float mass[4], spinInertia[4], sideSign[4], maxCompression[4], loadThreshold[4], sideThreshold[4];
  // Set with the setup, but a suspension that breaks within the step loses them: a sub-step that takes
  // the long way (where it can break) sets them again from the wheels.
  float springRate[4], bumpDamping[4], reboundDamping[4];
  // Gauge pressure, vertical stiffness and its inverse of a sound tyre ([0]) and a failed one ([1]): the air
  // warms between car steps only, but a tyre can fail within one.
  float pressure[2][4], stiffness[2][4], invStiffness[2][4];
};
void GatherTyreConstants(const Wheel* const* wheels, const WheelDef* const* axles, int count, bool remote,
                         TyreConstants& out);

// Up to four wheels of one car side by side: what the car gives them all, once, and each wheel's own
// inputs in its lane, so that the step loads them as lanes.
struct TyreLanes {
  TyreConstants* constants;  // the wheels' definitions, gathered for the same wheels and remote flag
  const float* rotation;
  float dt, invDt;
  float gravity;
  float contactStiffness, contactDamping, contactFriction;
  float* aligningTorque;  // null in the car's first-step form
  bool remote, catchUp;
  bool local = true;
  bool moved = false;  // some lane's carMove is not zero (else the ground-fixed points stay put)
  // Some lane stands on or rubs against a body, or its rim touches something; else groundBody and side are
  // not read (no lane has either) and need not be set.
  bool bodies = true;
  alignas(16) float position[3][4];
  alignas(16) float carMove[3][4];
  alignas(16) float steerSin[4], steerCos[4];
  alignas(16) float groundPoint[3][4], groundNormal[3][4];
  float brakeTorque[4];
  // Each wheel's force comes out as its lane of baseForce plus the tyre's: a caller that wants the whole
  // force there gives what else pushes the wheel (its weight in z among it) and no extraForce; -0 lanes
  // (which add as nothing, signs of zeros too) leave the tyre's alone, and then a set extraForce takes the
  // wheel's weight and that force added.
  alignas(16) float baseForce[3][4];
  Vec3f* extraForce[4];
  bool found[4];
  int surfaceType[4];
  TyreBody* groundBody[4];
  TyreSideHit side[4];
};

void TyreStep(Wheel& w, const WheelDef& axle, const TyreStepInput& in);
// Up to four wheels of one car at once (they share the first input's rotation, time step, contact values,
// aligning torque and flags), in order: each reads and writes only its own wheel and input.
void TyreSteps(Wheel* const* wheels, const WheelDef* const* axles, const TyreStepInput* const* inputs, int count);
// The inputs of up to four wheels as lanes (the car's from the first input), with the given constants.
void SetTyreLanes(const TyreStepInput* const* inputs, int count, TyreConstants* constants, TyreLanes& lanes);
// The same with the inputs already in lanes; lanes past `count` are filled with the last wheel's.
void TyreSteps(Wheel* const* wheels, const WheelDef* const* axles, TyreLanes& in, int count);

// Tread segment under the road for a rotation angle within +-32 pi.
int TyreSegmentAt(float rotationAngle);
// The same for four angles at once.
void TyreSegmentsAt(const float rotationAngles[4], int segments[4]);

}  // namespace kvz
