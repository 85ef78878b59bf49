#include "vehicle/car_contact.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/dmath.h"
#include "core/vecmath_lanes.h"
#include "vehicle/body.h"
#include "vehicle/car.h"
#include "vehicle/car_step.h"
#include "vehicle/contact.h"
#include "vehicle/ground.h"
#include "vehicle/physics_object.h"

namespace kvz {

namespace {

[[gnu::always_inline]] inline FixedVec3 ToFixed(V3 metres) {
  FixedVec3 p;
  StoreFixed(FixedEvenLanes(metres), p);
  return p;
}

Vec3 MetresFrom(const FixedVec3& p, const FixedVec3& origin) {
  return Vec3{float(int64_t(p.x) - origin.x) * kFixedToFloat, float(int64_t(p.y) - origin.y) * kFixedToFloat,
              float(int64_t(p.z) - origin.z) * kFixedToFloat};
}

// Dot in lanes: the products side by side, summed x, y, z in order as Dot sums them.
[[gnu::always_inline]] inline float DotOf(V3 a, V3 b) {
  const V3 p(_mm_mul_ps(a.v, b.v));
  return p.X() + p.Y() + p.Z();
}

// Right-handed rotation of v about the unit axis k by angle, whose cosine and sine are c and s.
[[gnu::always_inline]] inline V3 RotateAbout(V3 v, V3 k, float angle, float c, float s) {
  if (angle == 0.0f) return v;
  return v * c + Cross(k, v) * s + k * (DotOf(k, v) * (1.0f - c));
}

// Vec3Normalize in lanes: a zero vector stays zero.
[[gnu::always_inline]] inline V3 Normalized(V3 v) {
  const float length = std::sqrt(DotOf(v, v));
  return length > 0.0f ? v * (1.0f / length) : v;
}

// The surface kind a wheel's record touched: the material's; none on another body; the plane z = 0,
// which stands in for the track in scenes without one, counts as asphalt.
int SurfaceKindOf(const ContactPoint& record) {
  if (record.hitSurface) return record.hitSurface->type;
  return record.hitBody ? kNoSurfaceKind : 0;
}

// The grip factor of the tyre on what the record touched; the plane grips as the track's asphalt does, so
// that handling figures measured on it hold on a track.
float GripOf(const ContactPoint& record, int tyreType) { return GripFactor(tyreType, SurfaceKindOf(record)); }

// A wheel record's contact of this step (car-relative) and its grip factor; the last step's values are
// kept while the contact goes on, and a new contact starts from its own.
void TakeWheelContact(ContactPoint& r, bool touchedBefore, const FixedVec3& carPosition, int tyreType) {
  if (touchedBefore) {
    r.previousContact = r.contact;
    r.previousNormal = r.normal;
  }
  r.contact = MetresFrom(r.hitPoint, carPosition);
  r.normal = r.hitNormal;
  if (!touchedBefore) {
    r.previousContact = r.contact;
    r.previousNormal = r.normal;
  }
  r.previousFriction = r.frictionFactor;
  r.frictionFactor = GripOf(r, tyreType);
  // A body the wheel presses on takes the reaction in its next step, so it must be stepped.
  if (r.hitBody && r.hitBody->dynamic) r.hitBody->touched = 1;
}

// Whether a paired wheel among the first four is steered: then the rims' searches need the steer
// angles' cosines and sines.
bool FirstWheelsTurned(const Car& car, AnglesAlong& along) {
  bool turned = false;
  for (size_t k = 0; k < 4 && k < car.wheels.size(); ++k) {
    const Wheel& w = car.wheels[k];
    along.angle[k] = w.steerAngle;
    turned = turned || (w.sideSign != 0.0f && w.steerAngle != 0.0f);
  }
  return turned;
}

// Each wheel looks 1 m along its search, down from above its tyre's lowest point to 0.5 m below it,
// and a paired wheel also out through its rim's outer edge. first: the first four wheels' angles as the
// body's step took them, or null.
[[gnu::always_inline]] inline void PlaceWheelSearchesOf(Car& car, const AnglesAlong* first) {
  // The turns and 16.16 offsets in SSE lanes, x, y and z side by side: the same sums and roundings.
  const Columns3 turn(car.predictedRotation);
  const V3 up = turn.c2;
  const FixedVec3 down = ToFixed(up * -1.0f);
  const __m128i origin = LoadFixed(car.predictedPosition);
  const float driven = float(car.drive.stepDistance) * kFixedToFloat;
  // The steer angles' cosines and sines four wheels at a time, each lane the scalar call's bits.
  float cosines[4] = {}, sines[4] = {};
  // The wheels in locals: the stores below could otherwise be taken to move the vector's ends.
  Wheel* const wheels = car.wheels.data();
  const size_t count = car.wheels.size();
  for (size_t i = 0; i < count; ++i) {
    Wheel& w = wheels[i];
    if (i == 0 && first) {
      // Worked out along with the body's turn when a paired wheel is steered, else not needed.
      if (first->done)
        for (int k = 0; k < 4; ++k) cosines[k] = first->cosine[k], sines[k] = first->sine[k];
    } else if (i % 4 == 0) {
      float angle[4] = {};
      bool turned = false;
      for (size_t k = i; k < i + 4 && k < count; ++k) {
        angle[k - i] = wheels[k].steerAngle;
        turned = turned || (wheels[k].sideSign != 0.0f && angle[k - i] != 0.0f);
      }
      if (turned) {
        DCos4(angle, cosines);
        DSin4(angle, sines);
      }
    }
    const WheelDef& a = car.axles[w.axle == 1 ? 1 : 0];
    w.contactCooldown = std::max(0.0f, w.contactCooldown - driven);
    const __m128i centre = _mm_add_epi32(origin, FixedEvenLanes(turn * V3::Load(&w.centre.x)));
    ContactPoint& g = w.groundContact;
    StoreFixed(_mm_add_epi32(centre, FixedEvenLanes(up * -(a.tyreRadius + 0.5f))), g.predictedPosition);
    g.spoke = down;
    g.ClearHit();
    ContactPoint& s = w.sideContact;
    s.ClearHit();
    if (w.sideSign == 0.0f) continue;
    const V3 turned = RotateAbout(V3::Load(&w.wheelAxis.x), V3::Load(&w.steeringAxis.x), w.steerAngle,
                                  cosines[i % 4], sines[i % 4]);
    const V3 outward = Normalized(turn * turned) * w.sideSign;
    StoreFixed(_mm_add_epi32(centre, FixedEvenLanes(outward * (a.tyreWidth * 0.5f + a.rimOffset))), s.predictedPosition);
    s.spoke = ToFixed(outward);
  }
}

// The same operations in the same order either way: the AVX copy only moves registers about less.
void PlaceWheelSearchesSse2(Car& car, const AnglesAlong* first) { PlaceWheelSearchesOf(car, first); }
[[gnu::target("avx")]] void PlaceWheelSearchesAvx(Car& car, const AnglesAlong* first) {
  PlaceWheelSearchesOf(car, first);
}
void PlaceWheelSearches(Car& car, const AnglesAlong* first) {
  if (g_simAvx) PlaceWheelSearchesAvx(car, first);
  else PlaceWheelSearchesSse2(car, first);
}

}  // namespace

void Car::FindTrackContacts(float dt) {
  if (!solid) return;
  if (!isRemote) UpdateMassWithFuel(*this);
  // The steer angles' cosines and sines in the calls of the body's turn; a body at rest leaves them.
  AnglesAlong along;
  along.wanted = FirstWheelsTurned(*this, along);
  FindTrackContactsAlong(dt, &along);
  PlaceWheelSearches(*this, along.done || !along.wanted ? &along : nullptr);
  const Vec3 wind = g_world ? g_world->wind : Vec3{};
  drive.wind = wind;
  for (Vec3& air : drive.elementAir) air = wind;
  receivedWake = 0.0f;
  // A draggier car leaves a stronger wake; a full one at a total drag of 1 N per (m/s)^2.
  if (!g_catchUpStep) UpdateCarWake(&wake, velocity, wind, radius, std::min(1.0f, std::max(0.0f, aeroTotals[0])));
}

void Car::TestPointsAgainst(const GroundObject* object, int upper, int lowerFront, int lowerRear) {
  PhysicsObject::TestPointsAgainst(object, upper, lowerFront, lowerRear);
  // A low-detail car on its roof tests its body alone. (An upright one on the road would test only
  // the wheels' ground once the track progress gives its lane.)
  if (singleStep && rotation.m[8] < -0.7071f) return;
  for (Wheel& w : wheels) {
    ContactPoint& g = w.groundContact;
    object->FindContact(g.predictedPosition, g.spoke, g, &w.bump, nullptr, nullptr);
    ContactPoint& s = w.sideContact;
    if (w.sideSign != 0.0f) object->FindContact(s.predictedPosition, s.spoke, s, nullptr, nullptr, nullptr);
  }
}

void Car::CollidePoints(PhysicsObject* other, const FixedVec3& separation) {
  PhysicsObject::CollidePoints(other, separation);
  for (Wheel& w : wheels) {
    ContactPoint& g = w.groundContact;
    if (!(other->dynamic && g.hitFraction >= 1)) other->CastAgainstFaces(g.predictedPosition, g.spoke, g);
    ContactPoint& s = w.sideContact;
    if (w.sideSign != 0.0f &&
        FixDot3(separation.x, s.spoke.x, separation.y, s.spoke.y, separation.z, s.spoke.z) > 0)
      other->CastAgainstFaces(s.predictedPosition, s.spoke, s);
  }
}

void Car::UpdateContactPoints() {
  PhysicsObject::UpdateContactPoints();
  for (Wheel& w : wheels) {
    w.groundContact.HitGroundPlane();
    if (w.sideSign != 0.0f) w.sideContact.HitGroundPlane();
  }
}

void Car::ProcessContacts() {
  PhysicsObject::ProcessContacts();
  for (Wheel& w : wheels) {
    const int tyre = axles[w.axle == 1 ? 1 : 0].tyreType;
    ContactPoint& g = w.groundContact;
    if (g.hitFraction < 1) {
      w.groundTouched = 0;
    } else {
      w.surfaceType = SurfaceKindOf(g);
      TakeWheelContact(g, w.groundTouched != 0, position, tyre);
      w.groundTouched = 1;
    }
    ContactPoint& s = w.sideContact;
    if (w.sideSign == 0.0f || s.hitFraction < 1) {
      w.sideState = 0;
      continue;
    }
    TakeWheelContact(s, w.sideState != 0, position, tyre);
    w.sideState = (s.hitSurface && (s.hitSurface->flags & 1)) ? 2 : 1;
  }
}

void BlendWheelContacts(Car& car, int k) { BlendWheelContactsOf(car, k); }

void ReceiveWakes(Car& g, const PhysicsObjectList* list) {
  // Nothing here moves g: its position once, not again after every add to its air.
  const int64_t x = g.predictedPosition.x, y = g.predictedPosition.y, z = g.predictedPosition.z;
  auto from = [&g, x, y, z](PhysicsObject* o) __attribute__((always_inline)) {
    // Kind() in one compare of the kept byte once it has been asked.
    if (!o || o == &g || (o->kindKept != kPhysicsCar && (o->kindKept >= 0 || o->Kind() != kPhysicsCar)) ||
        !o->solid)
      return;
    const Car& m = static_cast<const Car&>(*o);
    const float c = WakeFactor(x, y, z, m.predictedPosition, m.wake);
    if (!(c > 0.0f)) return;
    for (int i = 0; i < 4; ++i) {
      if (!(g.aero[i].flags & 1)) continue;
      const float d = c * g.aero[i].wakeFactor;
      g.drive.elementAir[i] += d * m.wake.velocity;
      if (i == 3) g.receivedWake += d;
    }
  };
  const WorldStepHooks& hooks = g_worldStepHooks;
  if (hooks.entrantCount && hooks.entrantCar) {
    const int n = hooks.entrantCount();
    for (int e = 0; e < n; ++e) from(hooks.entrantCar(e));
  } else if (list) {
    // Nothing here changes the list: its count once.
    for (int32_t i = 0, n = list->count; i < n; ++i) from(list->objects[i]);
  }
}

}  // namespace kvz
