/*
 * Finds where an object's contact points have entered track surfaces, the ground plane or other
 * bodies, and turns the deepest hit of each point into contact data. FindContacts drives the pass:
 * it gathers nearby ground objects from the world grid, tests the points against them, then
 * against the faces of other active bodies, and ends with ProcessContacts. The searches share each
 * point's hit record and compete through hitFraction. Positions stay in 16.16 fixed point during
 * the searches and become float metres relative to the object afterwards.
 */
#include "vehicle/contact.h"

#include <cmath>

#include "core/dmath.h"
#include "vehicle/physics_object.h"
#include "vehicle/ground.h"

namespace kvz {
namespace {

constexpr int kMaxCollisionObjects = 64;

// 16.16 cross product, each component a difference of two products formed in 64 bits before the shift.
FixedVec3 FixCross(const FixedVec3& a, const FixedVec3& b) {
  FixedVec3 r;
  r.x = Low32((static_cast<int64_t>(a.y) * b.z - static_cast<int64_t>(a.z) * b.y) >> 16);
  r.y = Low32((static_cast<int64_t>(a.z) * b.x - static_cast<int64_t>(a.x) * b.z) >> 16);
  r.z = Low32((static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(a.y) * b.x) >> 16);
  return r;
}

// Plain 32-bit differences: the two points have to be less than 32768 m apart on each axis.
FixedVec3 FixSub(const FixedVec3& a, const FixedVec3& b) { return FixedVec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

int32_t FixDot(const FixedVec3& a, const FixedVec3& b) { return FixDot3(a.x, b.x, a.y, b.y, a.z, b.z); }

// Difference of two 16.16 points in metres, without 32-bit overflow for far-apart points.
Vec3 MetresBetween(const FixedVec3& to, const FixedVec3& from) {
  return Vec3{static_cast<float>(static_cast<int64_t>(to.x) - from.x) * kFixedToFloat,
              static_cast<float>(static_cast<int64_t>(to.y) - from.y) * kFixedToFloat,
              static_cast<float>(static_cast<int64_t>(to.z) - from.z) * kFixedToFloat};
}

bool IsWallType(uint8_t type) { return type == 6 || type == 10 || type == 11; }

}  // namespace

int32_t RayFractionBeyond(int32_t v, int32_t b) {
  if (b >= -64) return 0;
  // The ray's start lies v - b in front of the plane. With b = -131072 and v = -32768 the result
  // is 16384, so a quarter of the ray is behind the plane.
  if (!(v < 0 && v > b)) return 0;
  // v / b lies in (0, 1]: the 16.16 quotient fits 32 bits, the shifted dividend does not.
  return static_cast<int32_t>((static_cast<int64_t>(v) * 65536) / b);
}

void InitContactPoint(ContactPoint& point) {
  Vec3 body = point.bodyPosition;
  point = ContactPoint{};
  point.bodyPosition = body;
}

// The origin is the far end of the ray, not its start. The record may already hold a hit from
// another search, and only a deeper one replaces it.
void PhysicsObject::CastAgainstFaces(const FixedVec3& origin, const FixedVec3& ray, ContactPoint& record) {
  for (int32_t i = 0; i < faceCount; ++i) {
    const ContactFace& face = faces[i];
    FixedVec3 n{RoundEven(face.normal.x * 65536.0f), RoundEven(face.normal.y * 65536.0f),
                RoundEven(face.normal.z * 65536.0f)};
    int32_t b = FixDot(n, ray);
    if (b >= -64) continue;  // runs along the face or away from it
    const FixedVec3& c0 = face.corners[0]->predictedPosition;
    int32_t v = FixDot(n, FixSub(origin, c0));
    int32_t w = RayFractionBeyond(v, b);
    if (w == 0 || w <= record.hitFraction) continue;
    // Steps back from the end of the ray by the fraction beyond the plane, which gives the
    // crossing point.
    FixedVec3 c{origin.x - FixMul(w, ray.x), origin.y - FixMul(w, ray.y), origin.z - FixMul(w, ray.z)};
    bool inside = true;
    for (int e = 0; e < 3 && inside; ++e) {
      const FixedVec3& p = face.corners[e]->predictedPosition;
      const FixedVec3& q = face.corners[(e + 1) % 3]->predictedPosition;
      // The corners run counter-clockwise, so an inner point is left of all three edges. A point
      // exactly on an edge gives 0 and counts as outside.
      inside = FixDot(FixCross(FixSub(q, p), FixSub(c, p)), n) > 0;
    }
    if (!inside) continue;
    record.hitNormal = face.normal;
    record.hitPoint = c;
    record.hitSurface = nullptr;
    record.hitBody = this;
    record.hitFraction = w;
  }
}

// Each flag switches one group of points on or off: those above the centre of mass, then the lower
// ones split by the sign of y.
void PhysicsObject::TestPointsAgainst(const GroundObject* object, int upper, int lowerFront, int lowerRear) {
  for (int32_t i = 0; i < contactCount; ++i) {
    ContactPoint& p = contacts[i];
    int flag = p.bodyPosition.z > centreOfMass.z ? upper : (p.bodyPosition.y > 0.0f ? lowerFront : lowerRear);
    if (flag) object->FindContact(p.predictedPosition, p.spoke, p, nullptr, nullptr, nullptr);
  }
}

void PhysicsObject::CollidePoints(PhysicsObject* other, const FixedVec3& separation) {
  for (int32_t i = 0; i < contactCount; ++i) {
    ContactPoint& p = contacts[i];
    // Points on the side facing away from the other body are skipped. Only this object's points
    // are tested here; the other's need a pass of their own.
    if (FixDot(p.spoke, separation) > 0) other->CastAgainstFaces(p.predictedPosition, p.spoke, p);
  }
}

void PhysicsObject::UpdateContactPoints() {
  for (int32_t i = 0; i < contactCount; ++i) contacts[i].HitGroundPlane();
}

void PhysicsObject::ProcessContacts() {
  int walls = 0;
  for (int32_t i = 0; i < contactCount; ++i) {
    ContactPoint& p = contacts[i];
    // Losing the hit is what resets the impact, so a lasting touch is not taken as new again.
    if (p.hitFraction < 1) {
      p.contactKind = 0;
      p.impact = kImpactNone;
      continue;
    }
    if (p.state == kContactFree && p.impact == kImpactNone) {
      // Taken before this step's forces slow the approach.
      const Vec3 relative = p.hitBody ? velocity - p.hitBody->velocity : velocity;
      p.impact = kImpactNew;
      // Positive when closing in: a velocity of (0, 0, -3) against an upward normal gives 3.
      p.approachSpeed = -Dot(relative, p.hitNormal);
    }
    if (p.state != kContactFree) {
      p.previousContact = p.contact;
      p.previousNormal = p.normal;
    }
    // Measured from the current position, although the hit was found with the predicted one.
    p.contact = MetresBetween(p.hitPoint, position);
    p.normal = p.hitNormal;
    if (p.state == kContactFree) {  // a new contact is not blended in from elsewhere
      p.previousContact = p.contact;
      p.previousNormal = p.normal;
    }
    p.previousFriction = p.frictionFactor;
    p.frictionFactor = 1.0f;
    PhysicsObject* body = p.hitBody;
    if (body && (awake || body->awake)) {
      if (dynamic) touched = 1;
      if (body->dynamic) body->touched = 1;
      if (body->GetKind() == kPhysicsCar && g_lessonCar && g_currentCar &&
          (body == g_lessonCar || g_currentCar == g_lessonCar) && g_worldStepHooks.lessonCollision)
        g_worldStepHooks.lessonCollision();
      p.contactKind = 1;
    } else if (p.hitSurface) {
      // Flag bit 0 clear gives kind 1, set gives kind 2.
      p.contactKind = static_cast<uint8_t>((p.hitSurface->flags & 1) + 1);
      if (IsWallType(p.hitSurface->type)) ++walls;
    } else {
      p.contactKind = 1;
    }
  }
  // The count is of points, not of separate walls: three points on wall surfaces in one step are
  // enough.
  if (walls > 2 && g_worldStepHooks.hotLapRunning && g_worldStepHooks.hotLapRunning() &&
      g_worldStepHooks.invalidateHotLap)
    g_worldStepHooks.invalidateHotLap(1);
}

// Looks for a side of a's x-y rectangle that has b's centre and all its contact points beyond it.
// Height is not tested, and true only means that no such side was found.
bool PhysicsObject::MayOverlap(const PhysicsObject& a, const PhysicsObject& b) {
  const Mat3& r = a.rotation;
  // Local x and y in a's frame: the first two rows of the transposed rotation.
  auto local = [&](const FixedVec3& p, float* x, float* y) {
    Vec3 d = MetresBetween(p, a.predictedPosition);
    *x = r.m[0] * d.x + r.m[3] * d.y + r.m[6] * d.z;
    *y = r.m[1] * d.x + r.m[4] * d.y + r.m[7] * d.z;
  };
  float x, y;
  local(b.predictedPosition, &x, &y);
  bool beyondMaxY = y > a.maxY, belowMinY = y < a.minY, beyondMaxX = x > a.maxX, belowMinX = x < a.minX;
  if (!(beyondMaxY || belowMinY || beyondMaxX || belowMinX)) return true;
  for (int32_t i = 0; i < b.contactCount; ++i) {
    local(b.contacts[i].predictedPosition, &x, &y);
    // One point on the near side of an edge rules that edge out for good. With maxY = 2 and b's
    // centre at y = 3, a point at y = 1.5 clears beyondMaxY.
    if (y < a.maxY) beyondMaxY = false;
    if (y > a.minY) belowMinY = false;
    if (x < a.maxX) beyondMaxX = false;
    if (x > a.minX) belowMinX = false;
    if (!(beyondMaxY || belowMinY || beyondMaxX || belowMinX)) return true;
  }
  return false;
}

bool MayTouch(const PhysicsObject& a, const PhysicsObject& b) {
  Vec3 d = MetresBetween(b.predictedPosition, a.predictedPosition);
  if (!(std::sqrt(Dot(d, d)) < a.radius + b.radius)) return false;
  // Each call tries only the sides of its first argument, so both orders are needed.
  return PhysicsObject::MayOverlap(a, b) && PhysicsObject::MayOverlap(b, a);
}

bool PhysicsObject::IsNearPoint(int32_t x, int32_t y, int32_t r) const {
  float dx = static_cast<float>(static_cast<int64_t>(x) - position.x) * kFixedToFloat;
  float dy = static_cast<float>(static_cast<int64_t>(y) - position.y) * kFixedToFloat;
  float d2 = dx * dx + dy * dy;
  // Beyond 80 m the answer is no, whatever the radius or speed.
  if (d2 > 6400.0f) return false;
  // Also keeps the division by s below away from zero.
  if (d2 < 1.0f) return true;
  float s = std::sqrt(d2);
  float h = dx * velocity.x + dy * velocity.y;
  if (h < 0.0f) h = 0.0f;
  // Here h / s is the closing speed, so this allows for one second of approach; r is in whole
  // metres. At 20 m, closing at 15 m/s with both radii 3, the sum is -1: near.
  return s - radius - static_cast<float>(r) - h / s < 0.0f;
}

void ComputeExtents(PhysicsObject& object) {
  // Starting from 0 keeps the body origin inside the extents, so the minima are never positive.
  object.maxY = object.minY = object.maxX = object.minX = object.maxZ = 0.0f;
  for (int32_t i = 0; i < object.contactCount; ++i) {
    const Vec3& p = object.contacts[i].bodyPosition;
    if (p.y > object.maxY) object.maxY = p.y;
    if (p.y < object.minY) object.minY = p.y;
    if (p.x > object.maxX) object.maxX = p.x;
    if (p.x < object.minX) object.minX = p.x;
    if (p.z > object.maxZ) object.maxZ = p.z;
  }
}

// Hits are not cleared here: a fraction left from an earlier step would beat shallower new ones.
// Predicted positions and spokes must be up to date as well.
void FindContacts(PhysicsObject* object, float dt, int collectNearObjects) {
  if (!object->solid) return;
  if (!g_world) {
    object->UpdateContactPoints();
    object->ProcessContacts();
    return;
  }
  const FixedVec3& at = object->predictedPosition;
  int32_t r = RoundEven(object->radius * 65536.0f);
  const GroundObject* kept[kMaxCollisionObjects];
  int keptCount = 0;
  int32_t x0, x1, y0, y1;
  if (g_world->GetGridCellRange(at.x, at.y, r, &x0, &x1, &y0, &y1)) {
    // Formed in 64 bits, since adding the radius could overflow 32 bits near the edge of the
    // coordinate range.
    int64_t sx0 = static_cast<int64_t>(at.x) - r, sx1 = static_cast<int64_t>(at.x) + r;
    int64_t sy0 = static_cast<int64_t>(at.y) - r, sy1 = static_cast<int64_t>(at.y) + r;
    for (int32_t cy = y0; cy <= y1; ++cy) {
      for (int32_t cx = x0; cx <= x1; ++cx) {
        for (const GroundObject* w : g_world->cells[cy * kWorldGridSize + cx].objects) {
          if (keptCount == kMaxCollisionObjects) break;
          if (!(w->minX < sx1 && w->maxX > sx0 && w->minY < sy1 && w->maxY > sy0)) continue;
          bool seen = false;
          // An object can be listed in several cells, and is kept once.
          for (int k = 0; k < keptCount && !seen; ++k) seen = kept[k] == w;
          if (!seen) kept[keptCount++] = w;
        }
      }
    }
  }
  PhysicsObject* car = collectNearObjects ? g_currentCar : nullptr;
  if (car && g_worldStepHooks.emptyNearLists) g_worldStepHooks.emptyNearLists(car);
  if (keptCount == 0) {
    object->UpdateContactPoints();  // the ground plane stands in for the track
  } else {
    for (int k = 0; k < keptCount; ++k) {
      if (!kept[k]->IsNear(at.x, at.y, r)) continue;
      object->TestPointsAgainst(kept[k], 1, 1, 1);
      if (car && g_worldStepHooks.addNearObject) g_worldStepHooks.addNearObject(car, kept[k]);
    }
  }
  PhysicsObjectList* list = g_activeObjectList;
  // Catch-up steps test the track only, not other bodies.
  if (!g_catchUpStep && list) {
    for (int32_t i = 0; i < list->count; ++i) {
      PhysicsObject* body = list->objects[i];
      if (body == object || !body->solid || !(object->awake || body->awake)) continue;
      if (!MayTouch(*object, *body)) continue;
      FixedVec3 separation = FixSub(body->predictedPosition, object->predictedPosition);
      object->CollidePoints(body, separation);
    }
  }
  // Has to come last, when every search has had its chance to replace the hit.
  object->ProcessContacts();
}

}  // namespace kvz
