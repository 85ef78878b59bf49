#pragma once
// Contact points and faces of a physics object, and the collision pass that finds their hits.
// A point has entered a surface when the segment from the centre of mass to it (its spoke) crosses the
// surface; the fraction of the spoke beyond the surface measures the entry, and the deepest entry wins.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/fixed.h"
#include "core/vecmath.h"

namespace kvz {

class PhysicsObject;
struct SurfaceMaterial;

enum ContactState : uint8_t { kContactFree = 0, kContactPressing = 1, kContactReleasing = 2 };
// A touch is judged for damage once, in the step it begins.
enum ContactImpact : uint8_t { kImpactNone = 0, kImpactNew = 1, kImpactJudged = 2 };

struct ContactPoint {
  Vec3 bodyPosition{};  // body frame; set when the shape is built
  Vec3 force{};
  Vec3 anchor{};  // friction anchor, metres from the object's position at the start of the step
  float depth = 0.0f;
  uint8_t state = 0;
  uint8_t sliding = 0;
  uint8_t contactKind = 0;  // 0 none, 1 body or plain surface, 2 surface with flag bit 0
  uint8_t impact = 0;       // kImpactNone, kImpactNew or kImpactJudged
  float approachSpeed = 0.0f;  // m/s into the surface when the touch began
  FixedVec3 predictedPosition{};
  FixedVec3 spoke{};  // from the centre of mass to the point, predicted orientation
  FixedVec3 hitPoint{};
  Vec3 hitNormal{};
  const SurfaceMaterial* hitSurface = nullptr;
  PhysicsObject* hitBody = nullptr;
  int32_t hitFraction = 0;  // 16.16 fraction of the spoke beyond the surface; a hit when 1 or more
  Vec3 previousContact{};
  Vec3 contact{};
  Vec3 usedContact{};
  float previousFriction = 0.0f;
  float frictionFactor = 0.0f;
  float usedFriction = 0.0f;
  Vec3 previousNormal{};
  Vec3 normal{};
  Vec3 usedNormal{};

  // Inline: every point and wheel search of every body asks it at every step.
  void HitGroundPlane();
  // Inline: every point of every body clears its hit at every step. The hit's fields lie in one run, all
  // zero bits when clear: a few wide stores.
  void ClearHit();
};

static_assert(offsetof(ContactPoint, hitNormal) == offsetof(ContactPoint, hitPoint) + sizeof(FixedVec3) &&
                  offsetof(ContactPoint, hitSurface) == offsetof(ContactPoint, hitNormal) + sizeof(Vec3) &&
                  offsetof(ContactPoint, hitBody) == offsetof(ContactPoint, hitSurface) + sizeof(void*) &&
                  offsetof(ContactPoint, hitFraction) == offsetof(ContactPoint, hitBody) + sizeof(void*),
              "a contact point's hit lies in one run of bytes");

inline void ContactPoint::HitGroundPlane() {
  // The centre of mass lies above the plane when the point's z is above the spoke's z.
  if (spoke.z < -64 && predictedPosition.z < 0 && predictedPosition.z > spoke.z) {
    const int32_t f = static_cast<int32_t>((static_cast<int64_t>(predictedPosition.z) * 65536) / spoke.z);
    if (f > hitFraction) {
      hitNormal = Vec3{0.0f, 0.0f, 1.0f};
      hitPoint = FixedVec3{predictedPosition.x, predictedPosition.y, 0};
      hitSurface = nullptr;
      hitBody = nullptr;
      hitFraction = f;
    }
  }
}

inline void ContactPoint::ClearHit() {
  constexpr size_t kHitBytes = offsetof(ContactPoint, hitFraction) + sizeof(int32_t) - offsetof(ContactPoint, hitPoint);
  std::memset(reinterpret_cast<unsigned char*>(this) + offsetof(ContactPoint, hitPoint), 0, kHitBytes);
}

struct ContactFace {
  Vec3 localNormal{};  // outward, body frame
  Vec3 normal{};       // outward, predicted world orientation
  ContactPoint* corners[3] = {};  // counter-clockwise seen from outside
};

// Zeroes every field except the body position.
void InitContactPoint(ContactPoint& point);
// Extents of the contact points in the body frame, each starting from 0.
void ComputeExtents(PhysicsObject& object);
// The collision pass of one object for one step.
void FindContacts(PhysicsObject* object, float dt, int collectNearObjects);

// Fraction (16.16) of a ray beyond a plane: n . ray = b and n . (origin - plane point) = v, both 16.16.
// Returns 0 unless the ray runs against the normal by more than 1/1024 and its end lies behind the plane
// while its start does not; the shift is done in 64 bits.
int32_t RayFractionBeyond(int32_t v, int32_t b);

}  // namespace kvz
