#pragma once
// The car's contacts beyond its body points: each wheel's search down to the ground and out through
// its rim, against the world's surfaces and other bodies, and the wakes of the cars ahead in the air
// at its aerodynamic elements.
#include <xmmintrin.h>

#include <cstddef>

#include "vehicle/car.h"
#include "vehicle/contact.h"
#include "vehicle/physics_object.h"

namespace kvz {

struct PhysicsObjectList;

// Each wheel's ground and side contact takes k/20 of this step's values and the rest of the last.
void BlendWheelContacts(Car& car, int k);

namespace wheel_blend {

// t a + u b for the three floats at a and b into the three at out, in SSE lanes. The loads take four
// floats: the record's fields lie in order, so the fourth is the next field's, and its lane is never
// stored.
[[gnu::always_inline]] inline void Blend3(const Vec3& a, const Vec3& b, __m128 t, __m128 u, Vec3& out) {
  const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(&a.x), t), _mm_mul_ps(_mm_loadu_ps(&b.x), u));
  _mm_storel_pi(reinterpret_cast<__m64*>(&out.x), v);
  _mm_store_ss(&out.z, _mm_movehl_ps(v, v));
}

[[gnu::always_inline]] inline void Blend(ContactPoint& r, float t, float u) {
  static_assert(offsetof(ContactPoint, contact) == offsetof(ContactPoint, previousContact) + sizeof(Vec3) &&
                    offsetof(ContactPoint, usedContact) == offsetof(ContactPoint, contact) + sizeof(Vec3) &&
                    offsetof(ContactPoint, normal) == offsetof(ContactPoint, previousNormal) + sizeof(Vec3) &&
                    offsetof(ContactPoint, usedNormal) == offsetof(ContactPoint, normal) + sizeof(Vec3),
                "a record's four-float loads stay inside it");
  const __m128 tt = _mm_set1_ps(t), uu = _mm_set1_ps(u);
  Blend3(r.previousContact, r.contact, tt, uu, r.usedContact);
  Blend3(r.previousNormal, r.normal, tt, uu, r.usedNormal);
  r.usedFriction = t * r.previousFriction + u * r.frictionFactor;
}

}  // namespace wheel_blend

// BlendWheelContacts inline, for the sub-step loop, which runs it at every sub-step.
[[gnu::always_inline]] inline void BlendWheelContactsOf(Car& car, int k) {
  const float t = float(kSubSteps - k) * 0.05f, u = float(k) * 0.05f;
  for (Wheel& w : car.wheels) {
    if (w.groundTouched) wheel_blend::Blend(w.groundContact, t, u);
    if (w.sideState) wheel_blend::Blend(w.sideContact, t, u);
  }
}
// The air at the car's elements gains the wake of every other race car it sits in (the listed cars
// when no race runs).
void ReceiveWakes(Car& car, const PhysicsObjectList* list);

}  // namespace kvz
